// Real KiCad schematics (tests/data and the kicad-demos package) converted to PDF: qpdf
// accepts every file, and pdftotext finds each visible reference, value and label that an
// independent reading of the source (kicad_expect.py) lists, and none of the hidden references.
#include <gtest/gtest.h>


#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fpdf.h"
#include "reader_check.h"
#include "sch.h"

namespace {

namespace fs = std::filesystem;

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// In content order (-raw), since the default layout drops glyphs that overlap others. Text is
// compared without white space and control characters (pdftotext lays lines out its own way);
// UTF-8 beyond ASCII is compared as it is.
std::string Squeeze(const std::string& s) {
    std::string out;
    for (unsigned char c : s)
        if (c > 0x20 && c != 0x7F) out += static_cast<char>(c);
    return out;
}

std::vector<fs::path> FindKicadFiles(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return files;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec))
        if (e.is_regular_file() && e.path().extension() == ".kicad_sch") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

void CheckFile(const fs::path& src, const fs::path& outDir) {
    SCOPED_TRACE(src.string());
    sch::SchDoc doc;
    ASSERT_TRUE(sch::LoadKicadSch(src.string(), doc));
    const std::string pdf = (outDir / "out.pdf").string();
    ASSERT_TRUE(sch::EmitPDF(doc, pdf));
    EXPECT_EQ(std::system(("qpdf --check " + Quote(pdf) + " >/dev/null 2>&1").c_str()), 0);

    const std::string shown = Squeeze(readercheck::Capture("pdftotext -raw " + Quote(pdf) + " -"));
    std::istringstream expect(readercheck::Capture("python3 " + Quote(std::string(QUILLON_TEST_DIR) + "/sch/kicad_expect.py") +
                                      " " + Quote(src.string())));
    std::vector<std::string> visible, hidden;
    for (std::string line; std::getline(expect, line);) {
        if (line.size() < 3) continue;
        const std::string text = Squeeze(line.substr(2));
        if (!text.empty()) (line[0] == 'V' ? visible : hidden).push_back(text);
    }
    for (const std::string& v : visible) EXPECT_NE(shown.find(v), std::string::npos) << "missing: " << v;
    // Hidden texts that also show elsewhere, or are short enough to occur by chance, say nothing.
    for (const std::string& h : hidden) {
        if (h.size() < 5) continue;
        const bool alsoVisible =
            std::any_of(visible.begin(), visible.end(), [&](const std::string& v) { return v.find(h) != v.npos; });
        if (!alsoVisible) {
            EXPECT_EQ(shown.find(h), std::string::npos) << "hidden but drawn: " << h;
        }
    }
}

class KicadFiles : public testing::Test {
protected:
    static void SetUpTestSuite() { FPDF_InitLibrary(); }
    ScratchDir dir{"kicad_files_test"};
    void CheckAll(const fs::path& folder) {
        const std::vector<fs::path> files = FindKicadFiles(folder);
        if (files.empty()) FAIL() << "no KiCad files under " << folder;
        for (const fs::path& f : files) CheckFile(f, dir.path);
    }
};

TEST_F(KicadFiles, SharedFixtures) { CheckAll(fs::path(QUILLON_TEST_DATA) / "kicad"); }

TEST_F(KicadFiles, KicadDemos) { CheckAll("/usr/share/kicad/demos"); }

}  // namespace
