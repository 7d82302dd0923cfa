// The POSIX host layer on the real file system: DOS paths resolved case-blind,
// drive letters, look-ups, error numbers and the area scan.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bbsdata/areascan.h"
#include "boardkit.h"
#include "core/dosstamp.h"
#include "platform/dospath.h"
#include "platform/posix_platform.h"
#include "platform/taskpool.h"
#include "support/fakes.h"
#include "support/unwritable.h"

namespace dorantek {
namespace {

namespace fs = std::filesystem;
using testing_support::CurrentScratchDir;
using testing_support::stopOf;
using testing_support::UnwritableFile;

// Creates the entries `entries` below `root`: "name" a regular file of 10 bytes,
// "name/" a directory, "name|" a FIFO, "name>target" a symbolic link.
void createEntries(const std::string& root, const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    const std::size_t arrow = entry.find('>');
    if (arrow != std::string::npos) {
      const std::string path = root + "/" + entry.substr(0, arrow);
      fs::create_directories(fs::path(path).parent_path());
      fs::create_symlink(entry.substr(arrow + 1), path);
    } else if (entry.back() == '/') {
      fs::create_directories(root + "/" + entry);
    } else if (entry.back() == '|') {
      const std::string path = root + "/" + entry.substr(0, entry.size() - 1);
      fs::create_directories(fs::path(path).parent_path());
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
    } else {
      boardkit::writeFile(root + "/" + entry, "0123456789");
    }
  }
}

// Sets an environment variable for the guard's lifetime.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    ::setenv(name_.c_str(), value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

std::set<std::string> filesBelow(const std::string& root) {
  std::set<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) out.insert(fs::relative(entry.path(), root).string());
  }
  return out;
}

std::string contentsOf(const std::string& path) {
  std::string bytes(16, '\0');
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return "(none)";
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  std::fclose(file);
  return bytes;
}

std::string foundName(FileFinder& finder, const std::string& dosPath) {
  const auto found = finder.findFirst(dosPath);
  return found ? found->name : "(not found)";
}

TEST(FileFinder, MatchesCaseBlindExactSpellingFirstThenByteOrder) {
  const struct {
    std::vector<std::string> entries;
    std::vector<std::pair<std::string, std::string>> lookups;  // DOS path, name found
  } cases[] = {
      {{"game.zip"}, {{"GAME.ZIP", "game.zip"}, {"game.zip", "game.zip"}}},
      {{"GAME.ZIP", "game.zip"},
       {{"GAME.ZIP", "GAME.ZIP"}, {"game.zip", "game.zip"}, {"Game.Zip", "GAME.ZIP"}}},
      {{"Game.zip", "gAME.zip"}, {{"game.ZIP", "Game.zip"}, {"gAME.zip", "gAME.zip"}}},
      {{"game1.zip", "GAME9.ZIP", "GAMES.TXT", "GAME0.DIR/"},
       {{"GAME?.*", "GAME9.ZIP"},
        {"game?.zip", "GAME9.ZIP"},
        {"*.txt", "GAMES.TXT"},
        {"GAME1.*", "game1.zip"},
        {"GAME??.*", "(not found)"}}},
      {{".GAME.ZIP"},
       {{".GAME.ZIP", "(not found)"}, {"*.ZIP", "(not found)"}, {"*", "(not found)"}}},
      {{"GAME.ZIP/"}, {{"GAME.ZIP", "(not found)"}, {"*", "(not found)"}}},
      {{"GAME.ZIP/", "game.zip"}, {{"GAME.ZIP", "game.zip"}, {"*", "game.zip"}}},
      {{"GAME.ZIP|"}, {{"GAME.ZIP", "(not found)"}, {"GAME.*", "(not found)"}}},
      {{"GAME.ZIP|", "game.zip"}, {{"GAME.ZIP", "game.zip"}}},
      {{"GAME.ZIP>nowhere"}, {{"GAME.ZIP", "(not found)"}, {"game.zip", "(not found)"}}},
      {{"GAME.ZIP>real.bin", "real.bin"}, {{"game.zip", "GAME.ZIP"}}},
      {{"GAME.ZIP>sub", "sub/"}, {{"GAME.ZIP", "(not found)"}}},
      {{"FILES/Games/x.zip"},
       {{"files\\GAMES\\X.ZIP", "x.zip"},
        {"FILES/games/x.zip", "x.zip"},
        {"files\\\\games\\x.zip", "x.zip"},
        {"FILES\\GAMES\\", "(not found)"},
        {"FILES\\OTHER\\X.ZIP", "(not found)"}}},
      {{}, {{"GAME.ZIP", "(not found)"}, {"*.*", "(not found)"}}},
      // A pattern's literal start is matched case-blind, its matches taken in
      // byte order: upper case before lower, shorter before longer.
      {{"b.zip", "a.zip", "A.ZIP", "AB.ZIP", "aa.zip", "A1.TXT", "_A.ZIP"},
       {{"a*.zip", "A.ZIP"},
        {"A?.ZIP", "AB.ZIP"},
        {"a?.*", "A1.TXT"},
        {"AA*", "aa.zip"},
        {"B*", "b.zip"},
        {"*.ZIP", "A.ZIP"},
        {"_*", "_A.ZIP"},
        {"C*", "(not found)"}}},
  };
  int caseNumber = 0;
  for (const auto& c : cases) {
    CurrentScratchDir dir;
    createEntries(dir.path(), c.entries);
    auto fileSystem = makePosixFileSystem();
    const auto shared = fileSystem->newFinder();
    const auto backwards = fileSystem->newFinder();
    for (const auto& [path, want] : c.lookups) {
      EXPECT_EQ(foundName(*fileSystem->newFinder(), path), want)
          << "case " << caseNumber << ": " << path;
      EXPECT_EQ(foundName(*shared, path), want) << "case " << caseNumber << " shared: " << path;
    }
    // The answers do not depend on which look-ups came before.
    for (auto it = c.lookups.rbegin(); it != c.lookups.rend(); ++it) {
      EXPECT_EQ(foundName(*backwards, it->first), it->second)
          << "case " << caseNumber << " backwards: " << it->first;
    }
    ++caseNumber;
  }
}

