// Budgets against real files. For each reader, the budgets that one load of its largest real file
// (tests/data, and for KiCad also the kicad-demos) spends: the budget's input and size, what the file
// took, that share, and the input size at which content like the file's (the same cost per byte of
// input) first spends it under the budget's rule; then the highest share any of its files takes. For
// EasyEDA Pro 2 also the largest real stream repeated: eight times over, and just below and at the
// size at which its record budget is first spent.
// Usage: bench_budgets [tests-data-dir]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "../tests/common/test_files.h"
#include "../tests/common/zip_read.h"
#include "bench_util.h"
#include "flog.h"
#include "kit/kit.h"
#include "sch.h"

namespace {

namespace fs = std::filesystem;

constexpr double kMiB = 1 << 20;

struct Seen {
    std::string name;
    size_t size, used, input;
    sch::BudgetRule rule;
    bool spent;
};

std::vector<Seen> g_seen;

void Watch(const sch::Budget& b) { g_seen.push_back({b.name, b.size, b.used(), b.inputBytes, b.rule, b.spent}); }

// The input size at which content taking used bytes for every input bytes first spends a budget of
// that rule, its cost growing with its size; infinite when it never does.
double SpentAtBytes(const Seen& s) {
    const double never = std::numeric_limits<double>::infinity();
    if (s.used == 0 || s.input == 0) return never;
    const double perByte = static_cast<double>(s.used) / static_cast<double>(s.input);
    double at = never;
    if (perByte > static_cast<double>(s.rule.perByte))
        at = static_cast<double>(s.rule.floor) / (perByte - static_cast<double>(s.rule.perByte));
    if (s.rule.ceiling != std::numeric_limits<size_t>::max())
        at = std::min(at, static_cast<double>(s.rule.ceiling) / perByte);
    return at;
}

struct Reader {
    const char* name;
    std::vector<fs::path> roots;
    std::vector<std::string> extensions;  // lower case
    std::function<bool(const std::string& path, sch::SchDoc& doc)> load;
};

std::vector<fs::path> FilesOf(const Reader& r) {
    std::vector<fs::path> files;
    for (const fs::path& root : r.roots) {
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(root, ec)) {
            if (!e.is_regular_file()) continue;
            const std::string ext = sch::AsciiLower(e.path().extension().string());
            if (std::find(r.extensions.begin(), r.extensions.end(), ext) != r.extensions.end()) files.push_back(e.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The budgets one load of the file ends with.
std::vector<Seen> BudgetsOf(const Reader& r, const fs::path& file) {
    g_seen.clear();
    sch::SchDoc doc;
    r.load(file.string(), doc);
    return g_seen;
}

void PrintBudget(const Seen& s) {
    const double at = SpentAtBytes(s);
    const double share = s.size ? 100.0 * static_cast<double>(s.used) / static_cast<double>(s.size) : 0;
    std::printf("    %-8s input %8.2f MiB  budget %8.1f MiB  took %8.2f MiB  %6.2f%%%s  ", s.name.c_str(),
                s.input / kMiB, s.size / kMiB, s.used / kMiB, share, s.spent ? " SPENT" : "");
    if (std::isinf(at))
        std::printf("never spent (%.2f bytes per input byte, the budget grows by %zu)\n",
                    static_cast<double>(s.used) / static_cast<double>(s.input ? s.input : 1), s.rule.perByte);
    else
        std::printf("first spent at %.1f MiB of input (%.1f x)\n", at / kMiB, at / static_cast<double>(s.input));
}

void ReportReader(const Reader& r) {
    const std::vector<fs::path> files = FilesOf(r);
    if (files.empty()) {
        std::printf("%s: no files\n", r.name);
        return;
    }
    const fs::path largest = *std::max_element(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return fs::file_size(a) < fs::file_size(b);
    });
    std::printf("%s: %zu real files; the largest, %s (%.2f MiB):\n", r.name, files.size(),
                largest.filename().c_str(), fs::file_size(largest) / kMiB);
    const std::vector<Seen> budgets = BudgetsOf(r, largest);
    if (budgets.empty()) std::printf("    no budget\n");
    for (const Seen& s : budgets) PrintBudget(s);

    // The highest share of each budget over all the reader's files.
    struct Top {
        double share = -1;
        fs::path file;
    };
    std::vector<std::pair<std::string, Top>> tops;
    for (const fs::path& f : files) {
        for (const Seen& s : BudgetsOf(r, f)) {
            auto it = std::find_if(tops.begin(), tops.end(), [&](const auto& t) { return t.first == s.name; });
            if (it == tops.end()) it = tops.insert(tops.end(), {s.name, Top{}});
            const double share = s.size ? 100.0 * static_cast<double>(s.used) / static_cast<double>(s.size) : 0;
            if (share > it->second.share) it->second = {share, f};
        }
    }
    for (const auto& [name, top] : tops)
        std::printf("    %-8s highest share of any file: %6.2f%% (%s)\n", name.c_str(), top.share,
                    top.file.filename().c_str());
}

// Converts the stream copies times over and prints what came of it.
void LoadRepeated(const std::string& stream, size_t copies, size_t realPages) {
    std::string text;
    text.reserve(stream.size() * copies);
    for (size_t i = 0; i < copies; ++i) text += stream;
    g_seen.clear();
    sch::SchDoc doc;
    const auto start = BenchClock::now();
    sch::LoadEasyEdaPro2Core(text, doc);
    const double ms = MsSince(start);
    std::printf("    %4zu copies, %7.1f MiB: %zu of %zu pages in %.0f ms", copies, text.size() / kMiB, doc.sheets.size(),
                copies * realPages, ms);
    for (const Seen& s : g_seen)
        if (s.name == "records")
            std::printf(", records %.0f of %.0f MiB%s", s.used / kMiB, s.size / kMiB, s.spent ? " SPENT" : "");
    std::printf("\n");
    if (!doc.failure.empty()) std::printf("      %s\n", doc.failure.c_str());
}

void RepeatLargestStream(const fs::path& dir) {
    std::vector<fs::path> archives;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".epro2") archives.push_back(e.path());
    if (archives.empty()) return;
    // The largest stream, not the largest archive: that is what the record budget is spent on.
    std::string stream;
    fs::path from;
    for (const fs::path& a : archives) {
        std::string s = ReadZipEntryEndingIn(a.string(), ".epru");
        if (s.size() > stream.size()) stream.swap(s), from = a;
    }
    g_seen.clear();
    sch::SchDoc doc;
    if (!sch::LoadEasyEdaPro2Core(stream, doc)) return;
    double at = std::numeric_limits<double>::infinity();
    for (const Seen& s : g_seen)
        if (s.name == "records") at = SpentAtBytes(s);
    std::printf("EasyEDA Pro 2: the stream of %s (%.1f MiB, %zu pages) repeated:\n", from.filename().c_str(),
                stream.size() / kMiB, doc.sheets.size());
    LoadRepeated(stream, 8, doc.sheets.size());
    if (std::isinf(at)) return;
    const size_t copies = static_cast<size_t>(std::ceil(at / static_cast<double>(stream.size())));
    LoadRepeated(stream, copies - 1, doc.sheets.size());
    LoadRepeated(stream, copies, doc.sheets.size());
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path data = argc > 1 ? fs::path(argv[1]) : fs::path(QUILLON_TEST_DATA);
    const ScratchDir scratch("bench_budgets");
    flog_init(scratch.path / "bench.log");
    sch::WatchBudgets(Watch);

    const std::vector<Reader> readers = {
        {"KiCad", {data / "kicad", "/usr/share/kicad/demos"}, {".kicad_sch"}, sch::LoadKicadSch},
        {"Eagle", {data / "eagle"}, {".sch"}, sch::LoadEagleSch},
        {"EasyEDA standard", {data / "easyeda_std"}, {".json"},
         [](const std::string& path, sch::SchDoc& doc) { return sch::LoadEasyEdaStd(ReadFile(path), doc); }},
        {"EasyEDA Pro", {data / "easyeda_pro"}, {".epro"}, sch::LoadEasyEdaProArchive},
        {"EasyEDA Pro 2", {data / "easyeda_pro2"}, {".epro2"}, sch::LoadEasyEdaPro2Archive},
        {"Altium", {data / "altium"}, {".schdoc"}, sch::LoadAltiumSch},
    };
    std::printf("budgets of one load against real files\n");
    for (const Reader& r : readers) ReportReader(r);
    RepeatLargestStream(data / "easyeda_pro2");

    sch::WatchBudgets(nullptr);
    flog_init("");
    return 0;
}
