// Real Altium documents (two compound files, two ASCII): each converts to a PDF that qpdf accepts,
// and the texts drawn match those that an independent reader of the records (a Python script over
// python3-olefile) expects, in the model and in pdftotext's reading of the PDF.
#include <gtest/gtest.h>

#include <filesystem>

#include "reader_check.h"
#include "sch.h"

namespace {

namespace fs = std::filesystem;

// Prints one line per text the document should show: "<RECORD>\t<text as hex>", in record order.
// The same rules as the reader: visibility by part and display mode, hidden pins and name bits,
// "~" and "*" skipped, indirect parameters, sheet texts naming a parameter the sheet holds (any other
// text as written), text-frame line breaks, %UTF8% twins, Latin-1 otherwise, backslashes folded;
// nothing that implementation records (kinds 44 to 48) own, directly or through one another.
const char* kExpectScript = R"PY(
import re, struct, sys
try:
    import olefile
except ImportError:  # a Python without Debian's modules first on the path
    import os
    os.execv('/usr/bin/python3', ['/usr/bin/python3'] + sys.argv)

def parse(body):
    rec = {}
    for f in body.split(b'|'):
        if b'=' not in f:
            continue
        k, v = f.split(b'=', 1)
        rec[k.upper()] = v.rstrip(b'\r\n\x00')
    return rec if b'RECORD' in rec else None

def records(path):
    data = open(path, 'rb').read()
    out = []
    if len(data) >= 512 and data[:8] == b'\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1':
        ole = olefile.OleFileIO(path)
        for name in ('FileHeader', 'Additional'):
            if not ole.exists(name):
                continue
            s = ole.openstream(name).read()
            off = 0
            while off + 4 <= len(s):
                h = struct.unpack_from('<I', s, off)[0]
                n, t = h & 0xFFFFFF, h >> 24
                off += 4
                if off + n > len(s):
                    break
                body = s[off:off + n]
                off += n
                if t == 0 and n > 0:
                    r = parse(body[:-1] if body.endswith(b'\x00') else body)
                    if r is not None:
                        out.append(r)
    else:
        for line in re.split(rb'[\r\n]+', data):
            if b'RECORD=' in line:
                r = parse(line)
                if r is not None:
                    out.append(r)
    return out

def gint(r, k, d):
    v = r.get(k)
    if not v:
        return d
    m = re.match(rb'[ \t\n\v\f\r]*([+-]?[0-9]+)', v)
    return max(-2**31, min(2**31 - 1, int(m.group(1)))) if m else 0

def gbool(r, k, d):
    v = r.get(k)
    return d if not v else v[:1] in (b'T', b't', b'1', b'Y', b'y')

def unescape(v):
    return re.sub(rb'\\(\\?)', lambda m: m.group(1), v)

def gtext(r, k):
    if r.get(b'%UTF8%' + k):
        return unescape(r[b'%UTF8%' + k])
    if r.get(k):
        return unescape(r[k]).decode('latin-1').encode('utf-8')
    return b''

recs = records(sys.argv[1])
comps = {}
sheet_params = {}
for i, r in enumerate(recs):
    if gint(r, b'RECORD', -1) == 1:
        comps[i] = [max(1, gint(r, b'CURRENTPARTID', 1)), gint(r, b'DISPLAYMODE', 0), {}]
for r in recs:
    owner = comps.get(gint(r, b'OWNERINDEX', -1))
    params = owner[2] if owner else sheet_params if gint(r, b'OWNERINDEX', -1) < 0 else None
    if gint(r, b'RECORD', -1) == 41 and params is not None:
        name, text = gtext(r, b'NAME').upper(), gtext(r, b'TEXT')
        if name and (text or params is sheet_params):
            params[name] = text

def under_implementation(r):
    seen = set()
    while True:
        o = gint(r, b'OWNERINDEX', -1)
        if o < 0 or o >= len(recs) or o in seen:
            return False
        if 44 <= gint(recs[o], b'RECORD', -1) <= 48:
            return True
        seen.add(o)
        r = recs[o]

def visible(r):
    if gbool(r, b'ISHIDDEN', False) or under_implementation(r):
        return False
    owner = comps.get(gint(r, b'OWNERINDEX', -1))
    if not owner:
        return True
    part = gint(r, b'OWNERPARTID', -1)
    if part > 0 and part != owner[0]:
        return False
    return gint(r, b'OWNERPARTDISPLAYMODE', 0) == owner[1]

for r in recs:
    kind = gint(r, b'RECORD', -1)
    if not visible(r):
        continue
    texts = []
    if kind == 2:
        c = gint(r, b'PINCONGLOMERATE', 0)
        if not c & 4:
            for bit, key in ((8, b'NAME'), (16, b'DESIGNATOR')):
                t = gtext(r, key)
                if c & bit and t and t != b'~':
                    texts.append(t)
    elif kind == 17:
        texts.append(gtext(r, b'TEXT'))
    elif kind == 18:
        texts.append(gtext(r, b'NAME'))
    elif kind in (4, 28):
        t = gtext(r, b'TEXT')
        if t[1:].upper() in sheet_params and t[:1] == b'=' and gint(r, b'OWNERINDEX', -1) not in comps:
            t = sheet_params[t[1:].upper()]
            if t == b'*':
                t = b''
        texts.append(t.replace(b'~1', b'\n') if kind == 28 else t)
    elif kind in (25, 34):
        texts.append(gtext(r, b'TEXT'))
    elif kind == 41:
        t = gtext(r, b'TEXT')
        if t == b'*':
            t = b''
        elif len(t) > 1 and t[:1] == b'=':
            owner = comps.get(gint(r, b'OWNERINDEX', -1))
            t = owner[2].get(t[1:].upper(), b'') if owner else b''
        texts.append(t)
    for t in texts:
        if t:
            print('%d\t%s' % (kind, t.hex()))
)PY";

