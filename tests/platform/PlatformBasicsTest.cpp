// The platform basics that the package engine relies on: block files, DOS times, file time and
// attributes, and the scripted message box.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/os/BlockFile.h"
#include "platform/os/Exceptions.h"
#include "platform/os/FileTimes.h"
#include "platform/os/TextCompare.h"
#include "platform/dialogs/MessageBox.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"

using namespace pck;
using namespace pck::test;

TEST(BlockFile, ErrorsNameTheFile) {
    ScratchFolder tmp;
    TBlockFile file;
    file.Assign(tmp / "missing.bin");
    try {
        file.Reset();
        FAIL() << "opened a missing file";
    } catch (const EInOutError& e) {
        EXPECT_NE(std::string(e.what()).find("missing.bin"), std::string::npos) << e.what();
        EXPECT_EQ(e.ErrorCode, ENOENT);
    }
    char byte;
    EXPECT_THROW(file.BlockRead(&byte, 1), EInOutError);  // not open
    file.Assign(tmp / "no/such/folder/x.bin");
    EXPECT_THROW(file.Rewrite(), EInOutError);
    file.Assign(tmp.Path());
    EXPECT_THROW(file.Reset(), EInOutError);  // a folder is not a file
}

TEST(BlockFile, ReadsWritesSeeksAndMeasures) {
    ScratchFolder tmp;
    TBlockFile file;
    file.Assign(tmp / "data.bin");
    file.Rewrite();
    file.BlockWrite("0123456789", 10);
    EXPECT_EQ(file.FileSize(), 10);
    EXPECT_EQ(file.FilePos(), 10);
    EXPECT_TRUE(file.Eof());
    file.Seek(4);
    char buffer[16] = {};
    EXPECT_EQ(file.BlockRead(buffer, 16), 6);  // fewer only at the end
    EXPECT_STREQ(buffer, "456789");
    EXPECT_THROW(file.Seek(-1), EInOutError);
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    file.Reset();
    EXPECT_THROW(file.BlockWrite("x", 1), EInOutError);  // opened read-only
}

// Reading ahead changes how the bytes are fetched, never which: the same script of reads and seeks
// (pieces across the buffer's edges, reads larger than the buffer, seeks back into it and beyond it,
// the end of the file) gives the same bytes and positions with and without it.
TEST(BlockFile, ReadAheadGivesTheBytesAndPositionsOfPlainReads) {
    ScratchFolder tmp;
    std::string data(20000, '\0');
    uint32_t seed = 12345;
    for (char& c : data) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    WriteFile(tmp / "data.bin", data);
    struct Step {
        int64_t seek;  // -1: read on from where the last read ended
        int32_t count;
    };
    const Step steps[] = {{-1, 15},   {-1, 2},    {-1, 1000}, {-1, 3000}, {4090, 12}, {100, 10},  {-1, 5000},
                          {-1, 4096}, {-1, 4097}, {19990, 8}, {-1, 100},  {20000, 1}, {25000, 4}, {0, 20000},
                          {8191, 2},  {-1, 0}};
    TBlockFile plain, ahead;
    plain.Assign(tmp / "data.bin");
    ahead.Assign(tmp / "data.bin");
    plain.Reset();
    ahead.Reset();
    ahead.ReadAhead(4096);
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.seek) + " " + std::to_string(step.count));
        if (step.seek >= 0) {
            plain.Seek(step.seek);
            ahead.Seek(step.seek);
        }
        std::string a(static_cast<size_t>(step.count), 'a'), b(static_cast<size_t>(step.count), 'b');
        int32_t gotPlain = plain.BlockRead(a.data(), step.count);
        int32_t gotAhead = ahead.BlockRead(b.data(), step.count);
        ASSERT_EQ(gotAhead, gotPlain);
        EXPECT_EQ(b.substr(0, static_cast<size_t>(gotAhead)), a.substr(0, static_cast<size_t>(gotPlain)));
        EXPECT_EQ(ahead.FilePos(), plain.FilePos());
        EXPECT_EQ(ahead.Eof(), plain.Eof());
    }
    EXPECT_THROW(ahead.Seek(-1), EInOutError);
}

// A write after reads ahead lands at the object's position, not where the reads left the handle, and
// the bytes read ahead before it are not served again.
TEST(BlockFile, WriteAfterReadAheadLandsAtThePosition) {
    ScratchFolder tmp;
    TBlockFile file;
    file.Assign(tmp / "data.bin");
    file.Rewrite();
    file.BlockWrite("0123456789", 10);
    file.Seek(0);
    file.ReadAhead(64);
    char two[2];
    ASSERT_EQ(file.BlockRead(two, 2), 2);
    file.Seek(6);
    file.BlockWrite("xy", 2);
    file.Seek(4);
    char rest[6] = {};
    ASSERT_EQ(file.BlockRead(rest, 6), 6);
    EXPECT_EQ(std::string(rest, 6), "45xy89");
    file.Close();
    EXPECT_EQ(ReadFile(tmp / "data.bin"), "012345xy89");
}

TEST(BlockFile, RewriteReplacesALinkInsteadOfFollowingIt) {
    ScratchFolder tmp;
    WriteFile(tmp / "target.txt", "keep");
    std::error_code ec;
    std::filesystem::create_symlink(tmp / "target.txt", tmp / "link.txt", ec);
    if (ec) GTEST_SKIP() << "this system does not let the test make a link: " << ec.message();
    TBlockFile file;
    file.Assign(tmp / "link.txt");
    file.Rewrite(true);
    file.BlockWrite("new", 3);
    file.Close();
    EXPECT_EQ(ReadFile(tmp / "target.txt"), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(tmp / "link.txt"));
    EXPECT_EQ(ReadFile(tmp / "link.txt"), "new");
}