TEST(FileFinder, GivesTheSixtyFourBitSizeAndTheLocalStamp) {
  CurrentScratchDir dir;
  const std::uint64_t fiveGiB = std::uint64_t{5} << 30;
  boardkit::makeFile(dir / "BIG.ISO", fiveGiB, boardkit::localTime(1992, 3, 3, 10, 15, 7));
  boardkit::makeFile(dir / "OLD.TXT", 0, boardkit::localTime(1975, 6, 1, 12, 0, 0));
  auto fileSystem = makePosixFileSystem();
  const auto finder = fileSystem->newFinder();

  const auto big = finder->findFirst("big.iso");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->name, "BIG.ISO");
  EXPECT_EQ(big->size, fiveGiB);
  EXPECT_EQ(big->stamp, stampOfFileTime({1992, 3, 3, 10, 15, 6}));
  const auto old = finder->findFirst("OLD.TXT");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->stamp, stampOfFileTime({1980, 1, 1, 0, 0, 0}));
}

TEST(FileFinder, AreaPathsOnADriveFollowItsVariable) {
  CurrentScratchDir dir;
  createEntries(dir.path(), {"drive_c/files/games/game.zip", "FILES/GAMES/GAME.ZIP"});
  auto fileSystem = makePosixFileSystem();
  {
    ScopedEnv drive("DORANTEK_DRIVE_C", dir / "drive_c");
    for (const std::string path : {"C:\\FILES\\GAMES\\GAME.ZIP", "c:\\files\\games\\game.zip",
                                   "C:FILES\\GAMES\\GAME.ZIP", "C:/FILES/GAMES/GAME.ZIP"}) {
      const auto found = fileSystem->newFinder()->findFirst(path);
      EXPECT_TRUE(found) << path;
    }
    EXPECT_FALSE(fileSystem->newFinder()->findFirst("D:\\FILES\\GAMES\\GAME.ZIP"));
  }
  {
    // Without the variable the drive does not exist, whatever lies elsewhere.
    ScopedEnv unset("DORANTEK_DRIVE_C", "");
    EXPECT_FALSE(fileSystem->newFinder()->findFirst("C:\\FILES\\GAMES\\GAME.ZIP"));
    int error = kNoError;
    EXPECT_FALSE(fileSystem->openRead("C:\\FILES\\GAMES\\GAME.ZIP", ReadKind::kText, error));
    EXPECT_EQ(error, kPathNotFound);
    EXPECT_FALSE(fileSystem->listFiles("C:\\FILES\\GAMES\\*"));
  }
  // A path from the root is the host's root.
  EXPECT_TRUE(fileSystem->newFinder()->findFirst(dir.path() + "/FILES/GAMES/game.zip"));
}

TEST(HostFileSystem, ResolvesNamesCaseBlindAndKeepsTheSpellingOfNewFiles) {
  CurrentScratchDir dir;
  boardkit::writeFile(dir / "Dorantek.cfg", "cfg");
  boardkit::writeFile(dir / "allfiles.txt", "old contents");
  fs::create_directories(dir / "Lists");
  auto fileSystem = makePosixFileSystem();
  int error = kNoError;

  auto config = fileSystem->openRead("DORANTEK.CFG", ReadKind::kText, error);
  ASSERT_TRUE(config);
  char buffer[8];
  EXPECT_EQ(config->read(buffer, sizeof buffer, error), 3);

  const auto write = [&](const std::string& dosPath) {
    auto file = fileSystem->create(dosPath, error);
    ASSERT_TRUE(file) << dosPath << " error " << error;
    EXPECT_EQ(file->write("new", 3), kNoError);
  };
  write("ALLFILES.TXT");  // rewrites allfiles.txt
  write("LISTS\\Summary.TXT");
  write("lists/DIRLIST.TXT");
  EXPECT_EQ(filesBelow(dir.path()),
            (std::set<std::string>{"Dorantek.cfg", "allfiles.txt", "Lists/Summary.TXT",
                                   "Lists/DIRLIST.TXT"}));
}

