// EasyEDA Pro archives built in the test with libzip: sheet choice, symbol and project entries,
// damaged and lying entries, and every real sample converted and read back from the PDF.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <zip.h>

#include "flog.h"
#include "reader_check.h"
#include "sch.h"

namespace {

using readercheck::ReadFile;
using readercheck::TempPath;

using Entry = readercheck::ZipEntry;

// Each call writes the archive to the temp path for that name, so a later call with the same name
// replaces the earlier file; every test removes it once its checks are done.
std::string MakeZip(const std::string& file, const std::vector<Entry>& entries) {
    const std::string path = TempPath(file);
    readercheck::WriteZip(path, entries);
    return path;
}

// Flips one byte of the first occurrence of marker in the file, so the entry's CRC no longer holds.
void Damage(const std::string& path, const std::string& marker) {
    // The marker has to appear verbatim in the archive's raw bytes, which is why the tests mark
    // only entries built with the stored flag set.
    std::string damaged = marker;
    // XOR with 0x20 toggles the case of an ASCII letter, so "DAMAGEDSHEET" becomes "dAMAGEDSHEET".
    // The length stays the same, so every offset in the archive stays valid and only the entry's
    // content stops matching its CRC.
    damaged[0] ^= 0x20;
    readercheck::ReplaceInFile(path, marker, damaged);
}

// Builds a sheet record as a JSON array whose sixth element is the text, the same place
// kEproExpect reads with s(r, 5). The text is spliced in unescaped, so it must not contain quotes,
// backslashes or line feeds.
std::string TextLine(const std::string& text) { return "[\"TEXT\",\"t\",0,0,0,\"" + text + "\"]\n"; }

// Loads the archive with a fresh log; returns the log's content.
std::string Load(const std::string& path, bool expectOk, sch::SchDoc& doc) {
    // flog_init runs before the load so that the load's log lines land in this file. The file is
    // read back and removed before returning, so each call starts from an empty log.
    const std::string log = TempPath("epro.log");
    flog_init(log);
    EXPECT_EQ(sch::LoadEasyEdaProArchive(path, doc), expectOk);
    std::string text = ReadFile(log);
    std::filesystem::remove(log);
    return text;
}

// Only the first sheet is searched. A document with no sheets gives false.
bool HasText(const sch::SchDoc& doc, const std::string& text) {
    if (doc.sheets.empty()) return false;
    for (const auto& t : doc.sheets[0].texts)
        if (t.text == text) return true;
    return false;
}

TEST(EasyEdaProArchive, SheetChoiceByName) {
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        bool ok;
        const char* text;  // text of the chosen sheet, or the log line of the failure
    };
    // Names compare byte by byte: "SHEET/10.esch" sorts before "SHEET/2.esch" because '1' is less
    // than '2'. A damaged smallest sheet is passed over, but a readable empty one is still chosen
    // and makes the load fail. Lowercase "sheet/", ".ESCH" and "Project.json" do not match.
    const Case cases[] = {
        {"byte-wise smallest name", {{"SHEET/2.esch", TextLine("two")}, {"SHEET/10.esch", TextLine("ten")}}, true,
         "ten"},
        {"order in the archive does not matter",
         {{"SHEET/10.esch", TextLine("ten")}, {"SHEET/2.esch", TextLine("two")}}, true, "ten"},
        {"damaged smallest sheet is passed over",
         {{"SHEET/1.esch", TextLine("DAMAGEDSHEET"), true}, {"SHEET/3.esch", TextLine("three")},
          {"SHEET/2.esch", TextLine("two")}},
         true, "two"},
        {"smallest readable sheet is empty",
         {{"SHEET/2.esch", TextLine("two")}, {"SHEET/1.esch", ""}}, false, "no .esch schematic found in .epro"},
        {"names are case-sensitive",
         {{"sheet/a.esch", TextLine("a")}, {"SHEET/a.ESCH", TextLine("b")}, {"Project.json", "{}"}}, false,
         "no .esch schematic found in .epro"},
        {"nested folders allowed", {{"SHEET/x/y/1.esch", TextLine("deep")}}, true, "deep"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = MakeZip("choice.epro", c.entries);
        // Only the damaged-sheet case has a stored entry, and only that entry contains
        // DAMAGEDSHEET.
        for (const Entry& e : c.entries)
            if (e.stored) Damage(path, "DAMAGEDSHEET");
        sch::SchDoc doc;
        const std::string log = Load(path, c.ok, doc);
        // A successful load records the archive path as the source and "easyeda_pro" as the
        // format. A failed one leaves no sheets and logs the expected line.
        if (c.ok) {
            EXPECT_TRUE(HasText(doc, c.text));
            EXPECT_EQ(doc.source, path);
            EXPECT_EQ(doc.format, "easyeda_pro");
        } else {
            EXPECT_NE(log.find(c.text), std::string::npos) << log;
            EXPECT_TRUE(doc.sheets.empty());
        }
        std::filesystem::remove(path);
    }
    // The chosen sheet's name is logged.
    const std::string path = MakeZip("named.epro", {{"SHEET/2.esch", TextLine("two")}, {"SHEET/10.esch", TextLine("t")}});
    sch::SchDoc doc;
    EXPECT_NE(Load(path, true, doc).find(".epro opened: sheet=SHEET/10.esch, 0 symbols, 0 device maps"),
              std::string::npos);
    std::filesystem::remove(path);
}

TEST(EasyEdaProArchive, SymbolsAndDeviceMap) {
    const std::string pin = "[\"PIN\",\"p\",1,1,0,0,10,0]";
    // Emits a COMPONENT record and an ATTR record that names it by id in its third element,
    // followed by the attribute key and value.
    auto component = [](const std::string& id, const std::string& key, const std::string& value) {
        return "[\"COMPONENT\",\"" + id + "\",\"x\",0,0,0,0]\n[\"ATTR\",\"a\",\"" + id + "\",\"" + key + "\",\"" + value +
               "\"]\n";
    };
    const std::string sheet = component("c1", "Symbol", "abc") + component("c2", "Symbol", "sub/abc") +
                              component("c3", "Device", "dev1") + component("c4", "Symbol", "bak") +
                              component("c5", "Device", "dev2");
    // Only dev1 maps to a symbol. dev2's Symbol is empty, dev3's is a number, dev4 has no Symbol
    // and dev5 has no attributes, which gives the single device map in the log. So c5, which goes
    // through dev2, draws nothing.
    const std::string project =
        R"({"devices":{"dev1":{"attributes":{"Symbol":"abc"}},"dev2":{"attributes":{"Symbol":""}},)"
        R"("dev3":{"attributes":{"Symbol":5}},"dev4":{"attributes":{}},"dev5":{}}})";
    // Three of these entries count as symbols: abc, sub/abc and the .bak name that c4 uses.
    // "SYMBOL/.esym" and the extensionless "SYMBOL/abc" are not counted.
    const std::string path = MakeZip("symbols.epro", {{"SHEET/1.esch", sheet},
                                                      {"SYMBOL/abc.esym", pin},
                                                      {"SYMBOL/sub/abc.esym", pin},
                                                      {"SYMBOL/bak.esym.bak", pin},
                                                      {"SYMBOL/.esym", pin},
                                                      {"SYMBOL/abc", pin},
                                                      {"project.json", project}});
    sch::SchDoc doc;
    const std::string log = Load(path, true, doc);
    EXPECT_NE(log.find(".epro opened: sheet=SHEET/1.esch, 3 symbols, 1 device maps"), std::string::npos) << log;
    EXPECT_EQ(doc.sheets.at(0).strokes.size(), 4u);  // c1, c2, c3 through dev1, c4 through the .bak name
    std::filesystem::remove(path);
}

TEST(EasyEdaProArchive, UnreadableProjectStillLoadsTheSheet) {
    // The component names its symbol directly, so it can be drawn without any device map from
    // project.json.
    const std::string sheet = "[\"COMPONENT\",\"c1\",\"x\",0,0,0,0]\n[\"ATTR\",\"a\",\"c1\",\"Symbol\",\"s\"]\n";
    const std::string pin = "[\"PIN\",\"p\",1,1,0,0,10,0]";
    // PROJECTMARK gives Damage a marker inside this project's raw bytes. The entry is added with
    // the stored flag set, so the marker appears verbatim in the file.
    const std::string good = R"({"devices":{"PROJECTMARK":{"attributes":{"Symbol":"s"}}}})";
    struct Case {
        const char* name;
        std::string project;
        bool damage;
    };
    const Case cases[] = {
        {"trailing comma", R"({"devices":{},})", false},
        {"root not an object", "[1]", false},
        {"damaged entry", good, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            MakeZip("project.epro", {{"SHEET/1.esch", sheet}, {"SYMBOL/s.esym", pin}, {"project.json", c.project, true}});
        if (c.damage) Damage(path, "PROJECTMARK");
        sch::SchDoc doc;
        const std::string log = Load(path, true, doc);
        EXPECT_NE(log.find("project.json present but unparseable (continuing)"), std::string::npos) << log;
        // The single stroke is the pin from SYMBOL/s.esym, reached through the sheet's own Symbol
        // attribute. This shows a bad project.json only costs the device maps.
        EXPECT_EQ(doc.sheets.at(0).strokes.size(), 1u);
        std::filesystem::remove(path);
    }
}

// A hand-made archive: one stored entry whose directory claims a size of about 4 GB.
std::string LyingZip(const std::string& name, uint32_t claimedSize) {
    // Writes little-endian values, as the ZIP format requires; u32 is built from two u16 halves.
    auto u16 = [](std::string& s, uint16_t v) { s += static_cast<char>(v & 0xFF), s += static_cast<char>(v >> 8); };
    auto u32 = [&](std::string& s, uint32_t v) { u16(s, v & 0xFFFF), u16(s, v >> 16); };
    const std::string data = "[]";
    const uint32_t crc = 0x6F3D4B8Au;  // anything: the size check comes first
    std::string local, central, end;
    // Local file header: signature, version needed 20, flags 0, method 0 (stored), time and date.
    // These are followed by the CRC, a compressed size of 2 for "[]", and the claimed uncompressed
    // size.
    u32(local, 0x04034b50), u16(local, 20), u16(local, 0), u16(local, 0), u16(local, 0), u16(local, 0);
    u32(local, crc), u32(local, static_cast<uint32_t>(data.size())), u32(local, claimedSize);
    u16(local, static_cast<uint16_t>(name.size())), u16(local, 0);
    local += name + data;
    // Central directory header with the same CRC and sizes. The extra field, comment, disk start
    // and internal attributes are all zero, then come the external attributes and a local header
    // offset of 0.
    u32(central, 0x02014b50), u16(central, 20), u16(central, 20), u16(central, 0), u16(central, 0), u16(central, 0),
        u16(central, 0);
    u32(central, crc), u32(central, static_cast<uint32_t>(data.size())), u32(central, claimedSize);
    u16(central, static_cast<uint16_t>(name.size())), u16(central, 0), u16(central, 0), u16(central, 0),
        u16(central, 0);
    u32(central, 0), u32(central, 0);
    central += name;
    // End of central directory: one entry on this disk and in total. The directory size follows,
    // then its offset, which is where the local part ends, then an empty comment.
    u32(end, 0x06054b50), u16(end, 0), u16(end, 0), u16(end, 1), u16(end, 1);
    u32(end, static_cast<uint32_t>(central.size())), u32(end, static_cast<uint32_t>(local.size())), u16(end, 0);
    return local + central + end;
}

// Loads the archive in a child under a time limit and, where no sanitizer reserves address space, a
// 1 GiB memory limit; the load's result must be the expected one.
void LoadBounded(const std::string& path, bool expectOk) {
    // Runs the load under a 60 limit and a 1 GiB limit (1 << 30 bytes). Inside, a result other
    // than the expected one ends the run with std::_Exit(1), which skips destructors and atexit
    // handlers.
    EXPECT_TRUE(readercheck::FinishesWithin(60, 1ull << 30, [&] {
        sch::SchDoc doc;
        if (sch::LoadEasyEdaProArchive(path, doc) != expectOk) std::_Exit(1);
    }));
}

TEST(EasyEdaProArchive, HostileInputsStayBounded) {
    // The TEXT record opens a million brackets that are never closed. The line is not valid JSON,
    // and the expected log shows it contributes no text.
    const std::string deepLine = "[\"TEXT\",\"t\",0,0,0,\"x\"," + std::string(1000000, '[') + "\n";
    // The component carries 1e30 in its sixth field. The expected "1 strokes, 1 texts" shows its
    // one pin from SYMBOL/s.esym is still drawn, alongside the "ok" text.
    const std::string hugeTurn = "[\"COMPONENT\",\"c\",\"x\",0,0,1e30,1]\n[\"ATTR\",\"a\",\"c\",\"Symbol\",\"s\"]\n";
    struct Case {
        const char* name;
        std::string bytes;  // the archive file, or empty to build it from entries
        std::vector<Entry> entries;
        const char* damage;  // marker of a stored entry to damage, or null
        bool ok;
        const char* log;
    };
    const Case cases[] = {
        {"not a zip", "this is no archive", {}, nullptr, false, "cannot open .epro as zip (err 19): "},
        {"entry claiming about 4 GB", LyingZip("SHEET/1.esch", 0xF0000000u), {}, nullptr, false,
         "no .esch schematic found in .epro"},
        {"corrupted stored sheet", "", {{"SHEET/1.esch", TextLine("CORRUPTME"), true}}, "CORRUPTME", false,
         "no .esch schematic found in .epro"},
        {"deep brackets and a huge turn", "",
         {{"SHEET/1.esch", deepLine + hugeTurn + TextLine("ok")}, {"SYMBOL/s.esym", "[\"PIN\",\"p\",1,1,0,0,10,0]"}},
         nullptr, true, "EasyEDA Pro load OK: 1 strokes, 1 texts"},
        {"deep project description", "",
         {{"SHEET/1.esch", TextLine("ok")}, {"project.json", std::string(1000000, '[')}}, nullptr, true,
         "project.json present but unparseable (continuing)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // When a case gives entries instead of raw bytes, MakeZip writes over this same temp name.
        std::string path = TempPath("hostile.epro");
        if (c.bytes.empty()) {
            path = MakeZip("hostile.epro", c.entries);
            if (c.damage) Damage(path, c.damage);
        } else {
            readercheck::WriteFile(path, c.bytes);
        }
        // The raw archives are tiny, under 160 bytes, even the one whose entry claims about 4 GB.
        // The load has to refuse that entry without the memory the claim asks for.
        if (!c.bytes.empty()) {
            EXPECT_LT(c.bytes.size(), 160u);
        }
        const std::string log = TempPath("hostile.log");
        // The log is read only after LoadBounded returns, so it holds what the bounded load wrote.
        flog_init(log);
        LoadBounded(path, c.ok);
        EXPECT_NE(ReadFile(log).find(c.log), std::string::npos) << ReadFile(log);
        std::filesystem::remove(log);
        std::filesystem::remove(path);
    }
}

// Symbol entries that together would hold 1.2 GiB: the archive still loads inside 1 GiB, reading
// only what fits its budget, which its small file sizes far below one of them; the log names the entry
// it stopped at.
TEST(EasyEdaProArchive, SymbolFilesAreCappedInTotal) {
    const std::string path = TempPath("symbols.epro");
    const std::string sheet = TextLine("ok");
    // Six entries of 200 MiB of spaces add up to 1.2 GiB of content. Runs of one byte compress to
    // a small archive.
    const std::string symbol(size_t{200} << 20, ' ');
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    // Passing 0 as the last argument means libzip does not free these buffers. They are read at
    // zip_close, so sheet and symbol must outlive that call, which they do.
    ASSERT_GE(zip_file_add(z, "SHEET/1.esch", zip_source_buffer(z, sheet.data(), sheet.size(), 0), 0), 0);
    for (int i = 0; i < 6; ++i) {
        const std::string name = "SYMBOL/s" + std::to_string(i) + ".esym";
        ASSERT_GE(zip_file_add(z, name.c_str(), zip_source_buffer(z, symbol.data(), symbol.size(), 0), 0), 0);
    }
    ASSERT_EQ(zip_close(z), 0);

    const std::string log = TempPath("symbols.log");
    flog_init(log);
    LoadBounded(path, true);
    // Entries are counted from 1 in the order they were added: the sheet is 1 and the six symbols
    // are 2 to 7. Stopping at entry 2 means not even the first 200 MiB symbol fit the budget once
    // the sheet was read.
    EXPECT_NE(ReadFile(log).find("decompressed is spent at entry 2 of 7 (SYMBOL/s0.esym), which is left out with "
                                 "every entry after it"),
              std::string::npos)
        << ReadFile(log);
    std::filesystem::remove(log);
    std::filesystem::remove(path);
}

// What the sheet should show, read with Python's zipfile and json: designators, names, net names
// and labels and free texts of the smallest-named sheet, a value "={Key}" taken from the component's
// attribute Key or else its device's; characters beyond ASCII included.
const char* kEproExpect = R"PY(
import sys, json, zipfile
z = zipfile.ZipFile(sys.argv[1])
sheet = min(n for n in z.namelist() if n.startswith('SHEET/') and n.endswith('.esch'))
recs = []
for line in z.read(sheet).decode('utf-8', 'replace').split('\n'):
    try: recs.append(json.loads(line.strip()))
    except Exception: pass
recs = [r for r in recs if isinstance(r, list) and r]
def s(r, i): return r[i] if len(r) > i and isinstance(r[i], str) else ''
attrs = {}
for r in recs:
    if r[0] == 'ATTR' and s(r, 2) and s(r, 3): attrs.setdefault(s(r, 2), {})[s(r, 3)] = s(r, 4)
try: devices = json.loads(z.read('project.json')).get('devices') or {}
except Exception: devices = {}
def ref(v): return v[2:-1] if len(v) > 3 and v.startswith('={') and v.endswith('}') else ''
def shown(v, a):
    if not ref(v): return v
    dev = (devices.get(a.get('Device')) or {}).get('attributes') or {}
    for t in (a.get(ref(v)), dev.get(ref(v))):
        if isinstance(t, str) and t and not ref(t): return t
    return ''
out = set()
for r in recs:
    if r[0] == 'COMPONENT':
        a = attrs.get(s(r, 1), {})
        if a.get('Global Net Name'): out.add(shown(a['Global Net Name'], a))
        else:
            for key in ('Designator', 'Name'):
                if a.get(key): out.add(shown(a[key], a))
    elif r[0] == 'TEXT' and s(r, 5): out.add(s(r, 5))
    elif r[0] == 'ATTR' and (s(r, 3) == 'NET' or (not s(r, 2) and s(r, 3) in ('Global Net Name', 'Net Name', 'netLabel'))):
        if s(r, 4): out.add(s(r, 4))
for t in sorted(out):
    t = ' '.join(t.split())
    if t and t.isprintable(): print(t)
)PY";

// Each sample is loaded with LoadEasyEdaProArchive and compared with the texts kEproExpect prints.
// The callback then checks that the document has exactly one sheet with strokes and that it became
// a single PDF page.
TEST(EasyEdaProArchive, RealSamplesConvert) {
    readercheck::CheckSamples("easyeda_pro", ".epro", sch::LoadEasyEdaProArchive, kEproExpect,
                              [](const std::string&, const sch::SchDoc& doc, int pages) {
                                  ASSERT_EQ(doc.sheets.size(), 1u);
                                  EXPECT_FALSE(doc.sheets[0].strokes.empty());
                                  EXPECT_EQ(pages, 1);
                              });
}

}  // namespace
