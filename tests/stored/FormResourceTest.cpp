/*
 * Checks that a form resource linked into the test binary is found by its class name and, when the
 * form is built, fills both stored-file fields: one with the bytes of a fixture file on disk, the
 * other with none. The constructor registers the stored components and then this class with its
 * two fields, and only then calls ReadFormResource, so the reader can create each component and
 * assign it to the field of that name.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/classes/ClassRegistry.h"
#include "platform/classes/FormResources.h"
#include "stored/cStored.h"
#include "tests/stored/StoredTestSupport.h"

namespace pck::test {
namespace {

// A form class whose resource the build compiled and linked into this test.
class TfrmStoredTest : public TComponent {
public:
    explicit TfrmStoredTest(TComponent* owner) : TComponent(owner) {
        RegisterStoredComponents();
        RegisterClass("TfrmStoredTest", "TComponent")
            .Field<TfrmStoredTest>("stdPayload", &TfrmStoredTest::stdPayload)
            .Field<TfrmStoredTest>("stdNothing", &TfrmStoredTest::stdNothing);
        ReadFormResource(*this);
    }
    std::string ClassName() const override { return "TfrmStoredTest"; }

    TStoredFile* stdPayload = nullptr;
    TStoredFile* stdNothing = nullptr;
};

TEST(StoredFormResource, TheLinkedFormCarriesTheFileBytes) {
    ASSERT_NE(FindFormResource("TfrmStoredTest"), nullptr);
    TfrmStoredTest form(nullptr);
    EXPECT_EQ(form.Name(), "frmStoredTest");
    ASSERT_NE(form.stdPayload, nullptr);
    ASSERT_NE(form.stdNothing, nullptr);
    // The fixture is found through this environment variable naming the source folder; the test
    // stops here when it is unset.
    const char* source = std::getenv("PCK_TEST_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    std::string expected = ReadFile(std::string(source) + "/tests/stored/fixtures/payload.bin");
    ASSERT_EQ(expected.size(), 4099u);
    ASSERT_EQ(form.stdPayload->BufferSize(), 4099);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(form.stdPayload->Buffer()), 4099), expected);
    // The bytes came through but the name did not, as with any form read back from a stream.
    EXPECT_EQ(form.stdPayload->StoredData(), "");
    EXPECT_EQ(form.stdPayload->DesignLeft(), 16);
    EXPECT_EQ(form.stdNothing->BufferSize(), 0);
}

}  // namespace
}  // namespace pck::test
