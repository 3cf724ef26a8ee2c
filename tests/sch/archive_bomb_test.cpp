// Archive bombs: small EasyEDA Pro and Pro 2 archives that inflate to hundreds of MiB of lines or
// records, or to many large damaged entries, each end within 1 GiB (a child process under an
// address-space limit and an alarm against a hang), and the log says what was left out. How long
// they take is measured in bench/bench_archive_bomb.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "archive_bombs.h"
#include "flog.h"
#include "reader_check.h"
#include "sch.h"

namespace {

TEST(ArchiveBomb, EachEndsWithin1GiBAndSaysWhatWasLeftOut) {
    const ScratchDir dir("archive_bomb_test");
    const std::string path = (dir.path / "bomb.zip").string();
    const std::string log = (dir.path / "bomb.log").string();
    for (const archive_bombs::Bomb& bomb : archive_bombs::All()) {
        SCOPED_TRACE(bomb.name);
        ASSERT_TRUE(bomb.build(path));
        EXPECT_LT(std::filesystem::file_size(path), bomb.maxFileBytes);
        flog_init(log);
        EXPECT_TRUE(readercheck::FinishesWithin(60, 1ull << 30, [&] {
            sch::SchDoc doc;
            bomb.load(path, doc);
        }));
        const std::string text = ReadFile(log);
        EXPECT_NE(text.find(bomb.log), std::string::npos) << text;
        std::filesystem::remove(log);
    }
    flog_init("");
}

}  // namespace
