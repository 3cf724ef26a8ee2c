// Every real sample converted through the dispatcher shows its characters as written: no UTF-8
// byte sequence of the source appears as Latin-1 characters in the PDF's text, and the samples
// known to hold texts beyond ASCII show them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "fpdf.h"
#include "reader_check.h"
#include "sch.h"

namespace {

namespace fs = std::filesystem;

// Characters beyond ASCII in UTF-8 text.
size_t CountBeyondAscii(const std::string& utf8) {
    return size_t(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0xC0; }));
}

TEST(UnicodeFixtures, NoSampleShowsUtf8BytesAsLatin1) {
    ASSERT_TRUE(readercheck::HaveTool("pdftotext")) << "pdftotext missing";
    const readercheck::EngineScope engine;
    // Texts drawn beyond ASCII: micro and ohm signs, degree Celsius, Chinese titles and notes.
    const std::pair<const char*, size_t> heavy[] = {
        {"eagle/SparkFun_RTK_Express.sch", 3},
        {"altium/ubac_1_ADC_ESP_ascii.schdoc", 10},
        {"easyeda_std/NanoElsH4.json", 50},
        {"easyeda_pro2/ProDoc_Small_size_safemrc_2026.epro2", 100},
        {"easyeda_pro2/ProPrj_esp32mpu6050_finish_improve_copy_2026-08-03.epro2", 5},
    };
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(QUILLON_TEST_DATA)) {
        if (!entry.is_regular_file() || !sch::IsSchematicFile(entry.path().string())) continue;
        const std::string name = fs::relative(entry.path(), QUILLON_TEST_DATA).string();
        SCOPED_TRACE(name);
        ++files;
        std::string pdf;
        ASSERT_TRUE(sch::LoadSchematicToTempPDF(entry.path().string(), pdf));
        const std::string text = readercheck::Capture("pdftotext -q -raw '" + pdf + "' -");
        EXPECT_FALSE(readercheck::HasMojibakePair(text));
        for (const auto& [file, least] : heavy) {
            if (name == file) {
                EXPECT_GE(CountBeyondAscii(text), least);
            }
        }
    }
    sch::CleanupSchematicTemp();
    EXPECT_GT(files, 10);
}

}  // namespace
