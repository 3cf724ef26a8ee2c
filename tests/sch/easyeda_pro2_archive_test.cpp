// EasyEDA Pro 2 archives: entry choice and sound reads over archives built here with libzip, and
// every sample project converted to a PDF whose text an independent reader of the stream expects.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "flog.h"
#include "reader_check.h"
#include "sch.h"

namespace {

using readercheck::ReadFile;
using readercheck::TempPath;
using readercheck::WriteFile;

using Entry = readercheck::ZipEntry;

// Stores v little-endian over bytes at to at+3; for example 0x01020304 becomes 04 03 02 01. The
// string must already reach at+4, since operator[] does not grow it.
void PutLe32(std::string& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Makes the archive's local and central headers of the entry called name declare size bytes,
// compressed and uncompressed.
void DeclareSize(const std::string& path, const std::string& name, uint32_t size) {
    // Reads the whole archive, edits it in memory and writes it back. Every "PK" is tried, so a
    // signature-like run inside entry data also counts when the right name follows it. The search
    // resumes one byte past each hit.
    std::string bytes = ReadFile(path);
    for (size_t at = 0; (at = bytes.find("PK", at)) != std::string::npos; ++at) {
        const bool local = bytes.compare(at, 4, "PK\x03\x04") == 0;
        const bool central = bytes.compare(at, 4, "PK\x01\x02") == 0;
        if (!local && !central) continue;
        // The name follows the fixed part of each header: 30 bytes in a local header and 46 in a
        // central one.
        const size_t nameAt = at + (local ? 30 : 46);
        if (bytes.compare(nameAt, name.size(), name) != 0) continue;
        // The compressed size sits at offset 18 of a local header and 20 of a central one; the
        // uncompressed size sits four bytes later. Both get the same value.
        PutLe32(bytes, at + (local ? 18 : 20), size);
        PutLe32(bytes, at + (local ? 22 : 24), size);
    }
    WriteFile(path, bytes);
}

// A minimal project stream: a DOCHEAD opening an SCH_PAGE, then one TEXT record showing label. The
// label is pasted into JSON unescaped, so it must hold no quote or backslash.
std::string Page(const std::string& label) {
    return "{\"type\":\"DOCHEAD\"}||{\"docType\":\"SCH_PAGE\",\"uuid\":\"p\"}|\n"
           "{\"type\":\"TEXT\",\"id\":\"t\"}||{\"x\":0,\"y\":0,\"value\":\"" +
           label + "\"}|\n";
}

struct LoadResult {
    bool ok;
    sch::SchDoc doc;
    std::string log;
};

// Sends the log to a temp file for this one load, then reads it back. It then resets the log with
// flog_init("") and deletes the file, so later tests do not write into it.
LoadResult Load(const std::string& path) {
    const std::string logPath = TempPath("pro2.log");
    flog_init(logPath);
    LoadResult r;
    r.ok = sch::LoadEasyEdaPro2Archive(path, r.doc);
    r.log = ReadFile(logPath);
    flog_init("");
    std::filesystem::remove(logPath);
    return r;
}

// Gives "" when the load produced no sheet or no text, so cases without a page can still be
// compared.
std::string FirstText(const sch::SchDoc& doc) {
    return doc.sheets.empty() || doc.sheets[0].texts.empty() ? "" : doc.sheets[0].texts[0].text;
}

TEST(EasyEdaPro2Archive, EntryChoice) {
    const std::string sound = "SOUND";
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        const char* corrupt;  // stored text to damage, or null
        const char* loaded;   // the text of the page read, or null when the load fails
        const char* logged;
    };
    // An entry with a true third field belongs to a case with a corrupt text; overwriting that
    // text in place must make that entry's read fail. Case two relies on case-blind matching of
    // ASCII only: \xC5 and \xE5 do not fold to e, so only z.ePrU qualifies. Case four shows that
    // an empty first match stops the search instead of moving on to b.epru.
    const Case cases[] = {
        {"the first name ending in .epru whatever its case",
         {{"a.txt", Page("A")}, {"dir/b.EPRU", Page("B")}, {"c.epru", Page("C")}}, nullptr, "B",
         "stream=dir/b.EPRU ("},
        {"bytes above 0x7F are not letters",
         {{"x.\xC5PRU", Page("X")}, {"y.\xE5pru", Page("Y")}, {"z.ePrU", Page("Z")}}, nullptr, "Z", "stream=z.ePrU"},
        {"no .epru entry", {{"a.epru2", Page("A")}, {"epru", Page("B")}}, nullptr, nullptr,
         "no .epru stream found in .epro2"},
        {"an empty first .epru ends the search", {{"a.epru", ""}, {"b.epru", Page("B")}}, nullptr, nullptr,
         "no .epru stream found in .epro2"},
        {"a corrupted stored entry is a failed read",
         {{"a.epru", Page("CORRUPTED"), true}, {"b.epru", Page("B")}}, "CORRUPTED", "B", "stream=b.epru"},
        {"no entry reads whole", {{"a.epru", Page("CORRUPTED"), true}}, "CORRUPTED", nullptr,
         "no .epru stream found in .epro2"},
        {"a stream without pages", {{"a.epru", "nothing\n"}}, nullptr, nullptr, "empty/unparseable .epru"},
    };
    // All cases share one temp path; each is written fresh and removed at the end.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = TempPath("case.epro2");
        readercheck::WriteZip(path, c.entries);
        // The replacement has the same length as the text, so the archive's offsets stay put and
        // only the entry's data differs.
        if (c.corrupt) readercheck::ReplaceInFile(path, c.corrupt, std::string(std::strlen(c.corrupt), 'X'));
        const LoadResult r = Load(path);
        // Success must match exactly the cases that name a loaded text.
        EXPECT_EQ(r.ok, c.loaded != nullptr);
        if (c.loaded) {
            EXPECT_EQ(FirstText(r.doc), c.loaded);
            EXPECT_EQ(r.doc.source, path);
            EXPECT_EQ(r.doc.format, "easyeda_pro2");
        }
        // Checked for failures too, since each failure has its own message.
        EXPECT_NE(r.log.find(c.logged), std::string::npos) << r.log;
        std::filesystem::remove(path);
    }
}

