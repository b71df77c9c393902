// The two stores that come back from disk or from a resource: the registry store's text and a stored
// data component's bytes inside a form stream. Damaged copies must be refused with a message naming
// the file (or the form), never crash or take memory by a claimed size; a damaged registry store is
// never replaced by a write.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "platform/classes/ClassRegistry.h"
#include "platform/classes/FormReader.h"
#include "platform/classes/FormWriter.h"
#ifndef _WIN32
#include "platform/registry/RegistryStore.h"
#endif
#include "platform/classes/Streams.h"
#include "platform/classes/TextForm.h"
#include "stored/cStored.h"
#include "tests/hostile/HostileUtil.h"

namespace pck::hostile {
namespace {

// The registry store is POSIX's file behind TRegistry; on Windows TRegistry is the system's registry,
// which the platform tests cover.
#ifndef _WIN32
TRegistryData SampleRegistry() {
    TRegistryData data = StandardRegistryData(true, "/root");
    TRegKeyData& key =
        data.CreateKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quenvale 2000");
    key.SetValue("DISPLAYNAME", REG_SZ, "Quenvale 2000 - \"Version\" 1.0\\");
    key.SetValue("UNINSTALLSTRING", REG_SZ, "/opt/QUENVALE 2000/Uninst.exe");
    key.SetValue("", REG_SZ, "default");
    key.SetValue("Count", REG_DWORD, Bytes("\x2a\0\0\0", 4));
    key.SetValue("Blob", REG_BINARY, Bytes("\x01\x02\x00\xff", 4));
    key.SetValue("Lines", REG_SZ, "one\r\ntwo");
    return data;
}

// Parses text and tells whether it was accepted; a refusal must name the file.
bool Parses(const Bytes& text, const std::string& what) {
    try {
        TRegistryData data = ParseRegistryText(text, "/store/registry.reg");
        // What is accepted must be what a writer would store again, unchanged.
        std::string formatted = FormatRegistryText(data);
        EXPECT_EQ(FormatRegistryText(ParseRegistryText(formatted, "again.reg")), formatted) << what;
        return true;
    } catch (const ERegistryException& e) {
        EXPECT_NE(e.Message().find("/store/registry.reg"), std::string::npos) << what << ": " << e.Message();
        return false;
    }
}

TEST(DamagedRegistryStore, EveryCutIsRefused) {
    const Bytes text = FormatRegistryText(SampleRegistry());
    ASSERT_TRUE(Parses(text, "whole"));
    std::vector<size_t> cuts;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') cuts.insert(cuts.end(), {i, i + 1});
    TRandom random(51);
    for (int i = 0; i < 60; ++i) cuts.push_back(random.Below(text.size()));
    for (size_t cut : cuts) {
        // Only the last line break may go: the end marker is whole without it.
        if (cut >= text.size() - 1) continue;
        EXPECT_FALSE(Parses(text.substr(0, cut), "cut at " + std::to_string(cut))) << "cut at " << cut;
    }
}

TEST(DamagedRegistryStore, FlippedBytesAndForgedValues) {
    const Bytes text = FormatRegistryText(SampleRegistry());
    TRandom random(52);
    for (int round = 0; round < 300; ++round) Parses(Flip(text, random), "flip round " + std::to_string(round));

    const std::string head = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n";
    const std::string end = "\n; end of registry\n";
    const std::vector<std::string> forged = {
        "\"a\"=dword:1ffffffff",          // beyond 32 bits
        "\"a\"=dword:",                   // no digits
        "\"a\"=hex:0",                    // half a byte
        "\"a\"=hex:01,,02",               // an empty byte
        "\"a\"=hex(ffffffffff):00",       // a type beyond 32 bits
        "\"a\"=\"unterminated",
        "\"a\"=\"bad escape \\q\"",
        "\"a",
        "=\"no name\"",
    };
    for (const std::string& line : forged) EXPECT_FALSE(Parses(head + line + end, line)) << line;
    EXPECT_FALSE(Parses("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\\\SOFTWARE]\n" + end, "empty key component"));
    EXPECT_FALSE(Parses("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\" + std::string(300, 'k') + "]\n" + end, "long key"));
    // Every key brings all its parents: a line of 20,000 levels took gigabytes before the registry's
    // 512-level limit was kept.
    auto deep = [&](int levels) {
        std::string store = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE";
        for (int i = 1; i < levels; ++i) store += "\\k";
        return store + "]\n" + end;
    };
    EXPECT_TRUE(Parses(deep(512), "512 levels"));
    EXPECT_FALSE(Parses(deep(513), "513 levels"));
    EXPECT_FALSE(Parses(deep(20000), "20000 levels"));
}

TEST(DamagedRegistryStore, DamagedFileIsReportedAndNeverReplaced) {
    ScratchFolder scratch;
    const std::string file = scratch / "registry.reg";
    const Bytes damaged = FormatRegistryText(SampleRegistry()).substr(0, 200);
    WriteFile(file, damaged);
    TRegistryStore store(file, StandardRegistryData(true, "/root"));
    try {
        store.Read();
        ADD_FAILURE() << "a damaged store was read";
    } catch (const ERegistryException& e) {
        EXPECT_NE(e.Message().find(file), std::string::npos) << e.Message();
    }
    bool changed = false;
    try {
        store.Update([&](TRegistryData& data) {
            changed = true;
            data.CreateKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\New");
            return true;
        });
        ADD_FAILURE() << "a damaged store was updated";
    } catch (const ERegistryException& e) {
        EXPECT_NE(e.Message().find(file), std::string::npos) << e.Message();
    }
    EXPECT_FALSE(changed);
    EXPECT_EQ(ReadFile(file), damaged);
    for (const std::string& name : Listing(scratch.Path()))
        EXPECT_TRUE(name == "registry.reg" || name.find(".lock") != std::string::npos) << "left behind: " << name;
}
#endif

class TStoreForm : public TComponent {
public:
    using TComponent::TComponent;
    std::string ClassName() const override { return "TStoreForm"; }
};

class DamagedFormStream : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterStoredComponents();
        RegisterClass("TStoreForm", "TComponent");
    }

