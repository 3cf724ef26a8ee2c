// The viewer binary run headless: one compound search from the start-up request, the hit count in the
// exchange file, exit 0, no window, nothing left behind.
#include "../link/link_testing.h"
#include "hostile_pdf.h"
#include "test_pdf.h"

#include <gtest/gtest.h>

namespace {

using namespace link_testing;
using namespace std::chrono_literals;

class LinkHeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Page 1: a designator with its value 50 points to the right; page 2: the same pair again.
        doc = WriteTestPdf("link_headless.pdf", {TextPage({}), TextPage({{100, 700, 12, "R17"}, {150, 700, 12, "10k"}}),
                                                 TextPage({{100, 500, 12, "R17"}, {130, 500, 12, "10k"}})});
    }
    void TearDown() override { fs::remove(doc); }

    // Runs the viewer with no display at all; a video driver that does not exist makes any attempt
    // to open a window fail visibly.
    int Run(std::vector<std::string> args) {
        args.insert(args.begin(), QUILLON_BINARY);
        pid_t pid = Start(args, dir, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=no_such_driver", "TMPDIR=" + dir.string()});
        return Wait(pid, 60s);
    }
    std::string Prefix() const { return (dir / "k.brd").string(); }

    const ScratchDir scratch{std::string("link_headless_") +
                             testing::UnitTest::GetInstance()->current_test_info()->name()};
    const fs::path dir = scratch.path;
    fs::path doc;
};