// Each declared size differs from the real length of the entry, whether below, above or past the
// reader's size limit. Every case must fail as if no stream were found.
TEST(EasyEdaPro2Archive, DeclaredSizesAreChecked) {
    const std::string path = TempPath("size.epro2");
    const std::string stream = Page("LIES");
    struct Case {
        const char* what;
        uint32_t declared;
    };
    const Case cases[] = {
        {"shorter than the data", static_cast<uint32_t>(stream.size() - 5)},
        {"longer than the data", static_cast<uint32_t>(stream.size() + 100)},
        {"beyond the size limit", 0x7FFFFFF0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The archive is rebuilt every case because DeclareSize rewrote the previous one in place.
        readercheck::WriteZip(path, {{"a.epru", stream, true}});
        DeclareSize(path, "a.epru", c.declared);
        const LoadResult r = Load(path);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.log.find("no .epru stream found in .epro2"), std::string::npos) << r.log;
    }
    std::filesystem::remove(path);
}

TEST(EasyEdaPro2Archive, NotAZip) {
    const std::string path = TempPath("text.epro2");
    WriteFile(path, "plain text, not an archive");
    const LoadResult r = Load(path);
    EXPECT_FALSE(r.ok);
    // The message carries libzip's error number and the path as given.
    EXPECT_NE(r.log.find("cannot open .epro2 as zip (err 19): " + path), std::string::npos) << r.log;
    // A failed open leaves the document's source unset.
    EXPECT_EQ(r.doc.source, "");
    std::filesystem::remove(path);
}

// An independent reading of the stream: the page count, then every printable designator,
// value, net name, net label, visible pin name and symbol text that the pages show; a value "={Key}" is the
// component's attribute Key or else its device's.
const char* const kExpectScript = R"PY(
import json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
name = next(n for n in z.namelist() if n.lower().endswith('.epru'))
docs, cur = [], None
for raw in z.read(name).decode('utf-8', 'replace').split('\n'):
    line = raw[:-1] if raw.endswith('\r') else raw
    line = line[:-1] if line.endswith('|') else line
    if '||' not in line: continue
    head, body = line.split('||', 1)
    try: head = json.loads(head)
    except ValueError: continue
    try: body = json.loads(body)
    except ValueError: body = None
    if not isinstance(head, dict) or not isinstance(head.get('type'), str): continue
    if head['type'] == 'DOCHEAD':
        cur = {'type': body.get('docType'), 'uuid': body.get('uuid'), 'recs': []}
        docs.append(cur)
    elif cur is not None:
        cur['recs'].append((head['type'], head.get('id'), body))