TEST(HostFileSystem, AnExactSpellingWinsOverEarlierCaseVariants) {
  CurrentScratchDir dir;
  boardkit::writeFile(dir / "HEADER.TXT", "upper");
  boardkit::writeFile(dir / "header.txt", "lower");
  boardkit::writeFile(dir / "LISTS/x.txt", "upper dir");
  boardkit::writeFile(dir / "lists/x.txt", "lower dir");
  auto fileSystem = makePosixFileSystem();
  const auto contents = [&](const std::string& dosPath) {
    int error = kNoError;
    auto file = fileSystem->openRead(dosPath, ReadKind::kText, error);
    if (!file) return "error " + std::to_string(error);
    char buffer[32];
    const auto got = file->read(buffer, sizeof buffer, error);
    return std::string(buffer, static_cast<std::size_t>(got < 0 ? 0 : got));
  };
  EXPECT_EQ(contents("header.txt"), "lower");
  EXPECT_EQ(contents("HEADER.TXT"), "upper");
  EXPECT_EQ(contents("Header.txt"), "upper");  // no exact spelling: byte order
  EXPECT_EQ(contents("lists\\X.TXT"), "lower dir");
  EXPECT_EQ(contents("LISTS\\X.TXT"), "upper dir");
  EXPECT_EQ(contents("Lists\\x.txt"), "upper dir");
}

TEST(HostFileSystem, MapsFailuresToDosErrorNumbers) {
  CurrentScratchDir dir;
  createEntries(dir.path(), {"plain.txt", "SUBDIR/", "PIPE|"});
  auto fileSystem = makePosixFileSystem();
  ScopedEnv unmapped("DORANTEK_DRIVE_Q", "");
  const struct {
    std::string path;
    int readError;
    int createError;
  } cases[] = {
      {"MISSING.TXT", kFileNotFound, kNoError},
      {"NODIR\\X.TXT", kPathNotFound, kPathNotFound},
      {"Q:\\X.TXT", kPathNotFound, kPathNotFound},
      {"Q:X.TXT", kPathNotFound, kPathNotFound},
      {"plain.txt\\X.TXT", kPathNotFound, kPathNotFound},
      {"SUBDIR", kAccessDenied, kAccessDenied},
      {"subdir\\", kAccessDenied, kAccessDenied},
      {"NODIR\\", kPathNotFound, kPathNotFound},
  };
  for (const auto& c : cases) {
    int error = kNoError;
    EXPECT_FALSE(fileSystem->openRead(c.path, ReadKind::kRecords, error)) << c.path;
    EXPECT_EQ(error, c.readError) << "read " << c.path;
    error = kNoError;
    const bool created = fileSystem->create(c.path, error) != nullptr;
    EXPECT_EQ(created, c.createError == kNoError) << c.path;
    EXPECT_EQ(error, c.createError) << "create " << c.path;
  }

  // A FIFO is no record file; opening it neither blocks nor succeeds.
  int error = kNoError;
  EXPECT_FALSE(fileSystem->openRead("pipe", ReadKind::kRecords, error));
  EXPECT_EQ(error, kAccessDenied);
}

TEST(HostFileSystem, ReadsRecordFilesThatCannotBeWritten) {
  CurrentScratchDir dir;
  boardkit::writeFile(dir / "Filearea.bbs", "records");
  boardkit::writeFile(dir / "ALLFILES.TXT", "list");
  const UnwritableFile database(dir / "Filearea.bbs");
  const UnwritableFile list(dir / "ALLFILES.TXT");
  if (!database.ok() || !list.ok()) GTEST_SKIP() << "cannot make a file unwritable here";
  auto fileSystem = makePosixFileSystem();
  int error = kNoError;
  auto file = fileSystem->openRead("FILEAREA.BBS", ReadKind::kRecords, error);
  ASSERT_TRUE(file) << "error " << error;
  char buffer[16];
  EXPECT_EQ(file->read(buffer, sizeof buffer, error), 7);
  // Creating over a file that may not be written is denied.
  EXPECT_FALSE(fileSystem->create("allfiles.txt", error));
  EXPECT_EQ(error, kAccessDenied);
}

struct ScanResult {
  std::set<int> areas;
  int message = 0;
};

ScanResult scan(const std::vector<std::string>& entries) {
  CurrentScratchDir dir;
  createEntries(dir.path(), entries);
  auto fileSystem = makePosixFileSystem();
  ScanResult out;
  try {
    const AreaSet set = scanAreaFiles(*fileSystem);
    for (int n = 1; n <= kMaxArea; ++n) {
      if (set.isMarked(n)) out.areas.insert(n);
    }
  } catch (const Stop& stop) {
    EXPECT_EQ(stop.kind, StopKind::kFatal);
    out.message = stop.code;
  }
  return out;
}

TEST(ScanAreaFiles, MarksEveryAreaWhoseExtensionIsItsNumber) {
  const struct {
    std::vector<std::string> entries;
    std::set<int> areas;
    int message;
  } cases[] = {
      {{"FILEAREA.1", "FILEAREA.12", "FILEAREA.BBS", "FILEAREA.TMP"}, {1, 12}, 0},
      {{"FILEAREA.0", "FILEAREA.201"}, {}, 0},
      {{"FILEAREA.257"}, {1}, 0},
      {{"FILEAREA.007"}, {7}, 0},
      {{"FILEAREA.200", "FILEAREA.456"}, {200}, 0},  // 456 keeps 200 in its low 8 bits
      {{"filearea.3", "FileArea.4"}, {3, 4}, 0},
      {{"filearea.bbs"}, {}, 0},
      {{"FILEAREA.1", "FILEAREA.5/"}, {1}, 0},
      {{"FILEAREA.5/"}, {}, 7},
      {{"FILEAREA.1", "FILEAREA.6|"}, {1}, 0},
      {{"FILEAREA.1", "FILEAREA.8>FILEAREA.1"}, {1, 8}, 0},
      {{"FILEAREA.9>gone"}, {}, 7},
      {{"FILEAREA.1A", "FILEAREA.-1", "FILEAREA.1234"}, {123}, 0},
      {{"Dorantek.cfg", "FILEAREA", "AREA.1"}, {}, 7},
      {{}, {}, 7},
      {{"sub/FILEAREA.2"}, {}, 7},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& e : c.entries) label += e + " ";
    const ScanResult got = scan(c.entries);
    EXPECT_EQ(got.message, c.message) << label;
    EXPECT_EQ(got.areas, c.areas) << label;
  }
}

