// Test helpers for the schematic readers: temporary files, zip archives, running a command or a
// child process under limits, and converting a drawing to a PDF that qpdf checks and pdftotext reads
// back.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fpdf.h"
#include "sch.h"
#include "test_files.h"

namespace readercheck {

// A scratch folder of this process, made at start-up (before any child is forked) and removed with
// all in it when the process ends, so a test that stops half-way leaves nothing behind.
inline const ScratchDir g_readerFiles("quillon_reader_files");

// A path in that folder.
inline std::string TempPath(const std::string& name) { return (g_readerFiles.path / name).string(); }

using ::ReadFile;
using ::WriteFile;

// Sets an environment variable for its lifetime and then puts back what was there, set or unset, so a
// test that points TMPDIR somewhere leaves no later test a folder that is gone.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (old) saved_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_, saved_.c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::string saved_;
    bool had_ = false;
};

// Replaces the first occurrence of from in the file with to, of the same length.
inline void ReplaceInFile(const std::string& path, const std::string& from, const std::string& to) {
    std::string bytes = ReadFile(path);
    const size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, to.size(), to);
    WriteFile(path, bytes);
}

struct ZipEntry {
    std::string name;
    std::string data;
    bool stored = false;  // uncompressed, so a test can change its bytes in place
};

// Writes the entries as a zip archive at path; names are stored byte for byte.
inline void WriteZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const ZipEntry& e : entries) {
        zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
        const zip_int64_t idx = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_RAW);
        ASSERT_GE(idx, 0);
        if (e.stored) zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
    }
    ASSERT_EQ(zip_close(z), 0);
}