std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// No control characters: UTF-8 beyond ASCII counts as printable.
bool Printable(const std::string& s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

class AltiumFixtures : public ::testing::TestWithParam<const char*> {};

TEST_P(AltiumFixtures, ConvertsWithTheExpectedTexts) {
    const fs::path path = fs::path(QUILLON_TEST_DATA) / "altium" / GetParam();
    ASSERT_TRUE(fs::exists(path)) << path;
    ASSERT_TRUE(readercheck::HaveTool("qpdf") && readercheck::HaveTool("pdftotext")) << "qpdf or pdftotext missing";

    sch::SchDoc doc;
    ASSERT_TRUE(sch::LoadAltiumSch(path.string(), doc));
    ASSERT_EQ(doc.sheets.size(), 1u);
    EXPECT_EQ(doc.format, "altium");
    const sch::Sheet& sheet = doc.sheets[0];
    EXPECT_FALSE(sheet.strokes.empty());

    // The model's texts, in record order, are exactly those the independent reader lists.
    std::vector<std::pair<int, std::string>> expected;
    for (const std::string& line : readercheck::PythonLines(kExpectScript, path.string())) {
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        expected.push_back({std::stoi(line.substr(0, tab)), FromHex(line.substr(tab + 1))});
    }
    ASSERT_FALSE(expected.empty());
    std::vector<std::string> want, got;
    for (const auto& e : expected) want.push_back(e.second);
    for (const sch::TextItem& t : sheet.texts) got.push_back(t.text);
    EXPECT_EQ(got, want);

    // The PDF: designators, parameter values, net labels, power-port and port names and visible pin
    // names appear in its text, characters beyond ASCII included.
    int pages = 0;
    const std::string pdfText = readercheck::ConvertAndRead(doc, pages);
    EXPECT_EQ(pages, 1);
    size_t checked = 0;
    for (const auto& [kind, text] : expected) {
        if (kind == 4 || kind == 28 || !Printable(text)) continue;
        const std::string needle = readercheck::NoBlanks(text);
        if (needle.empty()) continue;
        ++checked;
        EXPECT_NE(pdfText.find(needle), std::string::npos) << "record " << kind << ": " << text;
    }
    EXPECT_GT(checked, 10u);
}

INSTANTIATE_TEST_SUITE_P(All, AltiumFixtures,
                         ::testing::Values("MindPX_imu.SchDoc", "LimeSDR-USB_1v4_10_FPGA_misc.SchDoc",
                                           "LimeSDR-USB_1v4_ASCII_04_LMS7002M_Misc.SchDoc",
                                           "ubac_1_ADC_ESP_ascii.schdoc"));

}  // namespace
