// Import dispatcher: the extension table, the one-temporary-file policy, the temporary directory
// fallback, failures that keep the previous file, and the log lines they leave.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "flog.h"
#include "fpdf.h"
#include "heap_accounting.h"
#include "reader_check.h"
#include "sch.h"

namespace {

namespace fs = std::filesystem;

TEST(DispatchTable, ExtensionTable) {
    struct Case {
        const char* path;
        bool schematic;
    };
    const Case cases[] = {
        {"Board.SCH", true},      {"top.SchDoc", true},    {"proj.JSON", true},   {"a/b c/x.kicad_sch", true},
        {"p.epro", true},         {"p.EPRO2", true},       {"x.pdf", false},      {"noext", false},
        {".sch", false},          {"dir/.sch", false},     {"name.", false},      {"dir.sch/file", false},
        {"x.sch.bak", false},     {"x.kicad_sch~", false}, {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(sch::IsSchematicFile(c.path), c.schematic) << c.path;
}

class Dispatch : public testing::Test {
protected:
    static void SetUpTestSuite() { FPDF_InitLibrary(); }
    ScratchDir scratch{"dispatch_test"};
    fs::path root = scratch.path;
    fs::path tmp = root / "tmp";
    readercheck::ScopedEnv tmpdir{"TMPDIR", tmp.string()};
    fs::path savedCwd = fs::current_path();

    void SetUp() override {
        fs::create_directories(tmp);
        flog_init(root / "test.log");
    }
    void TearDown() override {
        sch::CleanupSchematicTemp();
        fs::current_path(savedCwd);
        flog_init("");
    }
    std::string Source(const std::string& name, const std::string& text) const {
        const fs::path p = root / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    std::string Good() const { return Source("good.kicad_sch", "(kicad_sch (wire (pts (xy 0 0) (xy 10 10))))"); }
    static std::vector<fs::path> TempPdfs(const fs::path& dir) {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind("kvd_sch_", 0) == 0) out.push_back(e.path());
        return out;
    }
    std::string Log() const { return ReadFile(root / "test.log"); }
};

TEST_F(Dispatch, OneTemporaryFileAtATime) {
    std::string first, second;
    ASSERT_TRUE(sch::LoadSchematicToTempPDF(Good(), first));
    ASSERT_TRUE(sch::LoadSchematicToTempPDF(Good(), second));
    EXPECT_NE(first, second);
    EXPECT_FALSE(fs::exists(first));
    const auto files = TempPdfs(tmp);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], fs::path(second));
    const std::string name = files[0].filename().string();
    EXPECT_EQ(name.size(), 28u);  // kvd_sch_ + 16 hex digits + .pdf
    EXPECT_EQ(fs::status(second).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_GT(fs::file_size(second), 100u);

    sch::CleanupSchematicTemp();
    EXPECT_TRUE(TempPdfs(tmp).empty());
    sch::CleanupSchematicTemp();  // a second time does nothing
    EXPECT_TRUE(TempPdfs(tmp).empty());
}

TEST_F(Dispatch, FailuresKeepThePreviousFile) {
    std::string out;
    ASSERT_TRUE(sch::LoadSchematicToTempPDF(Good(), out));
    const std::string kept = out;
    // Archives that open but hold nothing to draw: the reason is why the reader gave up, not the
    // notes it logged on the way (".epro2 opened: ...", "project.json present but unparseable").
    const std::string badStream = (root / "bad_stream.epro2").string();
    readercheck::WriteZip(badStream, {{"a.epru", "garbage\nmore"}});
    const std::string badSheet = (root / "bad_sheet.epro").string();
    readercheck::WriteZip(badSheet, {{"SHEET/a.esch", "garbage"}, {"project.json", "{bad"}});
    struct Case {
        const char* name;
        std::string path;
        const char* logLine;
        const char* reason;  // the reader's own first words where it has them
    };
    const Case cases[] = {
        {"reader fails", Source("broken.kicad_sch", "(kicad_sch (wire"), "schematic: load failed for ",
         "KiCad parse failed: "},
        {"not kicad", Source("other.kicad_sch", "(kicad_pcb)"), "not a kicad_sch (root=kicad_pcb)",
         "not a kicad_sch (root=kicad_pcb)"},
        {"directory", (root / "dir.kicad_sch").string(), "KiCad parse failed: cannot open file",
         "KiCad parse failed: cannot open file"},
        {"unsupported", Source("x.txt", "(kicad_sch)"), "schematic: unsupported extension '.txt'",
         "unsupported extension '.txt'"},
        {"no extension", Source("noext", ""), "schematic: unsupported extension ''", "unsupported extension ''"},
        {"json missing", (root / "missing.json").string(), "schematic: cannot open file: ", "cannot open file"},
        {"epro2 stream unparseable", badStream, ".epro2 opened: stream=a.epru",
         "EasyEDA Pro2: empty/unparseable .epru"},
        {"epro sheet unparseable", badSheet, "project.json present but unparseable",
         "EasyEDA Pro: empty/unparseable schematic"},
    };
    fs::create_directories(root / "dir.kicad_sch");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reason;
        EXPECT_FALSE(sch::LoadSchematicToTempPDF(c.path, out, &reason));
        EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
        EXPECT_EQ(out, kept);
        EXPECT_NE(Log().find(c.logLine), std::string::npos) << Log();
        const auto files = TempPdfs(tmp);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0], fs::path(kept));
    }

    // A temporary directory where nothing can be created: the writer fails, the previous file stays.
    setenv("TMPDIR", "/proc", 1);
    std::string reason;
    EXPECT_FALSE(sch::LoadSchematicToTempPDF(Good(), out, &reason));
    EXPECT_EQ(reason, "cannot write its PDF");
    EXPECT_NE(Log().find("schematic: PDF emit failed for " + Good()), std::string::npos);
    EXPECT_EQ(out, kept);
    EXPECT_TRUE(fs::exists(kept));
}

