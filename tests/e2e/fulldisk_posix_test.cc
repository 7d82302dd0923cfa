// A disk that fills during a run: lists and further outputs on a small file
// system of their own (a tmpfs mounted in the test's directory, which needs root
// and the right to mount). The run stops with the classic error and leaves what
// the night before published byte for byte and mode for mode, with no temporary
// file beside it.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "boardkit.h"
#include "support/board.h"
#include "support/snapshot.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FixtureBoard;
using testing_support::oldDate;
using testing_support::RunOptions;

// A tmpfs of `bytes` mounted at `dir` for the object's life; `reason` says why
// when it could not be mounted.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& dir, std::size_t bytes) : dir_(dir) {
    fs::create_directories(dir);
    if (::geteuid() != 0) {
      reason_ = "mounting a small file system needs root";
      return;
    }
    const std::string data = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("dorantek-test", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, data.c_str()) != 0) {
      reason_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string dir_;
  bool mounted_ = false;
  std::string reason_;
};

// The small file system holds 64 KiB; the all-files list of this board is
// about 230 KiB (4,000 lost files), the catalogue and the page more.
constexpr std::size_t kSmall = 64 * 1024;

// The names whose bytes or mode differ between two snapshots, or that only one holds.
std::vector<std::string> changed(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
  std::vector<std::string> out;
  for (const auto& [name, contents] : before) {
    const auto it = after.find(name);
    if (it == after.end() || it->second != contents) out.push_back(name);
  }
  for (const auto& [name, contents] : after) {
    if (!before.contains(name)) out.push_back(name);
  }
  return out;
}

void fill(FixtureBoard& board, const std::string& listsDir) {
  board.config({"100", "10", "ALL.TXT", "DIR.TXT", "NEW.TXT", "SUM.TXT", "HEAD.TXT", "FOOT.TXT",
                listsDir, listsDir, listsDir});
  board.area(1, "General", "FILES\\");
  std::string records;
  for (int i = 0; i < 4000; ++i) {
    records += boardkit::fileRecord("F" + std::to_string(i) + ".ZIP",
                                    "A file whose description fills the line to its end");
  }
  board.text("FILEAREA.1", records);
  board.file("FILES/OLD.ZIP", 4096, oldDate());
}

struct Case {
  const char* what;
  std::string listsDir;  // the configuration's directory of the lists
  std::vector<std::string> args;
  std::vector<std::string> yesterdays;  // what the night before published, board-relative
  std::string out;                      // the classic error line
};

void expectStopKeepingLastNightsFiles(const Case& c) {
  SCOPED_TRACE(c.what);
  FixtureBoard board;
  SmallFileSystem small(board.path("SMALL"), kSmall);
  if (!small.mounted()) GTEST_SKIP() << small.reason();
  fill(board, c.listsDir);
  for (const std::string& name : c.yesterdays) {
    fs::create_directories(fs::path(board.path(name)).parent_path());
    boardkit::writeFile(board.path(name), "Last night's " + name + "\r\n");
    fs::permissions(board.path(name), fs::perms(0640));
  }
  const auto before = testing_support::contentsBelow(board.root());

  RunOptions options;
  options.args = c.args;
  const auto result = board.run(options);
  EXPECT_EQ(result.status, 101) << result.err;
  EXPECT_EQ(result.out, c.out);
  // Equal trees: no list or output changed, none new, no temporary file left.
  EXPECT_EQ(changed(before, testing_support::contentsBelow(board.root())),
            std::vector<std::string>{});
}

TEST(FullDisk, ListsThatDoNotFitStopWith101AndKeepLastNightsLists) {
  expectStopKeepingLastNightsFiles(
      {"the four lists",
       "SMALL",
       {},
       {"SMALL/ALL.TXT", "SMALL/NEW.TXT", "SMALL/SUM.TXT", "SMALL/DIR.TXT"},
       "Runtime error 101 at write SMALL\\ALL.TXT.\n"});
}

// A further output that does not fit leaves the lists and every output as they
// were: nothing is published.
TEST(FullDisk, AFurtherOutputThatDoesNotFitStopsWith101AndKeepsEveryFile) {
  const Case cases[] = {
      {"the UTF-8 lists",
       ".",
       {"--utf8", "SMALL/u8"},
       {"ALL.TXT", "SMALL/u8/ALL.TXT"},
       "Runtime error 101 at write SMALL/u8/ALL.TXT.\n"},
      {"the catalogue",
       ".",
       {"--json", "SMALL/files.json"},
       {"ALL.TXT", "SMALL/files.json"},
       "Runtime error 101 at write SMALL/files.json.\n"},
      {"the web page",
       ".",
       {"--html", "SMALL/files.html"},
       {"ALL.TXT", "SMALL/files.html"},
       "Runtime error 101 at write SMALL/files.html.\n"},
      {"the page after the UTF-8 lists fitted",
       ".",
       {"--utf8", "u8", "--html", "SMALL/files.html"},
       {"ALL.TXT", "u8/ALL.TXT", "SMALL/files.html"},
       "Runtime error 101 at write SMALL/files.html.\n"},
      {"the site, whose first page does not fit",
       ".",
       {"--site", "SMALL/web"},
       {"ALL.TXT", "SMALL/web/index.html"},
       "Runtime error 101 at write SMALL/web/area-1.html.\n"},
  };
  for (const Case& c : cases) expectStopKeepingLastNightsFiles(c);
}

}  // namespace