TEST(HostFileSystem, IdentifiesFilesAfterLinksAndCaseAndNewFilesByTheirDirectory) {
  CurrentScratchDir dir;
  createEntries(dir.path(),
                {"Filearea.bbs", "LISTS/", "LISTS/LINK.TXT>../Filearea.bbs", "OTHER.TXT", "SUB/"});
  auto fileSystem = makePosixFileSystem();
  const auto bbs = fileSystem->identify("Filearea.bbs");
  ASSERT_TRUE(bbs);
  EXPECT_TRUE(bbs->newName.empty());
  const struct {
    const char* path;
    bool sameAsDatabase;
  } existing[] = {{"FILEAREA.BBS", true},
                  {"lists\\link.txt", true},
                  {".\\SUB\\..\\filearea.bbs", true},
                  {"OTHER.TXT", false}};
  for (const auto& c : existing) {
    const auto identity = fileSystem->identify(c.path);
    ASSERT_TRUE(identity) << c.path;
    EXPECT_EQ(*identity == *bbs, c.sameAsDatabase) << c.path;
  }
  // Files that do not exist yet: the same directory and name without regard to
  // case are one file.
  const auto fresh = fileSystem->identify("LISTS\\NEW.TXT");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->newName, "new.txt");
  EXPECT_EQ(*fileSystem->identify("lists/new.txt"), *fresh);
  EXPECT_FALSE(*fileSystem->identify("SUB\\NEW.TXT") == *fresh);
  // No file at all: a directory, a missing directory, an unmapped drive.
  EXPECT_FALSE(fileSystem->identify("LISTS\\"));
  EXPECT_FALSE(fileSystem->identify("SUB"));
  EXPECT_FALSE(fileSystem->identify("NOWHERE\\NEW.TXT"));
  EXPECT_FALSE(fileSystem->identify("Q:\\NEW.TXT"));
}

TEST(HostFileSystem, HostPathsAreIdentifiedAsDosPathsAre) {
  CurrentScratchDir dir;
  createEntries(dir.path(),
                {"Filearea.bbs", "LISTS/", "LISTS/LINK.TXT>../Filearea.bbs", "OTHER.TXT", "SUB/"});
  auto fileSystem = makePosixFileSystem();
  const auto bbs = fileSystem->identify("Filearea.bbs");
  ASSERT_TRUE(bbs);
  // A host path names what it spells; one that names nothing is the entry its
  // directory holds in other letters, as the board's look-ups would take it.
  const struct {
    const char* path;
    bool sameAsDatabase;
  } existing[] = {{"Filearea.bbs", true},          {"LISTS/LINK.TXT", true},
                  {"./SUB/../Filearea.bbs", true}, {"OTHER.TXT", false},
                  {"FILEAREA.BBS", true},          {"LISTS/../filearea.BBS", true},
                  {"LISTS/link.txt", true},        {"other.txt", false}};
  for (const auto& c : existing) {
    const auto identity = fileSystem->identifyHost(c.path);
    ASSERT_TRUE(identity) << c.path;
    EXPECT_EQ(*identity == *bbs, c.sameAsDatabase) << c.path;
  }
  EXPECT_TRUE(fileSystem->identifyHost(dir / "Filearea.bbs") == *bbs);
  EXPECT_TRUE(fileSystem->identifyHost("/dev/null")->isCharacterDevice);
  // Files not there yet: one file with a DOS path of the same directory and name
  // without regard to case, also through directories that do not exist yet.
  const auto fresh = fileSystem->identify("LISTS\\NEW.TXT");
  ASSERT_TRUE(fresh);
  for (const char* same : {"LISTS/NEW.TXT", "LISTS//new.txt", "./SUB/../LISTS/New.Txt"}) {
    EXPECT_TRUE(fileSystem->identifyHost(same) == *fresh) << same;
  }
  EXPECT_FALSE(fileSystem->identifyHost("SUB/NEW.TXT") == *fresh);
  const auto deep = fileSystem->identifyHost("U8/Deeper/ALL.TXT");
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->newName, "u8/deeper/all.txt");
  EXPECT_TRUE(fileSystem->identifyHost("./u8/./deeper/all.txt") == *deep);
  EXPECT_FALSE(fileSystem->identifyHost("U8/ALL.TXT") == *deep);
  // A directory is known as one, in any letters.
  for (const char* directory : {"LISTS", "SUB/", ".", "lists"}) {
    const auto identity = fileSystem->identifyHost(directory);
    ASSERT_TRUE(identity) << directory;
    EXPECT_TRUE(identity->isDirectory) << directory;
    EXPECT_EQ(identity->newName, "") << directory;
  }
  EXPECT_TRUE(*fileSystem->identifyHost("lists") == *fileSystem->identifyHost("LISTS/"));
  EXPECT_FALSE(fileSystem->identifyHost("OTHER.TXT")->isDirectory);
  // No file at all: a path through a file or back out of a directory that does
  // not exist.
  for (const char* nothing : {"OTHER.TXT/NEW.TXT", "U8/../NEW.TXT"}) {
    EXPECT_FALSE(fileSystem->identifyHost(nothing)) << nothing;
  }
}