TEST_F(Dispatch, TmpdirNotADirectoryUsesTheCurrentOne) {
    const fs::path cwd = root / "cwd";
    fs::create_directories(cwd);
    fs::current_path(cwd);
    setenv("TMPDIR", Source("a_file", "x").c_str(), 1);
    std::string out;
    ASSERT_TRUE(sch::LoadSchematicToTempPDF(Good(), out));
    EXPECT_EQ(fs::path(out).parent_path(), fs::path("."));
    EXPECT_EQ(TempPdfs(cwd).size(), 1u);
    sch::CleanupSchematicTemp();
    EXPECT_TRUE(TempPdfs(cwd).empty());
}

// A full file system: the conversion fails, leaves no partial file and logs the system's reason.
TEST_F(Dispatch, FullDiskLogsTheSystemsReason) {
    const fs::path big = fs::path(QUILLON_TEST_DATA) / "kicad" / "hackrf_one_mcu.kicad_sch";
    ASSERT_TRUE(fs::exists(big)) << big;
    if (geteuid() != 0) GTEST_SKIP() << "making a full file system needs root (a 64 KiB tmpfs)";
    const fs::path full = root / "full";
    fs::create_directories(full);
    if (mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    setenv("TMPDIR", full.c_str(), 1);
    // In a child, so the conversion's memory stays out of this process's later measurements.
    const bool failed = readercheck::ChildSucceeds([&] {
        std::string out;
        _exit(sch::LoadSchematicToTempPDF(big.string(), out) ? 1 : 0);
    });
    const auto left = TempPdfs(full);
    umount(full.c_str());
    EXPECT_TRUE(failed);
    EXPECT_TRUE(left.empty());
    const std::string log = Log();
    EXPECT_NE(log.find(std::string(": ") + std::strerror(ENOSPC) + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("schematic: PDF emit failed for " + big.string()), std::string::npos) << log;
}

TEST_F(Dispatch, MemoryExhaustionIsAFailureNotACrash) {
    const fs::path big = fs::path(QUILLON_TEST_DATA) / "kicad" / "hackrf_one_mcu.kicad_sch";
    ASSERT_TRUE(fs::exists(big)) << big;
    // Little more room than the process already has: the parse runs out of memory.
    constexpr size_t room = 1u << 20;
    std::ifstream statm("/proc/self/statm");
    unsigned long long pages = 0;
    statm >> pages;
    const rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + room;
    EXPECT_TRUE(readercheck::FinishesWithin(0, limit, [&] {
        // Past the budget new throws, as it does when memory runs out. The address-space cap alone
        // is not enough: heap that earlier tests freed stays mapped and gives the parse room, and
        // the address sanitizer reserves far more than any cap.
        heap_accounting::budget = heap_accounting::held + room;
        std::string out;
        _exit(sch::LoadSchematicToTempPDF(big.string(), out) ? 1 : 0);
    }));
    EXPECT_NE(Log().find("schematic: load failed for " + big.string()), std::string::npos) << Log();
    EXPECT_TRUE(TempPdfs(tmp).empty());
}

}  // namespace