TEST_F(LinkHeadlessTest, SearchCountsFromTheStartupRequest) {
    const std::string pair = "!compsearch:" + Hex("R17") + ":" + Hex("10k");
    struct Case {
        const char* name;
        bool withDocument;
        std::string request;
        const char* expected;
    } cases[] = {
        {"pair found, first hit only", true, "!headless:" + pair, "!headlessHits:1"},
        {"radius too small", true, "!csradius:10!headless:" + pair, "!headlessHits:0"},
        {"text absent", true, "!headless:!compsearch:" + Hex("ZZZ"), "!headlessHits:0"},
        {"no document", false, "!headless:" + pair, "!headlessHits:0"},
        {"document loaded by the request", false, "!load:" + doc.string() + "\n!headless:" + pair, "!headlessHits:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "k.ddi");
        std::vector<std::string> args = {"-D", Prefix(), "-d", c.request};
        if (c.withDocument) args.insert(args.begin(), {"-i", doc.string()});
        EXPECT_EQ(Run(args), 0);
        EXPECT_EQ(ReadFile(dir / "k.ddi"), c.expected);
        std::string log = ReadFile(dir / "quillon.log");
        EXPECT_NE(log.find("Headless mode commenced"), std::string::npos);
        EXPECT_EQ(log.find("icon"), std::string::npos) << "a window was set up";
        if (!c.withDocument) {
            EXPECT_NE(log.find("hits for file \n"), std::string::npos);
        }
    }
}

TEST_F(LinkHeadlessTest, HostileFilesEndSoonAndSayWhichPageFailed) {
    // A billion one-glyph texts from 18 KB: the page's budget stops its text, the search says it did
    // not look there. A page tree holding its pages' dictionaries: both pages are read.
    struct Case {
        const char* name;
        std::string pdf;
        std::string query;
        const char* reply;
        std::vector<std::string> logged;
    } cases[] = {
        {"form bomb", hostile::FormBombPdf(1000, true), "x", "!headlessHits:0",
         {"the text of page 1 cannot be read: it asks for more", "page(s) 1 not searched"}},
        {"direct pages", hostile::DirectPagesPdf(), "SECONDPAGE", "!headlessHits:1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "hostile.pdf";
        WriteFile(file, c.pdf);
        fs::remove(dir / "k.ddi");
        EXPECT_EQ(Run({"-i", file.string(), "-D", Prefix(), "-d", "!headless:!compsearch:" + Hex(c.query)}), 0);
        EXPECT_EQ(ReadFile(dir / "k.ddi"), c.reply);
        const std::string log = ReadFile(dir / "quillon.log");
        for (const std::string& line : c.logged) EXPECT_NE(log.find(line), std::string::npos) << log;
    }
}

TEST_F(LinkHeadlessTest, StartupRequestWaitingInTheExchangeFile) {
    Send(Prefix(), "!headless:!compsearch:" + Hex("R17") + ":" + Hex("10k"));
    EXPECT_EQ(Run({"-i", doc.string(), "-D", Prefix()}), 0);
    EXPECT_EQ(ReadFile(dir / "k.ddi"), "!headlessHits:1");
    EXPECT_FALSE(fs::exists(dir / "k.ddo"));
}

// A reply file left by an earlier run (a companion that stopped before reading it) does not hold the
// count back: the count replaces it, the run says so in its log and has nothing left to wait for.
TEST_F(LinkHeadlessTest, StaleReplyFileIsReplacedByTheCount) {
    WriteFile(dir / "k.ddi", "!pdfwininfo=0 0 640 480\r\n");
    EXPECT_EQ(Run({"-i", doc.string(), "-D", Prefix(), "-d", "!headless:!compsearch:" + Hex("R17") + ":" + Hex("10k")}),
              0);
    EXPECT_EQ(ReadFile(dir / "k.ddi"), "!headlessHits:1");
    const std::string log = ReadFile(dir / "quillon.log");
    EXPECT_NE(log.find("a message left by an earlier run and never taken"), std::string::npos) << log;
    EXPECT_EQ(log.find("left undelivered"), std::string::npos) << log;
}

// A UTF-8 value beyond ASCII found by the headless compound search: in an Altium schematic whose
// values are written in UTF-8, and in an ordinary PDF whose text is in a single-byte encoding (where
// the query read byte by byte would look for "4.7\u00C2\u00B5F").
TEST_F(LinkHeadlessTest, Utf8ValuesAreFoundInConvertedAndOrdinaryPdfs) {
    const fs::path schematic = fs::path(QUILLON_TEST_DATA) / "altium" / "ubac_1_ADC_ESP_ascii.schdoc";
    ASSERT_TRUE(fs::exists(schematic));
    const std::string ordinary =
        WriteTestPdf("link_headless_units.pdf", {TextPage({{100, 700, 12, "C5"}, {130, 700, 12, "4.7\xB5" "F"}})});
    const struct {
        std::string file;
        std::string request;
    } cases[] = {
        {schematic.string(), "!compsearch:" + Hex("220\xCE\xA9")},
        {ordinary, "!compsearch:" + Hex("C5") + ":" + Hex("4.7\xC2\xB5" "F")},
        {ordinary, "!compsearch:" + Hex("4.7\xB5" "F")},  // not UTF-8: one Latin-1 character per byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        fs::remove(dir / "k.ddi");
        EXPECT_EQ(Run({"-i", c.file, "-D", Prefix(), "-d", "!headless:" + c.request}), 0);
        EXPECT_EQ(ReadFile(dir / "k.ddi"), "!headlessHits:1");
    }
    fs::remove(ordinary);
}

TEST_F(LinkHeadlessTest, SchematicTemporaryPdfIsRemoved) {
    const fs::path schematic = "/usr/share/kicad/demos/ecc83/ecc83-pp.kicad_sch";
    ASSERT_TRUE(fs::exists(schematic)) << "kicad-demos is not installed";
    EXPECT_EQ(Run({"-i", schematic.string(), "-D", Prefix(), "-d", "!headless:!compsearch:" + Hex("ECC83")}), 0);
    EXPECT_TRUE(ReadFile(dir / "k.ddi").starts_with("!headlessHits:"));
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_FALSE(entry.path().filename().string().starts_with("kvd_sch_")) << entry.path();
}

}  // namespace
