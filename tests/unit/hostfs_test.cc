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
using testing_support::createDos;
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
    EXPECT_FALSE(openDosFile(*fileSystem, "C:\\FILES\\GAMES\\GAME.ZIP", ReadKind::kText, error));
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

  auto config = openDosFile(*fileSystem, "DORANTEK.CFG", ReadKind::kText, error);
  ASSERT_TRUE(config);
  char buffer[8];
  EXPECT_EQ(config->read(buffer, sizeof buffer, error), 3);

  const auto write = [&](const std::string& dosPath) {
    auto file = createDos(*fileSystem, dosPath, error);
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
    auto file = openDosFile(*fileSystem, dosPath, ReadKind::kText, error);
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
    EXPECT_FALSE(openDosFile(*fileSystem, c.path, ReadKind::kRecords, error)) << c.path;
    EXPECT_EQ(error, c.readError) << "read " << c.path;
    error = kNoError;
    const bool created = createDos(*fileSystem, c.path, error) != nullptr;
    EXPECT_EQ(created, c.createError == kNoError) << c.path;
    EXPECT_EQ(error, c.createError) << "create " << c.path;
  }

  // A FIFO is no record file; opening it neither blocks nor succeeds.
  int error = kNoError;
  EXPECT_FALSE(openDosFile(*fileSystem, "pipe", ReadKind::kRecords, error));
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
  auto file = openDosFile(*fileSystem, "FILEAREA.BBS", ReadKind::kRecords, error);
  ASSERT_TRUE(file) << "error " << error;
  char buffer[16];
  EXPECT_EQ(file->read(buffer, sizeof buffer, error), 7);
  // Creating over a file that may not be written is denied.
  EXPECT_FALSE(createDos(*fileSystem, "allfiles.txt", error));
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
  const auto bbs = testing_support::identifyDos(*fileSystem, "Filearea.bbs");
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
    const auto identity = testing_support::identifyDos(*fileSystem, c.path);
    ASSERT_TRUE(identity) << c.path;
    EXPECT_EQ(*identity == *bbs, c.sameAsDatabase) << c.path;
  }
  // Files that do not exist yet: the same directory and name without regard to
  // case are one file.
  const auto fresh = testing_support::identifyDos(*fileSystem, "LISTS\\NEW.TXT");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->newName, "new.txt");
  EXPECT_EQ(*testing_support::identifyDos(*fileSystem, "lists/new.txt"), *fresh);
  EXPECT_FALSE(*testing_support::identifyDos(*fileSystem, "SUB\\NEW.TXT") == *fresh);
  // No file at all: a directory, a missing directory, an unmapped drive.
  EXPECT_FALSE(testing_support::identifyDos(*fileSystem, "LISTS\\"));
  EXPECT_FALSE(testing_support::identifyDos(*fileSystem, "SUB"));
  EXPECT_FALSE(testing_support::identifyDos(*fileSystem, "NOWHERE\\NEW.TXT"));
  EXPECT_FALSE(testing_support::identifyDos(*fileSystem, "Q:\\NEW.TXT"));
}

