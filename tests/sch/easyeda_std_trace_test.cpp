// The EasyEDA standard reader's trace line, in its own executable because the trace switch is read
// once per process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sch.h"

namespace {

TEST(EasyEdaStdTrace, ComponentLineOnStandardError) {
    ASSERT_EQ(::setenv("KVD_SCH_TRACE", "", 1), 0);  // present, even empty, turns it on
    sch::SchDoc doc;
    testing::internal::CaptureStderr();
    const bool ok = sch::LoadEasyEdaStd(
        R"({"shape": ["LIB~100~200.25~~~90~gge7~~~yes#@$PL~0 0 1 1#@$T~P~0~0", "LIB~1~2~3~4~5~6~7~8"]})", doc);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ok);
    EXPECT_EQ(err, "[TRACE] LIB id=gge7 at(100.0,200.2) rot=90 mir=1 children=2\n");
}

}  // namespace