TEST(DosDateTime, RoundTripsAndRejectsBadFields) {
    struct Case { int y, mo, d, h, mi, s; };
    const Case cases[] = {{1980, 1, 1, 0, 0, 0}, {1999, 6, 14, 2, 13, 2}, {2024, 2, 29, 23, 59, 58}, {2107, 12, 31, 23, 59, 58}};
    for (const Case& c : cases) {
        uint32_t dos = EncodeDosDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s);
        time_t t;
        ASSERT_TRUE(DosDateTimeToTimeT(dos, t)) << c.y;
        EXPECT_EQ(TimeTToDosDateTime(t), dos) << c.y;
        int y, mo, d, h, mi, s;
        ASSERT_TRUE(DecodeDosDateTime(dos, y, mo, d, h, mi, s));
        EXPECT_EQ(std::vector<int>({y, mo, d, h, mi, s}), std::vector<int>({c.y, c.mo, c.d, c.h, c.mi, c.s}));
    }
    EXPECT_EQ(EncodeDosDateTime(1999, 6, 14, 2, 13, 2), 0x26CE11A1u);  // the first package's entry time
    time_t t;
    EXPECT_FALSE(DosDateTimeToTimeT(0, t));  // month 0, day 0
    EXPECT_FALSE(DosDateTimeToTimeT(EncodeDosDateTime(2000, 13, 1, 0, 0, 0), t));
    EXPECT_FALSE(DosDateTimeToTimeT(EncodeDosDateTime(2000, 1, 1, 24, 0, 0), t));
}

TEST(FileTimes, TimeAndAttributesAreRestored) {
    ScratchFolder tmp;
    std::string path = tmp / "f.txt";
    WriteFile(path, "x");
    uint32_t dos = EncodeDosDateTime(2003, 4, 5, 6, 7, 8);
    ASSERT_TRUE(FileSetDate(path, dos));
    EXPECT_EQ(FileGetDate(path), dos);
    ASSERT_TRUE(FileSetAttr(path, faReadOnly | faArchive));
    EXPECT_EQ(FileGetAttr(path), faReadOnly | faArchive);
    ASSERT_TRUE(FileSetAttr(path, faArchive));
    EXPECT_EQ(FileGetAttr(path), faArchive);
    EXPECT_EQ(FileGetAttr(tmp / "missing"), -1);
    EXPECT_FALSE(FileSetDate(path, 0));  // not a valid DOS value

    // Dating open files with the values remembered gives what FileSetDate gives, value after value.
    TFileDates dates;
    TBlockFile file;
    file.Assign(path);
    file.Rewrite();  // Windows sets times through a handle that may write
    for (uint32_t value : {EncodeDosDateTime(2001, 2, 3, 4, 5, 6), EncodeDosDateTime(2001, 2, 3, 4, 5, 6),
                           EncodeDosDateTime(1999, 12, 31, 23, 59, 58), uint32_t{0}, EncodeDosDateTime(2020, 7, 1, 12, 0, 0)}) {
        bool valid = value != 0;
        EXPECT_EQ(dates.Set(file.Handle(), value), valid) << value;
        if (valid) {
            EXPECT_EQ(FileGetDate(path), value);
        }
    }
}

// Names of classes, components and properties match without regard to ASCII case and sort as the C
// library's case-blind comparison sorts them in the C locale: letters folded to lower case, every
// other byte (including those above 127) compared as itself.
TEST(TextCompare, FoldsAsciiLettersOnly) {
    struct Case {
        const char* a;
        const char* b;
        int order;  // sign of the comparison
    };
    const Case cases[] = {
        {"TPackLz", "tpacklz", 0},   {"", "", 0},          {"a", "", 1},          {"", "a", -1},
        {"abc", "ABD", -1},          {"Abd", "abc", 1},    {"ab", "ABC", -1},     {"_", "a", -1},
        {"_", "A", -1},              {"[", "a", -1},       {"Z", "[", 1},         {"\xC4", "\xE4", -1},
        {"True", "TRUE", 0},         {"nil", "NIL ", -1},  {"\xE4x", "\xE4X", 0},
    };
    for (const Case& c : cases) {
        int order = CompareText(c.a, c.b);
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " / " << c.b;
        EXPECT_EQ(SameText(c.a, c.b), c.order == 0) << c.a << " / " << c.b;
    }
}

TEST(MessageBox, ScriptedAnswersAndRecords) {
    auto script = std::make_shared<TScriptedMessageBox>();
    {
        TMessageBoxScope scope(script);
        script->Answer(IDOK);
        EXPECT_EQ(MessageBox("Please, insert next disk [2]", "Information", MB_OKCANCEL | MB_ICONINFORMATION), IDOK);
        // With no answer left the cancelling button is chosen, so a prompt cannot loop for ever.
        EXPECT_EQ(MessageBox("again", "Information", MB_OKCANCEL), IDCANCEL);
        EXPECT_EQ(MessageBox("sure?", "Confirm", MB_YESNO), IDNO);
    }
    ASSERT_EQ(script->ShownBoxes().size(), 3u);
    EXPECT_EQ(script->ShownBoxes()[0].Text, "Please, insert next disk [2]");
    EXPECT_EQ(script->ShownBoxes()[0].Flags, MB_OKCANCEL | MB_ICONINFORMATION);
    // The scope put the previous handler back.
    auto other = std::make_shared<TScriptedMessageBox>();
    auto previous = SetMessageBoxHandler(other);
    EXPECT_NE(previous, script);
    SetMessageBoxHandler(previous);
}
