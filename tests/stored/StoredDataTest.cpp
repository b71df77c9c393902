/*
 * Tests TStoredFile, a component that holds a file's bytes. Setting StoredData loads the file and
 * keeps only its base name, writing a form carries the bytes as a "DataBuffer" record, reading the
 * form back restores the bytes without the name, and SaveToFile writes them out through a save
 * dialog or to a given name. The fixture puts in a scripted message box and save dialog, so a test
 * can check what was shown and answer the dialog, and gives each test a scratch folder. Further
 * cases cover empty, missing and locked files, components still loading, a target that cannot be
 * created, and damaged records.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <memory>

#include "platform/classes/ClassRegistry.h"
#include "platform/os/FileNames.h"
#include "platform/classes/FormReader.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/dialogs/SaveDialog.h"
#include "stored/cStored.h"
#include "tests/support/ScratchFolder.h"
#include "tests/stored/StoredTestSupport.h"
#ifdef _WIN32
// After the platform's headers: some of their constants share names with Win32 macros.
#include <windows.h>
#endif

namespace pck::test {
namespace {

// Each scripted object is made before the scope that receives it, because members are built in the
// order they are declared.
class StoredData : public ::testing::Test {
protected:
    void SetUp() override { RegisterStoredComponents(); }

    std::shared_ptr<TScriptedMessageBox> messages_ = std::make_shared<TScriptedMessageBox>();
    TMessageBoxScope messageScope_{messages_};
    std::shared_ptr<TScriptedSaveDialog> dialogs_ = std::make_shared<TScriptedSaveDialog>();
    TSaveDialogScope dialogScope_{dialogs_};
    ScratchFolder dir_;
};

// Searches the written form's bytes for the text anywhere, so a test can check that no
// "DataBuffer" name was written at all.
bool Contains(const std::vector<uint8_t>& bytes, const std::string& text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// The stream of a form with one stored file: checked byte by byte, the "DataBuffer" included.
TEST_F(StoredData, LoadsAFileAndCarriesItAsDataBuffer) {
    const std::string data = PatternBytes(300);
    ForceDirectories(dir_ / "sub");
    WriteFile(dir_ / "sub/Payload.PCK", data);

    TComponent root(nullptr);
    auto* std1 = new TStoredFile(&root);
    std1->SetName("stdDLL");
    std1->SetDesignLeft(8);
    std1->SetDesignTop(16);
    // Given a full path into a subfolder, the component keeps only the file name, as the next line
    // checks.
    std1->SetStoredData(dir_ / "sub/Payload.PCK");
    EXPECT_EQ(std1->StoredData(), "Payload.PCK");
    ASSERT_EQ(std1->BufferSize(), 300);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(std1->Buffer()), 300), data);
    EXPECT_TRUE(messages_->ShownBoxes().empty());

    std::vector<uint8_t> expected;
    Append(expected, "TPF0");
    AppendStr(expected, "TComponent");
    AppendStr(expected, "");
    // Ends the root's empty property list; its children follow.
    expected.push_back(0);
    AppendStr(expected, "TStoredFile");
    AppendStr(expected, "stdDLL");
    AppendStr(expected, "StoredData");
    expected.push_back(vaString);
    AppendStr(expected, "Payload.PCK");
    AppendStr(expected, "Left");
    expected.insert(expected.end(), {vaInt8, 8});
    AppendStr(expected, "Top");
    expected.insert(expected.end(), {vaInt8, 16});
    // Length byte 10, "DataBuffer", type byte 10, L = N + 4, N, the data.
    expected.push_back(10);
    Append(expected, "DataBuffer");
    expected.push_back(10);
    // L is 304 here: the 4 bytes of N plus the 300 data bytes, both written little-endian by
    // AppendInt32.
    AppendInt32(expected, 304);
    AppendInt32(expected, 300);
    Append(expected, data);
    expected.insert(expected.end(), {0, 0, 0});  // its properties, its children, the root's children
    EXPECT_EQ(WriteForm(root), expected);
}

TEST_F(StoredData, ComesBackFromAStreamWithoutItsNameAndSavesThroughTheDialog) {
    const std::string data = PatternBytes(1000);
    WriteFile(dir_ / "qvl2000.pck", data);
    std::vector<uint8_t> form;
    {
        TComponent root(nullptr);
        (new TStoredFile(&root))->SetStoredData(dir_ / "qvl2000.pck");
        // The block ends the first root and its component before the form is read into a new one,
        // so the bytes can come only from the stream.
        form = WriteForm(root);
    }
    TComponent root(nullptr);
    // "stored form" is the name a reading error would report, as the damaged-record test checks
    // with its own name.
    ReadComponentFromBytes(form.data(), form.size(), root, "stored form");
    ASSERT_EQ(root.ComponentCount(), 1);
    auto* loaded = dynamic_cast<TStoredFile*>(root.Components(0));
    ASSERT_NE(loaded, nullptr);
    // The streamed StoredData arrives while the component is reading, when the setter ignores a
    // name (see the loading test below), so only the DataBuffer bytes come back.
    EXPECT_EQ(loaded->StoredData(), "");
    ASSERT_EQ(loaded->BufferSize(), 1000);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(loaded->Buffer()), 1000), data);

    // Cancelled: nothing written, nothing said.
    dialogs_->Answer(std::nullopt);
    loaded->SaveToFile("");
    dialogs_->Answer(dir_ / "out.pck");
    loaded->SaveToFile("");
    // Both calls showed the dialog: the cancelled one and the one answered with out.pck.
    ASSERT_EQ(dialogs_->ShownDialogs().size(), 2u);
    const TScriptedSaveDialog::Shown& shown = dialogs_->ShownDialogs()[0];
    EXPECT_EQ(shown.FileName, "");
    EXPECT_EQ(shown.Title, "Save To File");
    EXPECT_EQ(shown.DefaultExt, "*.*");
    EXPECT_EQ(shown.Filter, "All Files (*.*)|*.*");
    EXPECT_EQ(shown.Options, static_cast<TOpenOptions>(ofOverwritePrompt | ofHideReadOnly | ofPathMustExist));
    EXPECT_EQ(shown.Owner, loaded);
    EXPECT_EQ(loaded->ComponentCount(), 0);  // the dialog is gone again
    EXPECT_EQ(ReadFile(dir_ / "out.pck"), data);
    EXPECT_TRUE(messages_->ShownBoxes().empty());

    // A given name needs no dialog and replaces an existing file.
    WriteFile(dir_ / "given.pck", std::string(5000, 'x'));
    loaded->SaveToFile(dir_ / "given.pck");
    EXPECT_EQ(ReadFile(dir_ / "given.pck"), data);
    // Still two: the given name showed no dialog.
    EXPECT_EQ(dialogs_->ShownDialogs().size(), 2u);
}

TEST_F(StoredData, WithoutDataWritesNoDataBufferAndSavesNothing) {
    WriteFile(dir_ / "empty.bin", "");
    TComponent root(nullptr);
    auto* c = new TStoredFile(&root);
    // A new component has no bytes, so its form carries no DataBuffer record.
    EXPECT_FALSE(Contains(WriteForm(root), "DataBuffer"));

    // An empty file loads without a message: its name is kept and its zero bytes still write no
    // record.
    c->SetStoredData(dir_ / "empty.bin");
    EXPECT_EQ(c->BufferSize(), 0);
    EXPECT_EQ(c->StoredData(), "empty.bin");
    EXPECT_FALSE(Contains(WriteForm(root), "DataBuffer"));
    // With no bytes, SaveToFile shows a message instead of asking for a name or creating the file.
    c->SaveToFile(dir_ / "never.bin");
    ASSERT_EQ(messages_->ShownBoxes().size(), 1u);
    EXPECT_EQ(messages_->ShownBoxes()[0].Text, "No data stored!");
    EXPECT_FALSE(FileExists(dir_ / "never.bin"));
    EXPECT_TRUE(dialogs_->ShownDialogs().empty());

    // Clearing a component without data keeps its name.
    c->SetStoredData("");
    // Unlike the next test, where clearing a component that holds bytes drops its name as well.
    EXPECT_EQ(c->StoredData(), "empty.bin");
}

TEST_F(StoredData, AMissingFileIsReportedAndChangesNothing) {
    WriteFile(dir_ / "a.bin", "abc");
    TStoredFile c(nullptr);
    c.SetStoredData(dir_ / "a.bin");
    // A missing file shows one message and leaves the earlier name and bytes in place.
    c.SetStoredData(dir_ / "missing.bin");
    ASSERT_EQ(messages_->ShownBoxes().size(), 1u);
    EXPECT_EQ(messages_->ShownBoxes()[0].Text, "Invalid filename! File does not exists.");
    EXPECT_EQ(c.StoredData(), "a.bin");
    ASSERT_EQ(c.BufferSize(), 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.Buffer()), 3), "abc");

    // A new file replaces the bytes; an empty name releases them and the name.
    WriteFile(dir_ / "b.bin", "defgh");
    c.SetStoredData(dir_ / "b.bin");
    EXPECT_EQ(c.BufferSize(), 5);
    EXPECT_EQ(c.StoredData(), "b.bin");
    c.SetStoredData("");
    EXPECT_EQ(c.BufferSize(), 0);
    EXPECT_EQ(c.StoredData(), "");
}

TEST_F(StoredData, WhileLoadingOrReadingAFileNameIsIgnored) {
    WriteFile(dir_ / "a.bin", "abc");
    for (TComponentStateFlag flag : {csLoading, csReading}) {
        TStoredFile c(nullptr);
        // Either flag alone is enough for the setter to keep neither the name nor the bytes, and
        // to show no message.
        c.SetState(flag);
        c.SetStoredData(dir_ / "a.bin");
        EXPECT_EQ(c.StoredData(), "");
        EXPECT_EQ(c.BufferSize(), 0);
    }
    EXPECT_TRUE(messages_->ShownBoxes().empty());
}

TEST_F(StoredData, AFileThatCannotBeOpenedLeavesNoDataSilently) {
    WriteFile(dir_ / "locked.bin", "abc");
    // Another holder of the file keeps it from being opened: a lock on POSIX, no sharing on Windows.
#ifdef _WIN32
    HANDLE held = CreateFileA((dir_ / "locked.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
#else
    int fd = open((dir_ / "locked.bin").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The exclusive lock is held across SetStoredData and released only after it.
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
#endif
    TStoredFile c(nullptr);
    c.SetStoredData(dir_ / "locked.bin");
#ifdef _WIN32
    CloseHandle(held);
#else
    close(fd);
#endif
    EXPECT_EQ(c.BufferSize(), 0);
    // Unlike a missing file, a file that cannot be opened still takes the new name, yet loads
    // nothing and shows no message.
    EXPECT_EQ(c.StoredData(), "locked.bin");
    EXPECT_TRUE(messages_->ShownBoxes().empty());
}

TEST_F(StoredData, SaveToFileRaisesWhenTheFileCannotBeCreated) {
    WriteFile(dir_ / "a.bin", "abc");
    TStoredFile c(nullptr);
    c.SetStoredData(dir_ / "a.bin");
    // The folders on the way to the target do not exist, so the file cannot be created.
    std::string target = dir_ / "no/such/folder/x.pck";
    try {
        c.SaveToFile(target);
        ADD_FAILURE() << "no error";
    } catch (const EFCreateError& e) {
        // rfind from position 0 returns 0 only when the message starts with "Cannot create file "
        // followed by the target path.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot create file " + target, 0), 0u) << e.what();
    }
    // The failed save leaves the three stored bytes in place.
    EXPECT_EQ(c.BufferSize(), 3);
}

// Damaged "DataBuffer" records: each must fail while reading, naming the component and property,
// and leave the component without data.
TEST_F(StoredData, ReadDataBufferRefusesCountsTheStreamDoesNotHold) {
    // Builds a form up to the DataBuffer value; when closed is false the stream ends inside the
    // record itself, with no end bytes after it.
    auto form = [](const std::vector<uint8_t>& value, bool closed) {
        std::vector<uint8_t> b;
        Append(b, "TPF0");
        AppendStr(b, "TComponent");
        AppendStr(b, "");
        b.push_back(0);
        AppendStr(b, "TStoredFile");
        AppendStr(b, "stdDLL");
        b.push_back(10);
        Append(b, "DataBuffer");
        b.insert(b.end(), value.begin(), value.end());
        if (closed) b.insert(b.end(), {0, 0, 0});
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> value;
        bool closed;
    } cases[] = {
        {"negative N", {vaBinary, 4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, true},
        {"N beyond L", {vaBinary, 8, 0, 0, 0, 100, 0, 0, 0, 1, 2, 3, 4}, true},
        {"L too short for N", {vaBinary, 2, 0, 0, 0, 1, 0}, true},
        {"L beyond the stream", {vaBinary, 0x10, 0x27, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4}, false},
        {"truncated data", {vaBinary, 12, 0, 0, 0, 8, 0, 0, 0, 1, 2}, false},
        {"not binary", {vaString, 1, 'x'}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<uint8_t> bytes = form(k.value, k.closed);
        TComponent root(nullptr);
        try {
            // "frmProgress" is the stream name the error message must carry, together with the
            // component and property.
            ReadComponentFromBytes(bytes.data(), bytes.size(), root, "frmProgress");
            ADD_FAILURE() << "no error";
        } catch (const EFormError& e) {
            std::string message = e.what();
            EXPECT_NE(message.find("frmProgress"), std::string::npos) << message;
            EXPECT_NE(message.find("stdDLL.DataBuffer"), std::string::npos) << message;
        }
        // The component was created before its property failed, so it stays in the root, holding
        // no bytes.
        ASSERT_EQ(root.ComponentCount(), 1);
        EXPECT_EQ(static_cast<TStoredFile*>(root.Components(0))->BufferSize(), 0);
    }
    // A record of N = 0 is sound and holds nothing.
    std::vector<uint8_t> bytes = form({vaBinary, 4, 0, 0, 0, 0, 0, 0, 0}, true);
    TComponent root(nullptr);
    ReadComponentFromBytes(bytes.data(), bytes.size(), root, "frmProgress");
    EXPECT_EQ(static_cast<TStoredFile*>(root.Components(0))->BufferSize(), 0);
}

}  // namespace
}  // namespace pck::test
