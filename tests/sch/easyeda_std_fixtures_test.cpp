// Every real EasyEDA standard sample converts to a PDF that qpdf accepts and whose text holds the
// designators, values, net flags and net labels that a separate Python reading of the file finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "reader_check.h"
#include "sch.h"

namespace fs = std::filesystem;

namespace {

// Prints, one per line, the texts of the first sheet that the viewer must show.
const char* kExpectScript = R"PY(
import json, sys
raw = open(sys.argv[1], 'rb').read().decode('utf-8-sig', errors='replace')
root = json.loads(raw)
sheets = root.get('schematics') or []
data = sheets[0]['dataStr'] if sheets and isinstance(sheets[0].get('dataStr'), dict) else root
found = []
for shape in data.get('shape', []):
    if not isinstance(shape, str):
        continue
    if shape.startswith('LIB~'):
        for child in shape.split('#@$')[1:]:
            f = child.split('~')
            if f[0] == 'T' and len(f) >= 13 and f[1] in ('P', 'N'):
                found.append(f[12])
    elif shape.startswith('F~'):
        parts = shape.split('^^')
        if len(parts) >= 3:
            found.append(parts[2].split('~')[0])
    elif shape.startswith('N~'):
        f = shape.split('~')
        if len(f) >= 6:
            found.append(f[5])
for text in found:
    text = ''.join(text.split())
    if text and text not in ('.', '?') and text.isprintable():
        print(text)
)PY";

// Strips every whitespace byte, so line breaks and word gaps that pdftotext adds cannot split an
// expected text. The script joins its own texts the same way. The cast to unsigned char keeps
// std::isspace defined for UTF-8 bytes of 0x80 and above.
std::string NoSpace(std::string s) {
    s.erase(std::remove_if(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); }), s.end());
    return s;
}

// For each .json sample: it loads as exactly one sheet with strokes, its PDF passes qpdf --check,
// and every line the script prints occurs in the space-stripped page text.
TEST(EasyEdaStdFixtures, EverySampleConverts) {
    const fs::path dir = fs::path(QUILLON_TEST_DATA) / "easyeda_std";
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    // Missing tools fail the test rather than skip it.
    ASSERT_TRUE(readercheck::HaveTool("qpdf") && readercheck::HaveTool("pdftotext") && readercheck::HaveTool("python3"))
        << "qpdf, pdftotext or python3 missing";

    const ScratchDir scratch("eestd_fixtures");
    const fs::path& tmp = scratch.path;
    const fs::path script = tmp / "expect.py";
    // The temporary stream is flushed and closed at the end of this statement, so the script is
    // complete before python3 reads it.
    std::ofstream(script) << kExpectScript;

    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        // Other files in the directory are neither loaded nor counted.
        if (entry.path().extension() != ".json") continue;
        ++files;
        SCOPED_TRACE(entry.path().string());
        sch::SchDoc doc;
        // An ASSERT here ends the whole test at the first failing sample, not just this iteration.
        ASSERT_TRUE(sch::LoadEasyEdaStd(readercheck::ReadFile(entry.path()), doc));
        ASSERT_EQ(doc.sheets.size(), 1u);
        EXPECT_FALSE(doc.sheets[0].strokes.empty());

        const fs::path pdf = tmp / (entry.path().stem().string() + ".pdf");
        ASSERT_TRUE(sch::EmitPDF(doc, pdf.string()));
        int status = 0;
        // 2>&1 puts qpdf's diagnostics into the text shown when the status is non-zero.
        const std::string check = readercheck::Run("qpdf --check '" + pdf.string() + "' 2>&1", status);
        EXPECT_EQ(status, 0) << check;
        // "-" sends the extracted text to standard output, which Run returns.
        const std::string pageText = NoSpace(readercheck::Run("pdftotext -raw '" + pdf.string() + "' -", status));
        ASSERT_EQ(status, 0);

        // Forces UTF-8 output from the script whatever the locale, so its bytes compare with the
        // UTF-8 page text.
        const std::string expected =
            readercheck::Run("PYTHONIOENCODING=utf-8 python3 '" + script.string() + "' '" + entry.path().string() + "'", status);
        ASSERT_EQ(status, 0);
        std::istringstream lines(expected);
        std::string want;
        int count = 0;
        // Each expected line is a plain substring search, so the order and placement of texts on
        // the page are not checked.
        while (std::getline(lines, want)) {
            ++count;
            EXPECT_NE(pageText.find(want), std::string::npos) << "missing text: " << want;
        }
        // Guards against a sample whose script output is empty and would otherwise pass trivially.
        EXPECT_GT(count, 0);
    }
    // Fails when the directory holds no .json sample at all.
    EXPECT_GT(files, 0);
}

}  // namespace
