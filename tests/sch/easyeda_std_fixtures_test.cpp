// Every real EasyEDA standard sample converts to a PDF that qpdf accepts and whose text holds the
// designators, values, net flags and net labels that a separate Python reading of the file finds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sch.h"

namespace fs = std::filesystem;

namespace {

// Prints, one per line, the ASCII texts of the first sheet that the viewer must show.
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
    if text and text not in ('.', '?') and all(32 < ord(c) < 127 for c in text):
        print(text)
)PY";

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs a shell command; returns its exit status and standard output.
int Shell(const std::string& cmd, std::string& out) {
    out.clear();
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) return -1;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    return ::pclose(pipe);
}

std::string NoSpace(std::string s) {
    s.erase(std::remove_if(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); }), s.end());
    return s;
}

TEST(EasyEdaStdFixtures, EverySampleConverts) {
    const fs::path dir = fs::path(QUILLON_SHARED_FIXTURES) / "easyeda_std";
    if (!fs::is_directory(dir)) GTEST_SKIP() << "no samples at " << dir;
    std::string out;
    if (Shell("command -v qpdf pdftotext python3 >/dev/null 2>&1", out) != 0) GTEST_SKIP() << "tools missing";

    const fs::path tmp = fs::temp_directory_path() / ("eestd_fixtures_" + std::to_string(::getpid()));
    fs::create_directories(tmp);
    const fs::path script = tmp / "expect.py";
    std::ofstream(script) << kExpectScript;

    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".json") continue;
        ++files;
        SCOPED_TRACE(entry.path().string());
        sch::SchDoc doc;
        ASSERT_TRUE(sch::LoadEasyEdaStd(Slurp(entry.path()), doc));
        ASSERT_EQ(doc.sheets.size(), 1u);
        EXPECT_FALSE(doc.sheets[0].strokes.empty());

        const fs::path pdf = tmp / (entry.path().stem().string() + ".pdf");
        ASSERT_TRUE(sch::EmitPDF(doc, pdf.string()));
        EXPECT_EQ(Shell("qpdf --check '" + pdf.string() + "' 2>&1", out), 0) << out;
        ASSERT_EQ(Shell("pdftotext -raw '" + pdf.string() + "' -", out), 0);
        const std::string pageText = NoSpace(out);

        std::string expected;
        ASSERT_EQ(Shell("python3 '" + script.string() + "' '" + entry.path().string() + "'", expected), 0);
        std::istringstream lines(expected);
        std::string want;
        int count = 0;
        while (std::getline(lines, want)) {
            ++count;
            EXPECT_NE(pageText.find(want), std::string::npos) << "missing text: " << want;
        }
        EXPECT_GT(count, 0);
    }
    EXPECT_GT(files, 0);
    fs::remove_all(tmp);
}

}  // namespace
