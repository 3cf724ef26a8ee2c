// The EasyEDA standard reader's trace line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "reader_check.h"
#include "sch.h"

namespace {

TEST(EasyEdaStdTrace, ComponentLineOnStandardError) {
    // The switch is read once per process, so the traced load runs in a fresh copy of this program
    // with the variable set; present, even empty, turns it on.
    if (!std::getenv("KVD_SCH_TRACE")) {
        const std::string err = readercheck::TempPath("std_trace.txt");
        int status = 0;
        readercheck::Run("KVD_SCH_TRACE= '" + ::testing::internal::GetArgvs()[0] +
                             "' --gtest_filter=EasyEdaStdTrace.ComponentLineOnStandardError >/dev/null 2>'" + err +
                             "'",
                         status);
        const std::string trace = readercheck::ReadFile(err);
        std::filesystem::remove(err);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(trace, "[TRACE] LIB id=gge7 at(100.0,200.2) rot=90 mir=1 children=2\n");
        return;
    }
    sch::SchDoc doc;
    ASSERT_TRUE(sch::LoadEasyEdaStd(
        R"({"shape": ["LIB~100~200.25~~~90~gge7~~~yes#@$PL~0 0 1 1#@$T~P~0~0", "LIB~1~2~3~4~5~6~7~8"]})", doc));
}

}  // namespace