symbols = {d['uuid']: d for d in docs if d['type'] == 'SYMBOL'}
dev2sym, devattrs = {}, {}
for d in docs:
    if d['type'] != 'DEVICE': continue
    meta = [b for t, i, b in d['recs'] if t == 'META']
    if meta and isinstance(meta[0], dict):
        devattrs[d['uuid']] = meta[0].get('attributes') or {}
        s = devattrs[d['uuid']].get('Symbol')
        if isinstance(s, str) and s: dev2sym[d['uuid']] = s
def ref(v): return v[2:-1] if isinstance(v, str) and len(v) > 3 and v.startswith('={') and v.endswith('}') else ''
def shown(v, a):
    if not ref(v): return v
    for t in ((a.get(ref(v)) or {}).get('value'), devattrs.get((a.get('Device') or {}).get('value'), {}).get(ref(v))):
        if isinstance(t, str) and t and not ref(t): return t
    return ''

pages = [d for d in docs if d['type'] == 'SCH_PAGE']
print('PAGES', len(pages))
want = set()
for page in pages:
    attrs = {}
    for t, i, b in page['recs']:
        if t == 'ATTR' and isinstance(b, dict):
            attrs.setdefault(b.get('parentId') or '', {})[b.get('key')] = b
            if b.get('key') == 'NET' and b.get('x') is not None: want.add(b.get('value'))
    for t, i, b in page['recs']:
        if t != 'COMPONENT' or not isinstance(b, dict): continue
        a = attrs.get(i, {})
        v = lambda k: (a.get(k) or {}).get('value')
        if v('Global Net Name'): want.add(shown(v('Global Net Name'), a))
        else: want.update([shown(v('Designator'), a), shown(v('Name'), a)])
        sym = v('Symbol') or ''
        if sym not in symbols: sym = dev2sym.get(v('Device'), sym)
        part = b.get('partId') or ''
        for st, si, sb in symbols.get(sym, {'recs': []})['recs']:
            if st == 'ATTR' and isinstance(sb, dict) and sb.get('key') == 'Pin Name' and sb.get('valueVisible') is True \
                    and (not part or not sb.get('partId') or sb.get('partId') == part):
                want.add(sb.get('value'))
            # the symbol's own texts, such as the Chinese titles of a title block
            if st == 'TEXT' and isinstance(sb, dict) and (not part or not sb.get('partId') or sb.get('partId') == part):
                want.add(sb.get('value'))
for w in sorted(x for x in want if isinstance(x, str) and x and x != '~'):
    if w.isprintable(): print(w)
)PY";

// Each .epro2 sample gets two independent readings: the Python script lists what the pages should
// show, and the loader plus PDF conversion shows what they do.
TEST(EasyEdaPro2Archive, SampleProjectsConvert) {
    const std::filesystem::path dir = std::string(QUILLON_TEST_DATA) + "/easyeda_pro2";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    // Fails outright instead of skipping when a tool is absent.
    ASSERT_TRUE(readercheck::HaveTool("qpdf") && readercheck::HaveTool("pdftotext") && readercheck::HaveTool("python3"))
        << "qpdf, pdftotext or python3 missing";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".epro2") continue;
        ++files;
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        const std::vector<std::string> expected = readercheck::PythonLines(kExpectScript, path);
        ASSERT_FALSE(expected.empty());
        // rfind at position 0 acts as a prefix test: the first line must be "PAGES n".
        ASSERT_EQ(expected[0].rfind("PAGES ", 0), 0u);

        sch::SchDoc doc;
        ASSERT_TRUE(sch::LoadEasyEdaPro2Archive(path, doc));
        int pages = 0;
        const std::string text = readercheck::ConvertAndRead(doc, pages);
        // Skips the six characters of "PAGES "; "PAGES 4" gives 4.
        EXPECT_EQ(pages, std::atoi(expected[0].c_str() + 6));
        // More than ten lines means the page count plus at least ten names, so a script that finds
        // next to nothing cannot pass.
        EXPECT_GT(expected.size(), 10u);
        // Each expected name, with blanks removed by NoBlanks, must occur somewhere in the
        // converted text; order and position are not checked.
        for (size_t i = 1; i < expected.size(); ++i)
            EXPECT_NE(text.find(readercheck::NoBlanks(expected[i])), std::string::npos) << expected[i];
    }
    // Ensures that at least one sample ran, so an empty directory cannot pass.
    EXPECT_GT(files, 0);
}

}  // namespace
