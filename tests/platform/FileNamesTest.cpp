/*
 * Checks the path helpers on systems whose delimiter is '/'. Both '/' and '\' split a path, and a
 * colon stays inside the name part. It also checks native conversion, trailing delimiters, and
 * ShortString cutting longer text to 255 characters.
 */
#include <gtest/gtest.h>

#include "platform/os/FileNames.h"
#include "platform/classes/ShortString.h"

using namespace pck;

TEST(FileNames, SplitOnBothDelimitersAndKeepColons) {
    if (PathDelim == '\\') GTEST_SKIP() << "on Windows ':' ends a drive and a name part is never split at it";
    struct Case { const char* path; const char* dir; const char* name; const char* filePath; };
    // dir drops the last delimiter except at the root ("/x" gives "/"), filePath keeps it, and a
    // bare name gives empty dir and path.
    const Case cases[] = {
        {"/a/b/c.txt", "/a/b", "c.txt", "/a/b/"},
        {"C:\\Dest\\sub\\a.txt", "C:\\Dest\\sub", "a.txt", "C:\\Dest\\sub\\"},
        {"a.txt", "", "a.txt", ""},
        {"/x", "/", "x", "/"},
        {"dir/mixed\\name:1", "dir/mixed", "name:1", "dir/mixed\\"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtractFileDir(c.path), c.dir) << c.path;
        EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
        EXPECT_EQ(ExtractFilePath(c.path), c.filePath) << c.path;
    }
    // Native form here turns every backslash into '/'.
    EXPECT_EQ(ToNativePath("C:\\Dest\\a.txt"), "C:/Dest/a.txt");
    EXPECT_EQ(IncludeTrailingPathDelimiter("dir"), "dir/");
    // An existing backslash already counts as a trailing delimiter, and empty input gets none
    // added.
    EXPECT_EQ(IncludeTrailingPathDelimiter("dir\\"), "dir\\");
    EXPECT_EQ(IncludeTrailingPathDelimiter(""), "");
}

TEST(ShortString, CutsAt255) {
    std::string long_text(300, 'x');
    ShortString s = long_text;
    EXPECT_EQ(s.size(), 255u);
    EXPECT_EQ(s.str(), std::string(255, 'x'));
    EXPECT_FALSE(ShortString::Fits(long_text));
}