#if defined(__SANITIZE_ADDRESS__)
#define QUILLON_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLON_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef QUILLON_ADDRESS_SANITIZER
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// Runs body in a child process; true when the child exits with status 0: body returned, or ended
// the child that way itself.
inline bool ChildSucceeds(const std::function<void()>& body) {
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs body in a child process, so that the memory it builds ends with it (a later test's cap on the
// address space would count what stays mapped); its failed expectations are reported as usual, and
// the result is false when any failed.
inline bool ChildPasses(const std::function<void()>& body) {
    return ChildSucceeds([&] {
        body();
        if (::testing::Test::HasFailure()) _exit(1);
    });
}

// The sanitizers make code several times slower; the alarm guards against a hang, not a speed.
inline constexpr unsigned kSanitizerSlowdown = kAddressSanitizer ? 4 : 1;

// ChildSucceeds with an address-space cap of bytes (not under the address sanitizer, which reserves
// far more) and, unless seconds is 0, an alarm.
inline bool FinishesWithin(unsigned seconds, rlim_t bytes, const std::function<void()>& body) {
    return ChildSucceeds([&] {
        if (!kAddressSanitizer) {
            const rlimit lim{bytes, bytes};
            setrlimit(RLIMIT_AS, &lim);
        }
        if (seconds) alarm(seconds * kSanitizerSlowdown);
        body();
    });
}

// Runs cmd through the shell; returns its standard output and sets status to its exit status.
inline std::string Run(const std::string& cmd, int& status) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    status = pclose(p);
    return out;
}

// Standard output of cmd, whatever its exit status.
inline std::string Capture(const std::string& cmd) {
    int status = 0;
    return Run(cmd, status);
}

inline bool HaveTool(const char* tool) {
    int status = 0;
    Run(std::string("command -v ") + tool + " >/dev/null 2>&1", status);
    return status == 0;
}

// Runs a Python script (given as text) with one argument; its output lines.
inline std::vector<std::string> PythonLines(const std::string& script, const std::string& arg) {
    const std::string scriptPath = TempPath("check.py");
    WriteFile(scriptPath, script);
    int status = 0;
    std::istringstream out(Run("PYTHONIOENCODING=utf-8 python3 '" + scriptPath + "' '" + arg + "'", status));
    std::filesystem::remove(scriptPath);
    EXPECT_EQ(status, 0) << "python check failed for " << arg;
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// s without any white space: line breaks inside a text leave no trace in the PDF, so texts are
// compared with their blanks removed.
inline std::string NoBlanks(const std::string& s) {
    std::string out;
    for (char ch : s)
        if (ch != ' ' && ch != '\n' && ch != '\r' && ch != '\t' && ch != '\f') out += ch;
    return out;
}

// Whether UTF-8 text holds a UTF-8 lead byte shown as its Latin-1 character (U+00C2 to U+00F4, such
// as "\u00C2" or "\u00CE") followed by a character U+0080 to U+00BF: a source byte sequence read one
// byte per character.
inline bool HasMojibakePair(const std::string& utf8) {
    for (size_t i = 0; i + 3 < utf8.size(); ++i) {
        const auto b = [&](size_t k) { return static_cast<unsigned char>(utf8[i + k]); };
        if (b(0) == 0xC3 && b(1) >= 0x82 && b(1) <= 0xB4 && b(2) == 0xC2 && b(3) >= 0x80 && b(3) <= 0xBF) return true;
    }
    return false;
}

struct EngineScope {
    EngineScope() { FPDF_InitLibrary(); }
    ~EngineScope() { FPDF_DestroyLibrary(); }
};

// Where two sheets first differ ("page", "stroke 3", "text 5", ...), or empty when the pages and
// every stroke, fill and text of both are the same to the bit.
inline std::string FirstDifference(const sch::Sheet& a, const sch::Sheet& b) {
    auto sameColor = [](const sch::Color& x, const sch::Color& y) {
        return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
    };
    auto samePoints = [](const sch::PointList& x, const sch::PointList& y) {
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (x[i].x != y[i].x || x[i].y != y[i].y) return false;
        return true;
    };
    if (a.width != b.width || a.height != b.height || a.name != b.name) return "page";
    if (a.strokes.size() != b.strokes.size() || a.fills.size() != b.fills.size() || a.texts.size() != b.texts.size())
        return "counts";
    for (size_t i = 0; i < a.strokes.size(); ++i) {
        const sch::Stroke &x = a.strokes[i], &y = b.strokes[i];
        if (!samePoints(x.points, y.points) || x.width != y.width || !sameColor(x.color, y.color))
            return "stroke " + std::to_string(i);
    }
    for (size_t i = 0; i < a.fills.size(); ++i)
        if (!samePoints(a.fills[i].points, b.fills[i].points) || !sameColor(a.fills[i].color, b.fills[i].color))
            return "fill " + std::to_string(i);
    for (size_t i = 0; i < a.texts.size(); ++i) {
        const sch::TextItem &x = a.texts[i], &y = b.texts[i];
        if (x.text != y.text || x.pos.x != y.pos.x || x.pos.y != y.pos.y || x.size != y.size ||
            x.rotation != y.rotation || x.kind != y.kind || !sameColor(x.color, y.color))
            return "text " + std::to_string(i);
    }
    return {};
}

// Writes doc as a PDF, checks it with qpdf and returns pdftotext's reading of its pages without
// blanks.
inline std::string ConvertAndRead(const sch::SchDoc& doc, int& pages) {
    EngineScope engine;
    const std::string pdf = TempPath("out.pdf");
    EXPECT_TRUE(sch::EmitPDF(doc, pdf));
    int status = 0;
    Run("qpdf --check '" + pdf + "' >/dev/null 2>&1", status);
    EXPECT_EQ(status, 0) << "qpdf --check failed";
    const std::string info = Run("qpdf --show-npages '" + pdf + "' 2>/dev/null", status);
    pages = std::atoi(info.c_str());
    std::string text = Run("pdftotext -q -raw '" + pdf + "' -", status);
    std::filesystem::remove(pdf);
    return NoBlanks(text);
}

// Loads every file with extension ext of the test data folder, writes it as a PDF that qpdf
// must accept, and requires in pdftotext's reading every line that the Python script, given the
// file, prints. check sees each loaded document with its PDF page count. Fails when the folder or
// a tool is missing.
inline void CheckSamples(const std::string& folder, const std::string& ext,
                         const std::function<bool(const std::string&, sch::SchDoc&)>& load, const char* script,
                         const std::function<void(const std::string&, const sch::SchDoc&, int)>& check) {
    const std::filesystem::path dir = std::filesystem::path(QUILLON_TEST_DATA) / folder;
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    if (!HaveTool("qpdf") || !HaveTool("pdftotext") || !HaveTool("python3"))
        FAIL() << "qpdf, pdftotext or python3 missing";
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ext) continue;
        const std::string path = entry.path().string();
        SCOPED_TRACE(entry.path().filename().string());
        sch::SchDoc doc;
        ASSERT_TRUE(load(path, doc));
        int pages = 0;
        const std::string text = ConvertAndRead(doc, pages);
        check(path, doc, pages);
        const auto expected = PythonLines(script, path);
        EXPECT_FALSE(expected.empty());
        for (const std::string& want : expected) EXPECT_NE(text.find(NoBlanks(want)), std::string::npos) << want;
    }
}

}  // namespace readercheck
