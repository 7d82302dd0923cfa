// How a Windows host's lists are replaced where the plain replacing rename
// cannot serve: a list that another program holds open without delete sharing
// gets the finished bytes copied over it after a short wait; a list that is a
// symbolic link is replaced at the file it leads to.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "boardkit.h"
#include "support/board.h"

namespace {

namespace fs = std::filesystem;
using testing_support::daysAgo;
using testing_support::FixtureBoard;
using testing_support::freshLists;
using testing_support::kFixtureLists;
using testing_support::oldDate;
using testing_support::pendingListsBelow;
using testing_support::yesterdaysLists;

void fill(FixtureBoard& board) {
  board.area(1, "General", "FILES\\");
  board.entry(1, "OLD.ZIP", "An old file");
  board.entry(1, "FRESH.ZIP", "A new file");
  board.file("FILES/OLD.ZIP", 4096, oldDate());
  board.file("FILES/FRESH.ZIP", 2048, daysAgo(0));
}

TEST(WindowsPublish, AListHeldOpenWithoutDeleteSharingIsCopiedOverAndTheRunCompletes) {
  const auto fresh = freshLists(fill);
  FixtureBoard board;
  fill(board);
  yesterdaysLists(board);
  // As an editor or a mailer would hold it: reading, letting others read and
  // write, but not delete or rename it.
  const HANDLE held = ::CreateFileW(boardkit::hostPath(board.path("ALL.TXT")).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const auto result = board.run();
  ::CloseHandle(held);
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  for (const char* name : kFixtureLists) EXPECT_EQ(board.read(name), fresh.at(name)) << name;
  EXPECT_EQ(pendingListsBelow(board.root()), std::vector<std::string>{});
}

TEST(WindowsPublish, ALinkedListIsReplacedAtItsTargetAndStaysALink) {
  const auto fresh = freshLists(fill);
  FixtureBoard board;
  fill(board);
  yesterdaysLists(board);
  fs::create_directories(boardkit::hostPath(board.path("KEPT")));
  boardkit::writeFile(board.path("KEPT/NEWFILES.TXT"), "Yesterday's new files\r\n");
  const fs::path link = boardkit::hostPath(board.path("NEW.TXT"));
  fs::remove(link);
  std::error_code error;
  fs::create_symlink(fs::path("KEPT") / "NEWFILES.TXT", link, error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();

  const auto result = board.run();
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  ASSERT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(board.read("KEPT/NEWFILES.TXT"), fresh.at("NEW.TXT"));
  EXPECT_EQ(board.read("ALL.TXT"), fresh.at("ALL.TXT"));
  EXPECT_EQ(pendingListsBelow(board.root()), std::vector<std::string>{});
}

}  // namespace
