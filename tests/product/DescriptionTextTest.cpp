// The product's line-based texts: the description a setup carries, out and back, what is not one,
// and the escaping that keeps every value on its line.
#include <gtest/gtest.h>

#include "product/DescriptionText.h"
#include "product/LineEscape.h"

namespace pck {
namespace {

TEST(LineEscape, ValuesStayOnOneLineAndComeBackAsTheyWent) {
    struct Case {
        std::string Value;
        std::string Escaped;
    };
    const Case cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"100%", "100%25"},
        {"%0A", "%250A"},  // an escape code in the value is not decoded on the way back
        {"one\r\ntwo\n", "one%0D%0Atwo%0A"},
        {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeLine(c.Value), c.Escaped) << c.Value;
        EXPECT_EQ(UnescapeLine(c.Escaped), std::optional<std::string>(c.Value)) << c.Escaped;
    }
    for (const char* bad : {"%", "%2", "50%", "%0a", "%41", "%%25"})
        EXPECT_EQ(UnescapeLine(bad), std::nullopt) << bad;
}

TEST(DescriptionText, EveryValueComesBackAsItWent) {
    TProductDescription product;
    product.Name = "My App";
    product.DisplayName = "100% mine\r\nline two";
    product.RegisterLibrary = "";
    product.Files = {"bin\\app.exe", "docs\\read me.txt", "Uninst.exe"};
    std::string error;
    std::optional<TProductDescription> back = ParseProductDescription(FormatProductDescription(product), error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, product);
    // The default product too, and a description with no file lines keeps the default files.
    EXPECT_EQ(ParseProductDescription(FormatProductDescription({}), error), TProductDescription{});
    std::optional<TProductDescription> named = ParseProductDescription("PCK-PRODUCT 1\nName=X\n", error);
    ASSERT_TRUE(named) << error;
    EXPECT_EQ(named->Name, "X");
    EXPECT_EQ(named->Version, TProductDescription{}.Version);
    EXPECT_EQ(named->Files, TProductDescription{}.Files);
}

TEST(DescriptionText, RefusesWhatIsNotADescription) {
    struct Case {
        const char* Text;
        const char* Reason;
    };
    const Case cases[] = {
        {"", "line 0: empty"},
        {"PCK-PRODUCT 2\n", "line 1: not a product description"},
        {"PCK-PRODUCT 1\nName=X", "line 2: the last line has no end"},
        {"PCK-PRODUCT 1\nName X\n", "line 2: a line of the form Key=value expected"},
        {"PCK-PRODUCT 1\nColour=blue\n", "line 2: unknown key \"Colour\""},
        {"PCK-PRODUCT 1\nName=100%\n", "line 2: a % that is not %25, %0D or %0A"},
        {"PCK-PRODUCT 1\nName=X\nFile=a\nfile=b\n", "line 4: unknown key \"file\""},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseProductDescription(c.Text, error)) << c.Text;
        EXPECT_EQ(error, std::string("product description, ") + c.Reason);
    }
}

}  // namespace
}  // namespace pck
