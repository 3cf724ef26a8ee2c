// Import dispatcher: picks a reader by the file's extension, writes the drawing as a temporary PDF
// and keeps at most one such file alive.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "file-io.h"
#include "flog.h"
#include "kit/kit.h"
#include "sch.h"

namespace sch {

namespace {

namespace fs = std::filesystem;

// The temporary PDF written last; empty when there is none.
std::string g_lastTempPdf;

struct Reader {
    const char* ext;  // lower case, without the dot
    bool (*load)(const std::string& path, SchDoc& doc);  // null: the EasyEDA standard reader, handed the text
};

// Every extension schematic import reads, in the order the open dialog lists them.
const Reader kReaders[] = {
    {"epro", LoadEasyEdaProArchive}, {"epro2", LoadEasyEdaPro2Archive}, {"json", nullptr},
    {"sch", LoadEagleSch},           {"schdoc", LoadAltiumSch},         {"kicad_sch", LoadKicadSch},
};

// The extension as the path decomposition defines it ("" for ".sch", "." for "name."), with
// A-Z lowered byte by byte.
std::string LowerExt(const std::string& path) { return AsciiLower(fs::path(path).extension().string()); }

// The reader of a lower-cased extension (with its dot); null when there is none.
const Reader* ReaderFor(const std::string& ext) {
    for (const Reader& r : kReaders)
        if (ext.size() > 1 && ext[0] == '.' && ext.compare(1, std::string::npos, r.ext) == 0) return &r;
    return nullptr;
}

void RemoveQuietly(const std::string& path) {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove(path, ec);
}

std::mt19937_64& Random() {
    static std::mt19937_64 engine([] {
        try {
            return static_cast<uint64_t>(std::random_device{}());
        } catch (...) {  // no random device: the clock still tells processes apart
            return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                   static_cast<uint64_t>(getpid());
        }
    }());
    return engine;
}

fs::path TempDir() {
    std::error_code ec;
    fs::path dir = fs::temp_directory_path(ec);
    if (ec || dir.empty()) return ".";
    return dir;
}

// Claims a fresh name in the temporary directory by creating the file exclusively (mode 0600, no
// symbolic link followed), so nothing else can slip in between choosing and writing. A name
// that cannot be created for another reason is returned as it is: the writer then fails on it.
std::string MakeTempPdfPath() {
    const fs::path dir = TempDir();
    for (int attempt = 0; attempt < 8; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, "kvd_sch_%016llx.pdf", static_cast<unsigned long long>(Random()()));
        const std::string path = (dir / name).string();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) return path;
    }
    return (dir / "kvd_sch_fallback.pdf").string();
}

bool Convert(const std::string& path, std::string& outPdfPath, std::string& claimed, std::string& reason) {
    const std::string ext = LowerExt(path);
    const Reader* reader = ReaderFor(ext);
    if (!reader) {
        reason = "unsupported extension '" + ext + "'";
        flog("%s:%d: schematic: unsupported extension '%s'\n", FLOG_HERE, ext.c_str());
        return false;
    }
    SchDoc doc;
    bool loaded = false;
    if (reader->load) {
        loaded = reader->load(path, doc);
    } else {
        std::string text;
        if (ReadRegularFile(path.c_str(), text) != 0) {
            reason = "cannot open file";
            flog("%s:%d: schematic: cannot open file: %s\n", FLOG_HERE, path.c_str());
            return false;
        }
        loaded = LoadEasyEdaStd(text, doc);
    }
    if (!loaded) {
        reason = doc.failure.empty() ? "not a schematic its reader can read" : doc.failure;
        flog("%s:%d: schematic: load failed for %s\n", FLOG_HERE, path.c_str());
        return false;
    }

    claimed = MakeTempPdfPath();
    if (!EmitPDF(doc, claimed)) {
        reason = "cannot write its PDF";
        flog("%s:%d: schematic: PDF emit failed for %s\n", FLOG_HERE, path.c_str());
        return false;
    }
    // The fallback name may repeat: never delete the file just written.
    if (g_lastTempPdf != claimed) RemoveQuietly(g_lastTempPdf);
    g_lastTempPdf = claimed;
    claimed.clear();
    outPdfPath = g_lastTempPdf;
    return true;
}

}  // namespace

bool IsSchematicFile(const std::string& path) { return ReaderFor(LowerExt(path)) != nullptr; }

std::vector<std::string> SchematicExtensions() {
    std::vector<std::string> exts;
    for (const Reader& r : kReaders) exts.emplace_back(r.ext);
    return exts;
}

bool LoadSchematicToTempPDF(const std::string& path, std::string& outPdfPath, std::string* reason) {
    std::string claimed;  // a new temporary file not yet handed out
    std::string why;
    bool ok = false;
    try {
        ok = Convert(path, outPdfPath, claimed, why);
    } catch (...) {
        // A reader or the writer ran out of memory or tripped over something: the viewer goes on.
        why = "the conversion stopped on an internal error";
        flog("%s:%d: schematic: load failed for %s\n", FLOG_HERE, path.c_str());
        ok = false;
    }
    if (!ok && reason) *reason = why;
    // A failed conversion leaves no file of its own behind and keeps the previous one.
    if (!ok && !claimed.empty() && claimed != g_lastTempPdf) RemoveQuietly(claimed);
    return ok;
}

void CleanupSchematicTemp() {
    RemoveQuietly(g_lastTempPdf);
    g_lastTempPdf.clear();
}

}  // namespace sch
