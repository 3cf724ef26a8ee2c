// Text folding shared by the EasyEDA readers, and the trace switch read once per process.
#include <gtest/gtest.h>

#include <cstdlib>

#include "sch.h"

namespace {

TEST(EasyEdaProText, FlattenTextFoldsBreaksAndTrailingSpaces) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\n\r\tb", "a b"},
        {"a\r\nb", "a b"},
        {"a \n b", "a  b"},
        {"  lead  run", "  lead  run"},
        {"\n \r\n  ", ""},
        {"end \t", "end"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(sch::FlattenText(in), out);
    }
}

TEST(EasyEdaProText, TraceSwitchIsReadOnce) {
    unsetenv("KVD_SCH_TRACE");
    const bool first = sch::TraceEnabled();
    setenv("KVD_SCH_TRACE", "", 1);
    EXPECT_EQ(sch::TraceEnabled(), first);
    EXPECT_FALSE(first);
    unsetenv("KVD_SCH_TRACE");
}

TEST(EasyEdaProText, EmptyTraceVariableTurnsTracingOn) {
    if (std::getenv("KVD_SCH_TRACE")) {  // the child below
        EXPECT_TRUE(sch::TraceEnabled());
        return;
    }
    // A fresh process sees the variable at its first check, whatever its value.
    const std::string cmd = "KVD_SCH_TRACE= '" + std::string(::testing::internal::GetArgvs()[0]) +
                            "' --gtest_filter=EasyEdaProText.EmptyTraceVariableTurnsTracingOn >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "child saw tracing off";
}

}  // namespace
