// Counts and sizes far beyond any real board: a sparse file of 2^63 - 1 bytes
// named by many records. The totals are unsigned 64-bit numbers that stop at the
// largest value instead of wrapping.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "boardkit.h"
#include "support/board.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FixtureBoard;
using testing_support::oldDate;
using testing_support::RunOptions;
using testing_support::ScratchDir;

constexpr std::uint64_t kHuge = 0x7FFFFFFFFFFFFFFFull;  // 2^63 - 1 bytes
constexpr std::uint64_t kHugeKb = kHuge / 1024;

// `count` records naming BIG.DAT on drive C.
std::string records(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += boardkit::fileRecord("BIG.DAT", "Very big");
  return out;
}

TEST(Totals, KilobyteSumsStopAtTheLargestValueInsteadOfWrapping) {
  // The file must live on a file system that allows its size: the temporary
  // directory's, or else the memory file system's.
  std::unique_ptr<ScratchDir> drive;
  for (const std::string& parent : {fs::temp_directory_path().string(), std::string("/dev/shm")}) {
    if (!fs::is_directory(parent)) continue;
    drive = std::make_unique<ScratchDir>(parent);
    try {
      boardkit::makeFile(*drive / "BIG.DAT", kHuge, oldDate());
      if (fs::file_size(*drive / "BIG.DAT") == kHuge) break;
    } catch (const std::exception&) {
    }
    drive.reset();
  }
  if (!drive) GTEST_SKIP() << "no file system here holds a file of 2^63 - 1 bytes";

  const std::uint64_t max = UINT64_MAX;
  const struct {
    int recordsPerArea;
    int areas;
    std::uint64_t areaKb;  // each area's kilobytes
    std::uint64_t totalKb;
  } cases[] = {
      // Past the signed range, well within the unsigned one.
      {1025, 1, 1025 * kHugeKb, 1025 * kHugeKb},
      // Two such areas: each exact, their total at the ceiling.
      {1025, 2, 1025 * kHugeKb, max},
      // One area past the unsigned range.
      {2049, 1, max, max},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.recordsPerArea) + " records in " + std::to_string(c.areas));
    FixtureBoard board(0);
    for (int n = 1; n <= c.areas; ++n) {
      board.area(n, "Area " + std::to_string(n), "C:\\");
      board.text("FILEAREA." + std::to_string(n), records(c.recordsPerArea));
    }
    RunOptions options;
    options.env["DORANTEK_DRIVE_C"] = drive->path();
    const auto result = board.run(options);
    ASSERT_EQ(result.status, 0) << result.out;
    const std::string all = board.read("ALL.TXT");
    EXPECT_NE(all.find("BIG.DAT      " + std::to_string(kHugeKb) + "k "), std::string::npos);
    const std::string footer = " -- " + std::to_string(c.recordsPerArea) + " file(s) for " +
                               std::to_string(c.areaKb) + "K.\r\n";
    EXPECT_NE(all.find(footer), std::string::npos) << footer;
    const std::string totals = " Totals:" + std::string(36, ' ') + "   " +
                               std::to_string(c.recordsPerArea * c.areas) + " " +
                               std::to_string(c.totalKb) + "k\r\n";
    EXPECT_NE(board.read("SUM.TXT").find(totals), std::string::npos) << board.read("SUM.TXT");
  }
}

}  // namespace