TEST(HostFileSystem, HostPathsAreIdentifiedAsDosPathsAre) {
  CurrentScratchDir dir;
  createEntries(dir.path(),
                {"Filearea.bbs", "LISTS/", "LISTS/LINK.TXT>../Filearea.bbs", "OTHER.TXT", "SUB/"});
  auto fileSystem = makePosixFileSystem();
  const auto bbs = testing_support::identifyDos(*fileSystem, "Filearea.bbs");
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
    const auto identity = fileSystem->identify(c.path);
    ASSERT_TRUE(identity) << c.path;
    EXPECT_EQ(*identity == *bbs, c.sameAsDatabase) << c.path;
  }
  EXPECT_TRUE(fileSystem->identify(dir / "Filearea.bbs") == *bbs);
  EXPECT_TRUE(fileSystem->identify("/dev/null")->isCharacterDevice);
  // Files not there yet: one file with a DOS path of the same directory and name
  // without regard to case, also through directories that do not exist yet.
  const auto fresh = testing_support::identifyDos(*fileSystem, "LISTS\\NEW.TXT");
  ASSERT_TRUE(fresh);
  for (const char* same : {"LISTS/NEW.TXT", "LISTS//new.txt", "./SUB/../LISTS/New.Txt"}) {
    EXPECT_TRUE(fileSystem->identify(same) == *fresh) << same;
  }
  EXPECT_FALSE(fileSystem->identify("SUB/NEW.TXT") == *fresh);
  const auto deep = fileSystem->identify("U8/Deeper/ALL.TXT");
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->newName, "u8/deeper/all.txt");
  EXPECT_TRUE(fileSystem->identify("./u8/./deeper/all.txt") == *deep);
  EXPECT_FALSE(fileSystem->identify("U8/ALL.TXT") == *deep);
  // A directory is known as one, in any letters.
  for (const char* directory : {"LISTS", "SUB/", ".", "lists"}) {
    const auto identity = fileSystem->identify(directory);
    ASSERT_TRUE(identity) << directory;
    EXPECT_TRUE(identity->isDirectory) << directory;
    EXPECT_EQ(identity->newName, "") << directory;
  }
  EXPECT_TRUE(*fileSystem->identify("lists") == *fileSystem->identify("LISTS/"));
  EXPECT_FALSE(fileSystem->identify("OTHER.TXT")->isDirectory);
  // No file at all: a path through a file or back out of a directory that does
  // not exist.
  for (const char* nothing : {"OTHER.TXT/NEW.TXT", "U8/../NEW.TXT"}) {
    EXPECT_FALSE(fileSystem->identify(nothing)) << nothing;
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
    const auto identity = fileSystem->identify(c.path);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->path, c.lies);
    EXPECT_EQ(identity->isLink, c.link);
    EXPECT_EQ(identity->isRegular, c.regular);
    EXPECT_EQ(identity->links, c.links);
  }
  // A link that leads nowhere is the file it names, for a clash too.
  EXPECT_TRUE(*fileSystem->identify("dangling.json") == *fileSystem->identify("sub/MADE.json"));
  EXPECT_EQ(fileSystem->identify("real.json")->size, 10u);
  EXPECT_TRUE(fileSystem->identify("real.json")->writable);
  if (::geteuid() != 0) {
    EXPECT_FALSE(fileSystem->identify("Page.HTML")->writable);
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
    EXPECT_FALSE(fileSystem->create(name, Creation::kNew, error)) << name;
    EXPECT_NE(error, kNoError) << name;
  }
  EXPECT_EQ(contentsOf("aimed"), "0123456789");
  EXPECT_FALSE(fileSystem->create("missing/new", Creation::kNew, error));
  EXPECT_EQ(error, kPathNotFound);

  boardkit::writeFile("old", "old");
  ::chmod("old", 0640);
  auto file = fileSystem->create(".new", Creation::kNew, error);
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
    auto lock = fileSystem->lockExclusive(fileSystem->resolve("DORANTEK.CFG").hostPath,
                                          Locking::kExistingFile, busy);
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
  EXPECT_FALSE(fileSystem->lockExclusive("Dorantek.cfg", Locking::kExistingFile, busy));
  EXPECT_TRUE(busy);
  ::close(other);
  for (const char* nothing : {"MISSING.CFG", "PIPE.CFG"}) {
    EXPECT_FALSE(fileSystem->lockExclusive(nothing, Locking::kExistingFile, busy)) << nothing;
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
  EXPECT_TRUE(openDosFile(*fileSystem, "C:\\..\\..\\X.TXT", ReadKind::kText, error));
  EXPECT_TRUE(openDosFile(*fileSystem, "C:\\.\\X.TXT", ReadKind::kText, error));
  EXPECT_FALSE(openDosFile(*fileSystem, "C:\\..\\OUT.TXT", ReadKind::kText, error));
  EXPECT_EQ(error, kFileNotFound);
  // The directory itself, by "." or "..", is no file.
  EXPECT_FALSE(openDosFile(*fileSystem, "C:\\.", ReadKind::kText, error));
  EXPECT_EQ(error, kAccessDenied);
  EXPECT_FALSE(createDos(*fileSystem, "C:\\..", error));
  EXPECT_EQ(error, kAccessDenied);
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

TEST(HostFileSystem, CopiesARangeOfAScratchFileOntoTheEndOfAnother) {
  CurrentScratchDir dir;
  std::string body;
  for (int i = 0; body.size() < 9 * 1024 * 1024 + 7; ++i) body += std::to_string(i) + ",";
  auto fileSystem = makePosixFileSystem();
  auto scratch = fileSystem->createScratch();
  ASSERT_TRUE(scratch);
  ASSERT_EQ(scratch->write(body.data(), body.size()), kNoError);

  int error = kNoError;
  auto target = fileSystem->create("page", Creation::kNew, error);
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

// A replace puts the new file in the place of whatever file is there, or none:
// the old one lies under the new one's name when it is kept, to be removed,
// and nothing else is left; a directory in the way is an error that leaves
// both as they were.
TEST(HostFileSystem, AReplacePutsTheNewFileInPlaceAndLeavesOnlyTheOldOneAside) {
  CurrentScratchDir dir;
  fs::create_directory("web");
  auto fileSystem = makePosixFileSystem();
  for (const bool there : {false, true}) {
    SCOPED_TRACE(there ? "over a file" : "over nothing");
    fs::remove("web/page");
    if (there) boardkit::writeFile("web/page", "old");
    boardkit::writeFile("web/.new", "new");
    bool oldKept = true;
    ASSERT_EQ(fileSystem->replace("web/.new", "web/page", oldKept), kNoError);
    EXPECT_EQ(contentsOf("web/page"), "new");
    EXPECT_FALSE(oldKept && !there) << "nothing was there to keep";
    if (oldKept) {
      EXPECT_EQ(contentsOf("web/.new"), "old");
      ASSERT_EQ(fileSystem->remove("web/.new"), kNoError);
    }
    EXPECT_EQ(namesIn("web"), std::vector<std::string>{"page"});
  }
  fs::create_directory("web/dir");
  boardkit::writeFile("web/dir/inside", "old");
  boardkit::writeFile("web/.new", "new");
  bool oldKept = false;
  EXPECT_NE(fileSystem->replace("web/.new", "web/dir", oldKept), kNoError);
  EXPECT_EQ(contentsOf("web/.new"), "new");
  EXPECT_EQ(contentsOf("web/dir/inside"), "old");
  EXPECT_EQ(fileSystem->remove("web/missing"), kFileNotFound);
  EXPECT_EQ(fileSystem->makeDirectory("web/made"), kNoError);
  EXPECT_EQ(fileSystem->makeDirectory("web/made"), kNoError) << "there already";
  EXPECT_EQ(fileSystem->makeDirectory("web/page"), kAccessDenied) << "a file";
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
