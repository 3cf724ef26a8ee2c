// Archive bombs: small EasyEDA Pro and Pro 2 archives that inflate to hundreds of MiB of lines or
// records, or to many large damaged entries, each end within 10 s and 1 GiB (a child process under
// an address-space limit and an alarm), and the log says what was left out.
#include <gtest/gtest.h>

#include <zip.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "flog.h"
#include "reader_check.h"
#include "sch.h"

namespace {

using readercheck::ReadFile;

constexpr size_t kMiB = size_t{1} << 20;

// A path in this test's scratch folder, removed at exit.
std::string ScratchPath(const std::string& name) {
    static const ScratchDir dir("archive_bomb_test");
    return (dir.path / name).string();
}

// text repeated until it fills size bytes (whole copies only).
std::string Repeat(const std::string& text, size_t size) {
    std::string out;
    out.reserve(size);
    while (out.size() + text.size() <= size) out += text;
    return out;
}

uint32_t Le32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
    return v;
}

uint16_t Le16(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}

// Writes an archive whose entries, under the given names, all carry the same data, compressed once
// and copied; with damage set every entry's check sum is wrong, so each read fails at its very end.
void WriteRepeatedZip(const std::string& path, const std::vector<std::string>& names, const std::string& data,
                      bool damage) {
    const std::string once = ScratchPath("once.zip");
    readercheck::WriteZip(once, {{"x", data}});
    int err = 0;
    zip_t* src = zip_open(once.c_str(), ZIP_RDONLY, &err);
    ASSERT_NE(src, nullptr);
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const std::string& name : names) {
        // Unchanged compressed data is copied as it is, not deflated again.
        zip_source_t* s = zip_source_zip(z, src, 0, ZIP_FL_COMPRESSED, 0, -1);
        ASSERT_NE(s, nullptr);
        ASSERT_GE(zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_RAW), 0);
    }
    ASSERT_EQ(zip_close(z), 0);
    zip_close(src);
    std::filesystem::remove(once);
    if (!damage) return;

    // The central directory (found through its end record, the archive has no comment) names each
    // entry's check sum and local header; both copies of the sum are changed.
    std::string bytes = ReadFile(path);
    ASSERT_GE(bytes.size(), 22u);
    const size_t end = bytes.size() - 22;
    ASSERT_EQ(Le32(bytes, end), 0x06054b50u);
    size_t at = Le32(bytes, end + 16);
    for (uint16_t i = 0, n = Le16(bytes, end + 10); i < n; ++i) {
        ASSERT_EQ(Le32(bytes, at), 0x02014b50u);
        bytes[at + 16] ^= 0x5A;
        bytes[Le32(bytes, at + 42) + 14] ^= 0x5A;
        at += 46 + Le16(bytes, at + 28) + Le16(bytes, at + 30) + Le16(bytes, at + 32);
    }
    readercheck::WriteFile(path, bytes);
}

std::vector<std::string> Names(const std::string& stem, const std::string& ext, int n) {
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back(stem + std::to_string(i) + ext);
    return names;
}

using Loader = bool (*)(const std::string&, sch::SchDoc&);

// Loads the archive in a child under 10 s and 1 GiB; returns the log.
std::string LoadBombed(const std::string& path, Loader load) {
    const std::string log = ScratchPath("bomb.log");
    flog_init(log);
    EXPECT_TRUE(readercheck::FinishesWithin(10, 1ull << 30, [&] {
        sch::SchDoc doc;
        load(path, doc);
    })) << path;
    std::string text = ReadFile(log);
    std::filesystem::remove(log);
    flog_init("");
    return text;
}

TEST(ArchiveBomb, EachEndsWithin10sAnd1GiB) {
    const std::string head = "{\"type\":\"DOCHEAD\"}||{\"docType\":\"SCH_PAGE\",\"uuid\":\"p\"}\n";
    auto sheet = [](const std::string& line) {
        return [line](const std::string& path) {
            readercheck::WriteZip(path, {{"SHEET/1.esch", Repeat(line, 64 * kMiB)}});
        };
    };
    auto stream = [&head](const std::string& record) {
        return [&head, record](const std::string& path) {
            readercheck::WriteZip(path, {{"a.epru", head + Repeat(record, 255 * kMiB - head.size())}});
        };
    };
    const std::string large(255 * kMiB, '0');
    auto damaged = [&large](std::vector<std::string> names) {
        return [&large, names](const std::string& path) { WriteRepeatedZip(path, names, large, true); };
    };
    std::vector<std::string> symbols = Names("SYMBOL/s", ".esym", 24);
    symbols.insert(symbols.begin(), "SHEET/1.esch");
    struct Case {
        const char* name;
        std::function<void(const std::string&)> build;
        uintmax_t maxFileBytes;
        Loader load;
        const char* log;
    };
    const Case cases[] = {
        // Each line parses as JSON, none is a record, so the page is blank.
        {"64 MiB of \"0\" lines", sheet("0\n"), 200 * 1024, sch::LoadEasyEdaProArchive,
         "EasyEDA Pro load OK: 0 strokes, 0 texts"},
        // Records the reader keeps, until its record budget is spent.
        {"64 MiB of empty wires", sheet("[\"WIRE\"]\n"), 200 * 1024, sch::LoadEasyEdaProArchive,
         "EasyEDA Pro: record limit reached"},
        // Records of a type nobody reads, and records the page reader reads but that draw nothing.
        {"255 MiB of unread records", stream("{\"type\":\"X\"}||{}\n"), 1100 * 1024,
         sch::LoadEasyEdaPro2Archive, "EasyEDA Pro2 load OK"},
        {"255 MiB of empty lines", stream("{\"type\":\"LINE\"}||{}\n"), 1100 * 1024, sch::LoadEasyEdaPro2Archive,
         "EasyEDA Pro2: record limit reached"},
        // Every read fails at the end of 255 MiB; the archive's budget stops the search.
        {"24 damaged .epru streams", damaged(Names("s", ".epru", 24)), 8 * kMiB, sch::LoadEasyEdaPro2Archive,
         "the archive's budget of 256 MiB decompressed is spent"},
        {"24 damaged symbols", damaged(symbols), 8 * kMiB, sch::LoadEasyEdaProArchive,
         "the archive's budget of 256 MiB decompressed is spent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = ScratchPath("bomb.zip");
        c.build(path);
        EXPECT_LT(std::filesystem::file_size(path), c.maxFileBytes);
        const std::string log = LoadBombed(path, c.load);
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
        std::filesystem::remove(path);
    }
}

}  // namespace
