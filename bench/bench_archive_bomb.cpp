// Archive bombs: for each small crafted EasyEDA archive (tests/sch/archive_bombs.h), the wall time
// and the peak resident memory of one load, in a child process of its own so the figures are its own.
// Usage: bench_archive_bomb

#include <cstdio>
#include <filesystem>
#include <string>

#include "../tests/sch/archive_bombs.h"
#include "bench_util.h"
#include "flog.h"

namespace {

// Runs the load in a child; its wall time in ms and peak resident memory in MiB, false when the
// child did not exit normally.
bool Measure(const archive_bombs::Bomb& bomb, const std::string& path, double& ms, double& peakMiB) {
    return MeasureChild(
        [&] {
            sch::SchDoc doc;
            bomb.load(path, doc);
        },
        ms, peakMiB);
}

}  // namespace

int main() {
    const ScratchDir dir("bench_archive_bomb");
    const std::string path = (dir.path / "bomb.zip").string();
    flog_init(dir.path / "bench.log");
    std::printf("archive bombs: one load each, wall time and peak resident memory\n");
    for (const archive_bombs::Bomb& bomb : archive_bombs::All()) {
        if (!bomb.build(path)) {
            std::printf("  %-42s cannot build the archive\n", bomb.name);
            continue;
        }
        const auto bytes = std::filesystem::file_size(path);
        double ms = 0, peak = 0;
        if (Measure(bomb, path, ms, peak))
            std::printf("  %-42s %8ju B  %9.1f ms  %8.1f MiB\n", bomb.name, static_cast<uintmax_t>(bytes), ms, peak);
        else
            std::printf("  %-42s %8ju B  did not finish normally\n", bomb.name, static_cast<uintmax_t>(bytes));
    }
    flog_init("");
    return 0;
}
