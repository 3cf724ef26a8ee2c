// Every real sample converts to pages that hold all their characters: pdftotext reads as many
// characters inside the page as on the whole plane around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "flog.h"
#include "fpdf.h"
#include "reader_check.h"
#include "sch.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Schematics(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && sch::IsSchematicFile(e.path().string())) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

size_t Characters(const std::string& text) {
    return readercheck::NoBlanks(text).size();
}

TEST(SamplePages, NoCharacterOffThePage) {
    if (!readercheck::HaveTool("pdftotext")) FAIL() << "pdftotext missing";
    const ScratchDir scratch("sample_pages_test");
    // The dispatcher writes its temporary PDF there, and its log lines go there too.
    const readercheck::ScopedEnv tmpdir("TMPDIR", scratch.path.string());
    flog_init(scratch.path / "test.log");
    readercheck::EngineScope engine;
    size_t files = 0, characters = 0;
    for (const fs::path& dir : {fs::path(QUILLON_TEST_DATA), fs::path("/usr/share/kicad/demos")}) {
        ASSERT_TRUE(fs::is_directory(dir)) << dir;
        for (const fs::path& file : Schematics(dir)) {
            SCOPED_TRACE(file.string());
            std::string pdf;
            ASSERT_TRUE(sch::LoadSchematicToTempPDF(file.string(), pdf));
            const std::string page = readercheck::Capture("pdftotext -q -raw '" + pdf + "' -");
            const std::string plane =
                readercheck::Capture("pdftotext -q -raw -x -100000 -y -100000 -W 300000 -H 300000 '" + pdf + "' -");
            EXPECT_EQ(Characters(page), Characters(plane));
            ++files;
            characters += Characters(plane);
        }
    }
    sch::CleanupSchematicTemp();
    flog_init("");
    EXPECT_GE(files, 50u);
    EXPECT_GT(characters, 50'000u);  // the pages were read at all
}

}  // namespace