    // A form with one stored data component holding payload, as the form writer streams it, and
    // the offset of the "DataBuffer" value's length field.
    Bytes Form(const Bytes& payload, size_t& lengthAt) {
        ScratchFolder scratch;
        WriteFile(scratch / "payload.pck", payload);
        TStoreForm form(nullptr);
        form.SetName("frmStore");
        auto* stored = new TStoredFile(&form);
        stored->SetName("stdPack");
        stored->SetStoredData(scratch / "payload.pck");
        TMemoryStream stream;
        TWriter writer(stream);
        writer.WriteRootComponent(form);
        Bytes bytes(stream.Bytes().begin(), stream.Bytes().end());
        size_t name = bytes.find("\x0a" "DataBuffer");
        EXPECT_NE(name, Bytes::npos);
        lengthAt = name + 11 + 1;  // the name, then the type byte
        return bytes;
    }

    // Reads a form; true when it loaded. A refusal must be EFormError naming the form, and leave no
    // component in its loading state.
    static bool Load(const Bytes& bytes, const std::string& what, Bytes* payload = nullptr) {
        TStoreForm form(nullptr);
        bool loaded = false;
        try {
            ReadComponentFromBytes(bytes.data(), bytes.size(), form, "frmStore.dfm");
            loaded = true;
        } catch (const EFormError& e) {
            EXPECT_NE(e.Message().find("frmStore.dfm"), std::string::npos) << what << ": " << e.Message();
        } catch (const std::exception& e) {
            ADD_FAILURE() << what << ": an exception of another kind: " << e.what();
        }
        for (int i = 0; i < form.ComponentCount(); ++i) {
            EXPECT_EQ(form.Components(i)->ComponentState() & (csLoading | csReading), 0u) << what;
            if (auto* stored = dynamic_cast<TStoredData*>(form.Components(i)); stored && payload && stored->Buffer())
                *payload = Bytes(reinterpret_cast<const char*>(stored->Buffer()), static_cast<size_t>(stored->BufferSize()));
        }
        return loaded;
    }
};

TEST_F(DamagedFormStream, EveryCutAndForgedCounts) {
    const Bytes payload = "PCK10" + Bytes(300, 'p');
    size_t lengthAt = 0;
    const Bytes form = Form(payload, lengthAt);
    Bytes read;
    ASSERT_TRUE(Load(form, "whole", &read));
    EXPECT_EQ(read, payload);
    for (size_t cut = 0; cut < form.size(); ++cut)
        EXPECT_FALSE(Load(form.substr(0, cut), "cut at " + std::to_string(cut))) << "cut at " << cut;

    // L (the binary value's length) and N (the component's own count) set to extremes.
    const size_t countAt = lengthAt + 4;
    struct Case {
        const char* What;
        size_t At;
        uint64_t Value;
    };
    const std::vector<Case> cases = {
        {"L = -1", lengthAt, 0xFFFFFFFF},       {"L = INT_MAX", lengthAt, 0x7FFFFFFF},
        {"L = 0", lengthAt, 0},                 {"L = N + 3", lengthAt, payload.size() + 3},
        {"N = -1", countAt, 0xFFFFFFFF},        {"N = INT_MIN", countAt, 0x80000000},
        {"N = INT_MAX", countAt, 0x7FFFFFFF},   {"N = L - 3", countAt, payload.size() + 1},
    };
    for (const Case& c : cases) {
        Bytes forged = form;
        PutLE(forged, c.At, c.Value, 4);
        EXPECT_FALSE(Load(forged, c.What)) << c.What;
    }
    // N smaller than L - 4 leaves bytes the component does not take; it holds N bytes whatever the
    // reader then makes of the rest.
    Bytes shorter = form;
    PutLE(shorter, countAt, 10, 4);
    Bytes got;
    Load(shorter, "N = 10", &got);
    if (!got.empty()) {
        EXPECT_EQ(got, payload.substr(0, 10));
    }

    TRandom random(61);
    for (int round = 0; round < 300; ++round) Load(Flip(form, random), "flip round " + std::to_string(round));
}

// A count of 2 GiB in front of a few bytes is refused before any memory is taken for it.
TEST_F(DamagedFormStream, ClaimedCountCostsNoMemory) {
    if (UnderAddressSanitizer()) GTEST_SKIP() << "address-space limits do not apply under AddressSanitizer";
    size_t lengthAt = 0;
    Bytes forged = Form("small", lengthAt);
    PutLE(forged, lengthAt, 0x7FFFFFFF, 4);
    PutLE(forged, lengthAt + 4, 0x7FFFFFFF, 4);
    EXPECT_EQ(RunLimited([&] { return !Load(forged, "2 GiB"); }, uint64_t{256} << 20, 0), 0);
    Bytes inner = Form("small", lengthAt);
    PutLE(inner, lengthAt + 4, 0x7FFFFFF0, 4);
    EXPECT_EQ(RunLimited([&] { return !Load(inner, "2 GiB inside"); }, uint64_t{256} << 20, 0), 0);
}

// Found by fuzzing: a currency value (a 64-bit count of ten-thousandths) came back from a read and a
// write changed once its count passed 2^51, because the tree held it only as a double.
TEST(FormStreamValues, CurrencyCountsSurviveReadAndWrite) {
    for (int64_t count : {int64_t{1}, int64_t{-1}, int64_t{0x000F0F0F0F0F0F0F}, (int64_t{1} << 53) + 1, INT64_MAX,
                          INT64_MIN, int64_t{-1234567890123456789}}) {
        Bytes form = "TPF0\x0aTStoreForm\x03" "frm\x04" "Cash\x10";
        form += Bytes(8, '\0');
        PutLE(form, form.size() - 8, static_cast<uint64_t>(count), 8);
        form += Bytes(2, '\0');  // end of the properties, end of the children
        TFormNode tree = ReadFormTree(form.data(), form.size(), "cash.dfm");
        TMemoryStream stream;
        TWriter writer(stream);
        writer.WriteSignature();
        WriteFormTree(writer, tree);
        EXPECT_EQ(Bytes(stream.Bytes().begin(), stream.Bytes().end()), form) << count;
    }
}

}  // namespace
}  // namespace pck::hostile
