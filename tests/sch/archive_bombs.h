// Archive bombs shared by the reader tests and the benchmark: small EasyEDA Pro and Pro 2 archives
// that inflate to hundreds of MiB of lines or records, or to many large damaged entries, each with
// the log line its load must leave. Needs libzip and the schematic readers only.
#pragma once

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sch.h"
#include "test_files.h"

namespace archive_bombs {

constexpr size_t kMiB = size_t{1} << 20;

// text repeated until it fills size bytes (whole copies only).
inline std::string Repeat(const std::string& text, size_t size) {
    std::string out;
    out.reserve(size);
    while (out.size() + text.size() <= size) out += text;
    return out;
}

// An archive at path with one deflated entry.
inline bool WriteOneEntry(const std::string& path, const std::string& name, const std::string& data) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) return false;
    zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
    if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_RAW) < 0) {
        zip_discard(z);
        return false;
    }
    return zip_close(z) == 0;
}

inline uint32_t Le32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
    return v;
}

inline uint16_t Le16(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}

// Changes both copies of every entry's check sum (the central directory, found through its end
// record, since the archive has no comment, names each local header), so each read fails at its end.
inline bool DamageCheckSums(const std::string& path) {
    std::string bytes = ReadFile(path);
    if (bytes.size() < 22) return false;
    const size_t end = bytes.size() - 22;
    if (Le32(bytes, end) != 0x06054b50u) return false;
    size_t at = Le32(bytes, end + 16);
    for (uint16_t i = 0, n = Le16(bytes, end + 10); i < n; ++i) {
        if (at + 46 > end || Le32(bytes, at) != 0x02014b50u) return false;
        bytes[at + 16] ^= 0x5A;
        bytes[Le32(bytes, at + 42) + 14] ^= 0x5A;
        at += 46 + Le16(bytes, at + 28) + Le16(bytes, at + 30) + Le16(bytes, at + 32);
    }
    WriteFile(path, bytes);
    return true;
}

// An archive whose entries, under the given names, all carry the same data, deflated once and copied
// (unchanged compressed data is not deflated again), every one with a wrong check sum.
inline bool WriteDamagedCopies(const std::string& path, const std::vector<std::string>& names, const std::string& data) {
    const std::string once = path + ".once";
    if (!WriteOneEntry(once, "x", data)) return false;
    int err = 0;
    zip_t* src = zip_open(once.c_str(), ZIP_RDONLY, &err);
    zip_t* z = src ? zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err) : nullptr;
    bool ok = z != nullptr;
    for (size_t i = 0; ok && i < names.size(); ++i) {
        zip_source_t* s = zip_source_zip(z, src, 0, ZIP_FL_COMPRESSED, 0, -1);
        ok = s && zip_file_add(z, names[i].c_str(), s, ZIP_FL_ENC_RAW) >= 0;
    }
    if (z && ok)
        ok = zip_close(z) == 0;
    else if (z)
        zip_discard(z);
    if (src) zip_close(src);
    std::filesystem::remove(once);
    return ok && DamageCheckSums(path);
}

inline std::vector<std::string> Names(const std::string& stem, const std::string& ext, int n) {
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back(stem + std::to_string(i) + ext);
    return names;
}

using Loader = bool (*)(const std::string&, sch::SchDoc&);

struct Bomb {
    const char* name;
    std::function<bool(const std::string& path)> build;
    uintmax_t maxFileBytes;  // what the archive may take on disk, to show it is small
    Loader load;
    const char* log;  // a line its load must leave in the log
};

inline std::vector<Bomb> All() {
    auto sheet = [](std::string line) {
        return [line](const std::string& path) {
            return WriteOneEntry(path, "SHEET/1.esch", Repeat(line, 64 * kMiB));
        };
    };
    auto stream = [](std::string record) {
        return [record](const std::string& path) {
            const std::string head = "{\"type\":\"DOCHEAD\"}||{\"docType\":\"SCH_PAGE\",\"uuid\":\"p\"}\n";
            return WriteOneEntry(path, "a.epru", head + Repeat(record, 255 * kMiB - head.size()));
        };
    };
    auto damaged = [](std::vector<std::string> names) {
        return [names](const std::string& path) {
            return WriteDamagedCopies(path, names, std::string(255 * kMiB, '0'));
        };
    };
    std::vector<std::string> symbols = Names("SYMBOL/s", ".esym", 24);
    symbols.insert(symbols.begin(), "SHEET/1.esch");
    // The budget of a small archive, sized by its file, refuses an entry of many times that size before
    // it is inflated, whatever the lines in it: lines that parse but are no record, records the reader
    // would keep, records of a type nobody reads, records that draw nothing.
    const char* refused = "decompressed is spent at entry 1 of 1 (SHEET/1.esch), which is left out";
    const char* refusedStream = "decompressed is spent at entry 1 of 1 (a.epru), which is left out";
    return {
        {"64 MiB of \"0\" lines (.epro)", sheet("0\n"), 200 * 1024, sch::LoadEasyEdaProArchive, refused},
        {"64 MiB of empty wires (.epro)", sheet("[\"WIRE\"]\n"), 200 * 1024, sch::LoadEasyEdaProArchive, refused},
        {"255 MiB of unread records (.epro2)", stream("{\"type\":\"X\"}||{}\n"), 1100 * 1024,
         sch::LoadEasyEdaPro2Archive, refusedStream},
        {"255 MiB of empty lines (.epro2)", stream("{\"type\":\"LINE\"}||{}\n"), 1100 * 1024,
         sch::LoadEasyEdaPro2Archive, refusedStream},
        // Every read fails at the end of 255 MiB; the archive's budget, at its ceiling, stops the search.
        {"24 damaged streams of 255 MiB (.epro2)", damaged(Names("s", ".epru", 24)), 8 * kMiB,
         sch::LoadEasyEdaPro2Archive, "the archive's budget of 256 MiB decompressed is spent at entry 2 of 24 (s1.epru)"},
        {"24 damaged symbols of 255 MiB (.epro)", damaged(symbols), 8 * kMiB, sch::LoadEasyEdaProArchive,
         "the archive's budget of 256 MiB decompressed is spent at entry 2 of 25 (SYMBOL/s0.esym)"},
    };
}

}  // namespace archive_bombs