// Where a file the run writes lies: a link's target (one that leads nowhere at
// the name it leads to), an entry matched in other letters as spelled on disk,
// a new file where it will be made; and what it is.
TEST(HostFileSystem, TellsWhereAFileToBeWrittenLiesAndWhatItIs) {
  CurrentScratchDir dir;
  createEntries(dir.path(), {"real.json", "out.json>real.json", "dangling.json>sub/made.json",
                             "chain.json>dangling.json", "sub/", "Page.HTML", "pipe|"});
  fs::create_hard_link(dir / "real.json", dir / "second.json");
  ::chmod((dir / "Page.HTML").c_str(), 0444);
  auto fileSystem = makePosixFileSystem();
  const std::string real = fs::canonical(dir / "real.json").string();
  const struct {
    const char* path;
    std::string lies;
    bool link;
    bool regular;
    std::uint64_t links;
  } cases[] = {
      {"real.json", "real.json", false, true, 2},
      {"out.json", real, true, true, 2},
      {"dangling.json", "sub/made.json", true, false, 0},
      {"chain.json", "sub/made.json", true, false, 0},
      {"page.html", "Page.HTML", false, true, 1},
      {"new.json", "new.json", false, false, 0},
      {"pipe", "pipe", false, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto identity = fileSystem->identifyHost(c.path);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->path, c.lies);
    EXPECT_EQ(identity->isLink, c.link);
    EXPECT_EQ(identity->isRegular, c.regular);
    EXPECT_EQ(identity->links, c.links);
  }
  // A link that leads nowhere is the file it names, for a clash too.
  EXPECT_TRUE(*fileSystem->identifyHost("dangling.json") ==
              *fileSystem->identifyHost("sub/MADE.json"));
  EXPECT_EQ(fileSystem->identifyHost("real.json")->size, 10u);
  EXPECT_TRUE(fileSystem->identifyHost("real.json")->writable);
  if (::geteuid() != 0) {
    EXPECT_FALSE(fileSystem->identifyHost("Page.HTML")->writable);
  }
}

