// Large schematics shared by the reader tests and the memory benchmark: a KiCad sheet of many wires,
// a KiCad sheet of deep lists that draw nothing, an Altium ASCII sheet of many wire records and an
// EasyEDA Pro archive of many wires. Each is written straight to disk, so a test or benchmark builds
// one of hundreds of MiB without holding it. Needs libzip only.
#pragma once

#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace large_schematics {

// Writes the head, count bodies made by body(i), then the tail to path; false when it cannot.
inline bool WriteRepeated(const std::string& path, const std::string& head, size_t count,
                          const std::function<void(size_t i, std::string& out)>& body, const std::string& tail) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::string block = head;
    bool ok = true;
    for (size_t i = 0; ok && i < count; ++i) {
        body(i, block);
        if (block.size() >= (size_t{1} << 20)) {
            ok = std::fwrite(block.data(), 1, block.size(), f) == block.size();
            block.clear();
        }
    }
    block += tail;
    ok = ok && std::fwrite(block.data(), 1, block.size(), f) == block.size();
    return std::fclose(f) == 0 && ok;
}

// Wire i of a grid of short horizontal wires, in a unit of 0.1 of the format's grid.
inline int GridX(size_t i) { return static_cast<int>(i % 1000) * 20; }
inline int GridY(size_t i) { return static_cast<int>(i / 1000) * 10; }

// A KiCad sheet of wires wires, each with its stroke and uuid as the editor writes them.
inline bool KicadWires(const std::string& path, size_t wires) {
    return WriteRepeated(
        path, "(kicad_sch (version 20230121) (generator eeschema)\n  (paper \"A4\")\n  (lib_symbols)\n", wires,
        [](size_t i, std::string& out) {
            char line[256];
            const double x = GridX(i) * 0.127, y = GridY(i) * 0.127;
            std::snprintf(line, sizeof line,
                          "  (wire (pts (xy %.2f %.2f) (xy %.2f %.2f))\n    (stroke (width 0) (type default))\n"
                          "    (uuid 0b8c7f1e-%04zx-4e7d-9c1a-%012zx)\n  )\n",
                          x, y, x + 1.27, y, i % 0x10000, i);
            out += line;
        },
        ")\n");
}

// A KiCad sheet of blocks lists, each nested depth deep, with one number each and nothing drawn.
inline bool KicadDeepLists(const std::string& path, size_t blocks, size_t depth) {
    std::string block;
    for (size_t d = 0; d < depth; ++d) block += "(n 0 ";
    block.append(depth, ')');
    block += '\n';
    return WriteRepeated(
        path, "(kicad_sch (version 20230121) (generator eeschema)\n", blocks,
        [&block](size_t, std::string& out) { out += block; }, ")\n");
}

// An Altium ASCII sheet of records wire records.
inline bool AltiumAsciiWires(const std::string& path, size_t records) {
    return WriteRepeated(
        path, "|HEADER=Protel for Windows - Schematic Capture Ascii File Version 5.0|WEIGHT=1\r\n", records,
        [](size_t i, std::string& out) {
            char line[256];
            std::snprintf(line, sizeof line,
                          "|RECORD=27|OWNERPARTID=-1|LINEWIDTH=1|COLOR=8388608|LOCATIONCOUNT=2|X1=%d|Y1=%d|X2=%d|"
                          "Y2=%d|INDEXINSHEET=%zu|UNIQUEID=W%07zu\r\n",
                          GridX(i), GridY(i), GridX(i) + 10, GridY(i), i, i);
            out += line;
        },
        "");
}

// An EasyEDA Pro archive whose one sheet holds wires wire records; the sheet is written to a
// scratch file beside path first and deflated from there.
inline bool EasyEdaProWires(const std::string& path, size_t wires) {
    const std::string sheet = path + ".esch";
    const bool written = WriteRepeated(
        sheet, "[\"DOCTYPE\",\"SCH\",\"1.1\"]\n", wires,
        [](size_t i, std::string& out) {
            char line[128];
            std::snprintf(line, sizeof line, "[\"WIRE\",\"e%zu\",[[%d,%d,%d,%d]],\"st6\",0]\n", i, GridX(i), GridY(i),
                          GridX(i) + 10, GridY(i));
            out += line;
        },
        "");
    int err = 0;
    zip_t* z = written ? zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err) : nullptr;
    zip_source_t* src = z ? zip_source_file(z, sheet.c_str(), 0, -1) : nullptr;
    bool ok = src && zip_file_add(z, "SHEET/1.esch", src, ZIP_FL_ENC_RAW) >= 0;
    if (src && !ok) zip_source_free(src);
    if (z) ok = ok ? zip_close(z) == 0 : (zip_discard(z), false);
    std::error_code ec;
    std::filesystem::remove(sheet, ec);
    return ok;
}

struct Large {
    const char* name;
    const char* file;  // file name, whose extension picks the reader
    std::function<bool(const std::string& path)> build;
};

// The four large schematics of the memory benchmark.
inline std::vector<Large> All() {
    return {
        {"KiCad, 1,000,000 wires", "wires.kicad_sch", [](const std::string& p) { return KicadWires(p, 1000000); }},
        {"KiCad, 79 MiB of deep lists", "deep.kicad_sch",
         [](const std::string& p) { return KicadDeepLists(p, 27500, 500); }},
        {"Altium ASCII, 1,000,000 wire records", "wires.SchDoc",
         [](const std::string& p) { return AltiumAsciiWires(p, 1000000); }},
        {"EasyEDA Pro archive, 1,000,000 wires", "wires.epro",
         [](const std::string& p) { return EasyEdaProWires(p, 1000000); }},
    };
}

}  // namespace large_schematics
