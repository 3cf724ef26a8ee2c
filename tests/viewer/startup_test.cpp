// The command-line reader.
#include "viewer_fixture.h"

namespace {

// Each case runs process_parameters on an argument list and checks the three values it sets: a
// repeated -i keeps the last file, a trailing -i with no value leaves no file, and unknown options
// are passed over.
TEST(StartupTest, CommandLineOptions) {
    struct Case {
        std::vector<std::string> args;
        const char* pdf;     // null: absent
        const char* request; // null: absent
        // Never null; an absent prefix is expected as the empty path, compared through its native
        // string.
        const char* prefix;
    } cases[] = {
        {{"quillon"}, nullptr, nullptr, ""},
        {{"quillon", "-i", "a.pdf"}, "a.pdf", nullptr, ""},
        {{"quillon", "-i", "a.pdf", "-i", "b.pdf"}, "b.pdf", nullptr, ""},
        {{"quillon", "-i", "a.pdf", "-i"}, nullptr, nullptr, ""},
        {{"quillon", "-D", "/tmp/x.brd", "-d", "!quit:"}, nullptr, "!quit:", "/tmp/x.brd"},
        {{"quillon", "-D"}, nullptr, nullptr, ""},
        {{"quillon", "-d", "-i", "x"}, nullptr, "-i", ""},  // a value is never read as an option
        {{"quillon", "--help", "-x", "-I", "c.pdf"}, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Clearing the three outputs first stops a value left by the previous case from passing as
        // this one's.
        pdf_to_load = nullptr;
        ddiloadstr = nullptr;
        ddiprefix.clear();
        // argv points into these copies, which must outlive the call; data() gives the writable
        // char* the argv signature takes.
        std::vector<std::string> storage = c.args;
        std::vector<char*> argv;
        for (std::string& s : storage) argv.push_back(s.data());
        process_parameters(static_cast<int>(argv.size()), argv.data());
        EXPECT_STREQ(pdf_to_load, c.pdf);
        EXPECT_STREQ(ddiloadstr, c.request);
        EXPECT_EQ(ddiprefix.native(), c.prefix);
    }
}

}  // namespace