// A new file is the run's own: never made through a link or over a name taken.
// A replace gives the new file the old one's permission bits and keeps the old
// file under the new one's name, to be removed later; a directory is flushed
// as a file is.
TEST(HostFileSystem, ANewFileIsTheRunsOwnAndAReplaceKeepsTheOldOnesMode) {
  CurrentScratchDir dir;
  createEntries(dir.path(), {"taken", "aimed", "link>aimed", "sub/"});
  auto fileSystem = makePosixFileSystem();
  int error = kNoError;
  for (const char* name : {"taken", "link"}) {
    EXPECT_FALSE(fileSystem->createFile(name, Creation::kNew, error)) << name;
    EXPECT_NE(error, kNoError) << name;
  }
  EXPECT_EQ(contentsOf("aimed"), "0123456789");
  EXPECT_FALSE(fileSystem->createFile("missing/new", Creation::kNew, error));
  EXPECT_EQ(error, kPathNotFound);

  boardkit::writeFile("old", "old");
  ::chmod("old", 0640);
  auto file = fileSystem->createFile(".new", Creation::kNew, error);
  ASSERT_TRUE(file);
  ASSERT_EQ(file->write("new", 3), kNoError);
  ASSERT_EQ(file->close(), kNoError);
  EXPECT_EQ(fileSystem->flush(".new"), kNoError);
  bool oldKept = false;
  ASSERT_EQ(fileSystem->replace(".new", "old", oldKept), kNoError);
  EXPECT_EQ(contentsOf("old"), "new");
  struct stat st {};
  ASSERT_EQ(::stat("old", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(fs::exists(".new"), oldKept);
  if (oldKept) {
    EXPECT_EQ(contentsOf(".new"), "old");
  }
  EXPECT_EQ(fileSystem->flush("sub"), kNoError);
  EXPECT_EQ(fileSystem->flush("."), kNoError);
  EXPECT_NE(fileSystem->flush("nothing-here"), kNoError);
}

TEST(HostFileSystem, ALockHeldElsewhereIsBusyAndAMissingFileHasNone) {
  CurrentScratchDir dir;
  boardkit::writeFile(dir / "Dorantek.cfg", "cfg");
  ASSERT_EQ(::mkfifo((dir / "PIPE.CFG").c_str(), 0644), 0);
  auto fileSystem = makePosixFileSystem();
  bool busy = true;
  {
    auto lock = fileSystem->lockExclusive("DORANTEK.CFG", busy);
    EXPECT_TRUE(lock);
    EXPECT_FALSE(busy);
    // Another holder (another run) cannot take it.
    const int other = ::open((dir / "Dorantek.cfg").c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
  }
  const int other = ::open((dir / "Dorantek.cfg").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(fileSystem->lockExclusive("Dorantek.cfg", busy));
  EXPECT_TRUE(busy);
  ::close(other);
  for (const char* nothing : {"MISSING.CFG", "PIPE.CFG"}) {
    EXPECT_FALSE(fileSystem->lockExclusive(nothing, busy)) << nothing;
    EXPECT_FALSE(busy) << nothing;
  }
  // A lock file is made when missing, never through a link, and locks as a
  // file that was there does.
  {
    auto made = fileSystem->lockExclusive(".lock", Locking::kMakeFile, busy);
    EXPECT_TRUE(made);
    EXPECT_TRUE(fs::is_regular_file(dir / ".lock"));
    EXPECT_FALSE(fileSystem->lockExclusive(".lock", Locking::kExistingFile, busy));
    EXPECT_TRUE(busy);
  }
  EXPECT_TRUE(fileSystem->lockExclusive(".lock", Locking::kExistingFile, busy));
  EXPECT_FALSE(fileSystem->lockExclusive("missing.lock", Locking::kExistingFile, busy));
  fs::create_symlink("Dorantek.cfg", dir / ".planted");
  EXPECT_FALSE(fileSystem->lockExclusive(".planted", Locking::kMakeFile, busy));
  EXPECT_FALSE(busy);
}

TEST(HostFileSystem, DotDotStopsAtTheRootOfItsDrive) {
  CurrentScratchDir dir;
  createEntries(dir.path(), {"drive/", "drive/X.TXT", "OUT.TXT"});
  const ScopedEnv drive("DORANTEK_DRIVE_C", dir / "drive");
  auto fileSystem = makePosixFileSystem();
  int error = kNoError;
  EXPECT_TRUE(fileSystem->openRead("C:\\..\\..\\X.TXT", ReadKind::kText, error));
  EXPECT_TRUE(fileSystem->openRead("C:\\.\\X.TXT", ReadKind::kText, error));
  EXPECT_FALSE(fileSystem->openRead("C:\\..\\OUT.TXT", ReadKind::kText, error));
  EXPECT_EQ(error, kFileNotFound);
  // The directory itself, by "." or "..", is no file.
  EXPECT_FALSE(fileSystem->openRead("C:\\.", ReadKind::kText, error));
  EXPECT_EQ(error, kAccessDenied);
  EXPECT_FALSE(fileSystem->create("C:\\..", error));
  EXPECT_EQ(error, kAccessDenied);
}

// A file copied onto the end of another comes whole and in order after what was
// written before it, from the position its reader was at: by the host, and
// through the buffer for a reader the host does not know.
TEST(HostFileSystem, CopiesAFileOntoTheEndOfAnother) {
  CurrentScratchDir dir;
  std::string body;
  for (int i = 0; body.size() < 9 * 1024 * 1024 + 7; ++i) body += std::to_string(i) + ",";
  boardkit::writeFile("body", body);
  auto fileSystem = makePosixFileSystem();

  // Passes reads on; the host sees a reader of its own kind no more.
  class Relay final : public ReadableFile {
   public:
    explicit Relay(ReadableFile& inner) : inner_(inner) {}
    std::ptrdiff_t read(char* buffer, std::size_t size, int& error) override {
      return inner_.read(buffer, size, error);
    }
    std::ptrdiff_t readAt(std::uint64_t offset, char* buffer, std::size_t size,
                          int& error) override {
      return inner_.readAt(offset, buffer, size, error);
    }

   private:
    ReadableFile& inner_;
  };

  for (const bool relayed : {false, true}) {
    SCOPED_TRACE(relayed ? "through the buffer" : "by the host");
    int error = kNoError;
    auto source = fileSystem->openReadHost("body", error);
    ASSERT_TRUE(source);
    char skipped[3];
    ASSERT_EQ(source->read(skipped, sizeof skipped, error), 3);
    auto target = fileSystem->createHost("page", error);
    ASSERT_TRUE(target);
    ASSERT_EQ(target->write("head;", 5), kNoError);
    Relay relay(*source);
    bool readFailed = true;
    EXPECT_EQ(copyToEnd(relayed ? static_cast<ReadableFile&>(relay) : *source, *target, readFailed),
              kNoError);
    EXPECT_FALSE(readFailed);
    ASSERT_EQ(target->write(";tail", 5), kNoError);
    ASSERT_EQ(target->close(), kNoError);
    std::string page;
    const auto written = fileSystem->openReadHost("page", error);
    ASSERT_TRUE(written);
    std::string chunk(65536, '\0');
    for (std::ptrdiff_t got; (got = written->read(chunk.data(), chunk.size(), error)) > 0;) {
      page.append(chunk.data(), static_cast<std::size_t>(got));
    }
    EXPECT_EQ(page.size(), body.size() - 3 + 10);
    EXPECT_TRUE(page == "head;" + body.substr(3) + ";tail");
  }
}

// A file created over a large one is the same file, emptied before anything is
// written to it; one that cannot be opened for writing is refused at once.
TEST(HostFileSystem, CreatingOverALargeFileEmptiesItInPlace) {
  CurrentScratchDir dir;
  boardkit::writeFile("report.txt", std::string(3 * 1024 * 1024, 'o'));
  struct stat before {};
  ASSERT_EQ(::stat("report.txt", &before), 0);
  auto fileSystem = makePosixFileSystem();
  int error = kNoError;
  auto file = fileSystem->createHost("report.txt", error);
  ASSERT_TRUE(file);
  ASSERT_EQ(file->write("new", 3), kNoError);
  ASSERT_EQ(file->close(), kNoError);
  struct stat after {};
  ASSERT_EQ(::stat("report.txt", &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(contentsOf("report.txt"), "new");

  // Dropped unwritten, it is left empty all the same.
  boardkit::writeFile("other.txt", std::string(3 * 1024 * 1024, 'o'));
  fileSystem->createHost("other.txt", error).reset();
  EXPECT_EQ(contentsOf("other.txt"), "");

  fs::create_directory("sub");
  EXPECT_FALSE(fileSystem->createHost("sub", error));
  EXPECT_NE(error, kNoError);
}

// A large scratch file is closed on a helper thread, which the file system waits
// for; one that outlives the file system still reads and goes.
TEST(HostFileSystem, AScratchFileMayOutliveTheFileSystem) {
  CurrentScratchDir dir;
  auto fileSystem = makePosixFileSystem();
  auto scratch = fileSystem->createScratch();
  ASSERT_TRUE(scratch);
  const std::string body(3 * 1024 * 1024, 's');
  ASSERT_EQ(scratch->write(body.data(), body.size()), kNoError);
  fileSystem.reset();
  char tail[4] = {};
  int error = kNoError;
  EXPECT_EQ(scratch->readAt(body.size() - 4, tail, sizeof tail, error), 4);
  EXPECT_EQ(std::string(tail, 4), "ssss");
  scratch.reset();
}

// The names in `directory`, sorted.
std::vector<std::string> namesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// What a replacement lets go of goes at once without helpers. Handed to
// helpers, it goes while the run goes on, and the file system waits for every
// release, the batch not yet full too, before it goes itself.
TEST(HostFileSystem, ReleasesGoAtOnceWithoutHelpersAndAreWaitedForWithThem) {
  CurrentScratchDir dir;
  fs::create_directory("web");
  const auto replacePage = [](FileSystem& fileSystem, int times) {
    for (int i = 0; i < times; ++i) {
      boardkit::writeFile("web/page", "old");
      boardkit::writeFile("web/page.tmp", "new" + std::to_string(i));
      ASSERT_EQ(fileSystem.renameHost("web/page.tmp", "web/page"), kNoError);
    }
  };
  const std::vector<std::string> onlyThePage = {"page"};
  {
    auto fileSystem = makePosixFileSystem();
    for (int i = 0; i < 3; ++i) {
      replacePage(*fileSystem, 1);
      EXPECT_EQ(namesIn("web"), onlyThePage) << i;
    }
  }

  // The pool's one thread is held up until the file system is going.
  TaskPool helpers(1);
  std::promise<void> open;
  helpers.add([held = open.get_future()] { held.wait(); });
  auto fileSystem = makePosixFileSystem(&helpers);
  replacePage(*fileSystem, 20);  // the first at once, a batch of 16, three left over
  EXPECT_GT(namesIn("web").size(), 1u);
  std::thread opener([&open] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    open.set_value();
  });
  fileSystem.reset();
  EXPECT_EQ(namesIn("web"), onlyThePage);
  EXPECT_EQ(contentsOf("web/page"), "new19");
  opener.join();
}

// A large file written over is emptied once, by the helpers or by its writer,
// whichever comes first: the helpers' turn, after the writer's, leaves what was
// written since; and a writer that is itself a helper task (the pool's one
// thread) does not wait for another helper.
TEST(HostFileSystem, ALargeFileWrittenOverIsEmptiedOnceWhoeverComesFirst) {
  CurrentScratchDir dir;
  const std::string large(3 * 1024 * 1024, 'o');
  TaskPool helpers(1);
  auto fileSystem = makePosixFileSystem(&helpers);

  boardkit::writeFile("report.txt", large);
  std::promise<void> open;
  helpers.add([held = open.get_future()] { held.wait(); });
  int error = kNoError;
  auto file = fileSystem->createHost("report.txt", error);
  ASSERT_TRUE(file);
  ASSERT_EQ(file->write("new", 3), kNoError);  // before the helpers' turn
  open.set_value();
  helpers.add([] {}).get();  // after it
  ASSERT_EQ(file->write("more", 4), kNoError);
  ASSERT_EQ(file->close(), kNoError);
  EXPECT_EQ(contentsOf("report.txt"), "newmore");

  boardkit::writeFile("report.txt", large);
  const int written = helpers
                          .add([&] {
                            int failed = kNoError;
                            auto onHelper = fileSystem->createHost("report.txt", failed);
                            if (!onHelper) return failed;
                            failed = onHelper->write("again", 5);
                            return failed != kNoError ? failed : onHelper->close();
                          })
                          .get();
  EXPECT_EQ(written, kNoError);
  EXPECT_EQ(contentsOf("report.txt"), "again");
}

TEST(HostFileSystem, CopiesARangeOfAScratchFileOntoTheEndOfAnother) {
  CurrentScratchDir dir;
  std::string body;
  for (int i = 0; body.size() < 9 * 1024 * 1024 + 7; ++i) body += std::to_string(i) + ",";
  auto fileSystem = makePosixFileSystem();
  auto scratch = fileSystem->createScratch();
  ASSERT_TRUE(scratch);
  ASSERT_EQ(scratch->write(body.data(), body.size()), kNoError);

  int error = kNoError;
  auto target = fileSystem->createHost("page", error);
  ASSERT_TRUE(target);
  ASSERT_EQ(target->write("head;", 5), kNoError);
  bool readFailed = true;
  EXPECT_EQ(copyScratchRange(*scratch, 3, body.size() - 5, *target, readFailed), kNoError);
  EXPECT_FALSE(readFailed);
  // Past the end of the scratch file: a read failure, after what was there.
  EXPECT_NE(copyScratchRange(*scratch, body.size() - 2, 4, *target, readFailed), kNoError);
  EXPECT_TRUE(readFailed);
  ASSERT_EQ(target->write(";tail", 5), kNoError);
  ASSERT_EQ(target->close(), kNoError);
  std::string page;
  std::FILE* file = std::fopen("page", "rb");
  ASSERT_NE(file, nullptr);
  char block[65536];
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) {
    page.append(block, got);
  }
  std::fclose(file);
  EXPECT_EQ(page.size(), body.size() + 7);
  EXPECT_TRUE(page ==
              "head;" + body.substr(3, body.size() - 5) + body.substr(body.size() - 2) + ";tail");
}

TEST(HostFileSystem, ARenamePublishesOverWhatIsThereAndLeavesNothingBehind) {
  CurrentScratchDir dir;
  fs::create_directory("web");
  auto fileSystem = makePosixFileSystem();
  struct Case {
    const char* what;
    std::function<void()> before;
    const char* sharing;  // another name that must see the new file
    bool link;            // "out" stays a symbolic link
  };
  const std::vector<Case> cases = {
      {"no file there", [] {}, nullptr, false},
      {"an ordinary file", [] { boardkit::writeFile("out", "old"); }, nullptr, false},
      {"a file with a second link",
       [] {
         boardkit::writeFile("out", "old");
         fs::create_hard_link("out", "second");
       },
       "second", false},
      {"a symbolic link",
       [] {
         boardkit::writeFile("aimed", "old");
         fs::create_symlink("aimed", "out");
       },
       "aimed", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"out", "out.tmp", "second", "aimed"}) fs::remove(name);
    c.before();
    boardkit::writeFile("out.tmp", "new");
    EXPECT_EQ(fileSystem->renameHost("out.tmp", "out"), kNoError);
    EXPECT_FALSE(fs::exists(fs::symlink_status("out.tmp")));
    EXPECT_EQ(fs::is_symlink("out"), c.link);
    EXPECT_EQ(contentsOf("out"), "new");
    if (c.sharing != nullptr) {
      EXPECT_EQ(contentsOf(c.sharing), "new");
    }
  }
  // A directory in the way is an error, and the new file stays where it was.
  fs::remove("out");
  fs::create_directory("out");
  boardkit::writeFile("out/inside", "old");
  boardkit::writeFile("out.tmp", "new");
  EXPECT_NE(fileSystem->renameHost("out.tmp", "out"), kNoError);
  EXPECT_EQ(contentsOf("out.tmp"), "new");
  EXPECT_EQ(contentsOf("out/inside"), "old");

  // Replaced twice under the same names at once: each new file stands, and once
  // the file system is done, nothing else is left in the directory.
  for (const char* content : {"first", "second", "third"}) {
    boardkit::writeFile("web/page.tmp", content);
    if (!fs::exists("web/page")) boardkit::writeFile("web/page", "old");
    ASSERT_EQ(fileSystem->renameHost("web/page.tmp", "web/page"), kNoError);
    EXPECT_EQ(contentsOf("web/page"), content);
  }
  fileSystem.reset();
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator("web")) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"page"});
}

}  // namespace
}  // namespace dorantek

namespace dorantek {
namespace {

// The current directory as a DOS path: the drive whose directory holds it (the
// most specific), then its directories below that drive's root as the
// look-ups see them (a name in UTF-8 as its CP437 form); without a drive, every
// directory from the host's root.
TEST(PosixFileSystem, TellsTheCurrentDirectoryOnItsDrive) {
  CurrentScratchDir dir;
  fs::create_directories(dir / "bbs/\xC3\xA9t\xC3\xA9");
  std::string fromRoot;
  for (const auto& part : fs::canonical(dir.path()).relative_path())
    fromRoot += part.string() + "\\";
  const struct {
    std::vector<std::pair<char, std::string>> drives;
    std::string current;  // relative to the scratch directory
    std::string want;
  } cases[] = {
      {{{'C', dir.path()}}, ".", "C:\\"},
      {{{'C', dir.path()}}, "bbs/\xC3\xA9t\xC3\xA9", "C:\\bbs\\\x82t\x82\\"},
      {{{'C', dir.path()}, {'D', dir / "bbs"}}, "bbs/\xC3\xA9t\xC3\xA9", "D:\\\x82t\x82\\"},
      {{{'D', dir / "bbs"}, {'E', dir / "bbs"}}, "bbs", "D:\\"},
      {{{'C', dir / "elsewhere"}}, "bbs", "\\" + fromRoot + "bbs\\"},
  };
  fs::create_directories(dir / "elsewhere");
  for (const auto& c : cases) {
    std::vector<std::unique_ptr<ScopedEnv>> drives;
    for (const auto& [letter, path] : c.drives) {
      drives.push_back(std::make_unique<ScopedEnv>(driveVariableName(letter), path));
    }
    fs::current_path(dir / c.current);
    EXPECT_EQ(makePosixFileSystem()->currentDirectory(), c.want) << c.current;
  }
  fs::current_path(dir.path());
}

}  // namespace
}  // namespace dorantek
