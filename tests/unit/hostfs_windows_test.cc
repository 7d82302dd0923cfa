// The Windows host layer on the real file system: CP437 names through UTF-16,
// drive letters, the current drive, host paths in UTF-8, Win32 errors as DOS
// numbers, file times and the usable processors.
#include <windows.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "boardkit.h"
#include "platform/host_platform.h"
#include "platform/windows_host.h"
#include "support/fakes.h"
#include "support/unwritable.h"

namespace dorantek {
namespace {

using testing_support::CurrentScratchDir;

// Sets an environment variable (or removes it, for an empty value) for the
// guard's lifetime.
class ScopedEnv {
 public:
  // Reads the old value before setting the new one, so the destructor can put it back. The buffer
  // holds the longest value Windows allows, 32767 characters and the terminator.
  ScopedEnv(const std::string& name, const std::string& value) : name_(hostName(name)) {
    wchar_t old[32768];
    const DWORD got = ::GetEnvironmentVariableW(name_.c_str(), old, 32768);
    // A return of 0 means unset or empty, and both leave old_ without a value. A return of 32768
    // or more would be a needed size, not a length read.
    if (got > 0 && got < 32768) old_ = std::wstring(old, got);
    ::SetEnvironmentVariableW(name_.c_str(), value.empty() ? nullptr : hostName(value).c_str());
  }
  // Removes the variable where there was no old value. Guards in one scope unwind in reverse
  // order, so two on the same name still end at the first one's old value.
  ~ScopedEnv() { ::SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }

 private:
  std::wstring name_;
  std::optional<std::wstring> old_;
};

// Gives the name as the finder reports it, not as the caller spelled it, so the tables can check
// the spelling. A miss becomes ordinary text and is compared in the same way as a hit.
std::string foundName(FileSystem& fileSystem, const std::string& dosPath) {
  const auto found = fileSystem.newFinder()->findFirst(dosPath);
  return found ? found->name : "(not found)";
}

TEST(WindowsFileSystem, RecordNamesInCp437FindTheirUnicodeNames) {
  CurrentScratchDir dir;
  // The literal is split after \x9A because a hex escape takes every hex digit that follows, and
  // the B and E of BER are hex digits.
  boardkit::writeFile(dir /
                          "\x9A"
                          "BER.ZIP",
                      "x");
  boardkit::writeFile(dir / "FILES/\x8E\x99/Z.TXT", "x");
  // A name that CP437 cannot spell: no record can name it.
  boardkit::writeFile(dir / "A.ZIP", "x");
  // The file is made under a plain name and then renamed through a wide path, since the CP437 text
  // given to writeFile has no byte for U+0141.
  std::filesystem::rename(boardkit::hostPath(dir / "A.ZIP"),
                          std::filesystem::path(boardkit::hostPath(dir.path())) / L"\u0141ODZ.ZIP");
  // Without this check, "?ODZ.ZIP" could be reported as not found merely because the rename had
  // not made the file.
  ASSERT_TRUE(std::filesystem::exists(boardkit::hostPath(dir.path()) / L"\u0141ODZ.ZIP"));
  auto fileSystem = makeHostFileSystem();
  const struct {
    std::string dosPath;
    std::string found;
  } cases[] = {
      {"\x9A"
       "BER.ZIP",
       "\x9A"
       "BER.ZIP"},
      {"\x81"
       "ber.zip",
       "\x9A"
       "BER.ZIP"},  // the host's case-blind rule knows the umlaut
      {"?BER.*",
       "\x9A"
       "BER.ZIP"},
      {"*.ZIP",
       "\x9A"
       "BER.ZIP"},
      {"FILES\\\x84\x94\\z.txt", "Z.TXT"},
      {"?ODZ.ZIP", "(not found)"},
  };
  for (const auto& c : cases) EXPECT_EQ(foundName(*fileSystem, c.dosPath), c.found) << c.dosPath;
  // The finder cases look at the first match only. The whole list shows that the U+0141 file is
  // left out altogether, not just sorted later, and that the folder FILES is not listed as a file.
  const auto names = fileSystem->listFiles("*");
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"\x9A"
                                              "BER.ZIP"}));
  int error = kNoError;
  EXPECT_TRUE(testing_support::createDos(*fileSystem, "FILES\\\x8E\x99\\NEW\xE1.TXT", error))
      << error;
  // Checked through UTF-16, apart from the layer's own conversion: bytes 8E 99 must have led into
  // the existing folder U+00C4 U+00D6, and E1 must have become U+00DF.
  EXPECT_TRUE(std::filesystem::exists(boardkit::hostPath(dir.path()) / L"FILES" / L"\u00C4\u00D6" /
                                      L"NEW\u00DF.TXT"));
}

TEST(WindowsFileSystem, DrivesFollowTheirVariableElseTheHostDrive) {
  CurrentScratchDir dir;
  boardkit::writeFile(dir / "drive_d/FILES/GAME.ZIP", "12345");
  boardkit::writeFile(dir / "HOST.ZIP", "x");
  // One file system serves both blocks below while the variables change around it, so a drive's
  // mapping has to be looked up at each call and not kept from construction.
  auto fileSystem = makeHostFileSystem();
  const std::string here = std::filesystem::current_path().string();  // "C:\...": a host drive
  // The letter and the part after "C:" are cut out by position, which needs a path that starts
  // with a drive and not with a network share.
  ASSERT_GE(here.size(), 3u);
  ASSERT_EQ(here[1], ':');
  const std::string letter = here.substr(0, 1);
  {
    ScopedEnv unmapped("DORANTEK_DRIVE_" + letter, "");
    ScopedEnv d("DORANTEK_DRIVE_D", dir / "drive_d");
    EXPECT_EQ(foundName(*fileSystem, "D:\\FILES\\GAME.ZIP"), "GAME.ZIP");
    // With no backslash after the colon the path is still taken from the root of the mapped drive,
    // and case and slash direction do not matter.
    EXPECT_EQ(foundName(*fileSystem, "d:files/game.zip"), "GAME.ZIP");
    // A ".." at the root stays at the root: D:\..\FILES\.\GAME.ZIP comes down to FILES\GAME.ZIP
    // inside drive_d and cannot climb into the scratch directory above it.
    EXPECT_EQ(foundName(*fileSystem, "D:\\..\\FILES\\.\\GAME.ZIP"), "GAME.ZIP");
    // No variable for the letter: the host's own drive.
    EXPECT_EQ(foundName(*fileSystem, here + "\\HOST.ZIP"), "HOST.ZIP");
    // Without a drive, from the root: the current directory's drive.
    EXPECT_EQ(foundName(*fileSystem, here.substr(2) + "\\HOST.ZIP"), "HOST.ZIP");
  }
  {
    // The current directory lies in a mapped drive: "\" is that drive's root.
    ScopedEnv mapped("DORANTEK_DRIVE_C", dir.path());
    EXPECT_EQ(foundName(*fileSystem, "\\HOST.ZIP"), "HOST.ZIP");
    EXPECT_EQ(foundName(*fileSystem, "\\..\\DRIVE_D\\FILES\\GAME.ZIP"), "GAME.ZIP");
    // Once C is mapped, a full host path on C is looked up below the scratch directory, as
    // scratch\path\of\scratch\HOST.ZIP, where nothing lies.
    EXPECT_EQ(foundName(*fileSystem, here + "\\HOST.ZIP"), "(not found)");
  }
}

TEST(WindowsFileSystem, MapsFailuresToDosErrorNumbers) {
  CurrentScratchDir dir;
  boardkit::writeFile(dir / "plain.txt", "x");
  boardkit::writeFile(dir / "LOCKED.TXT", "x");
  std::filesystem::create_directories(boardkit::hostPath(dir / "SUBDIR"));
  auto fileSystem = makeHostFileSystem();
  // Held open by another program that shares it with no one.
  const HANDLE locked =
      ::CreateFileW(boardkit::hostPath(dir / "LOCKED.TXT").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  // In this table kNoError means that the call must succeed. A folder named as a file is refused
  // as access denied, with or without a trailing backslash, while a missing folder is a missing
  // path.
  const struct {
    std::string path;
    int readError;
    int createError;
  } cases[] = {
      {"MISSING.TXT", kFileNotFound, kNoError},  {"NODIR\\X.TXT", kPathNotFound, kPathNotFound},
      {"SUBDIR", kAccessDenied, kAccessDenied},  {"subdir\\", kAccessDenied, kAccessDenied},
      {"NODIR\\", kPathNotFound, kPathNotFound}, {"LOCKED.TXT", kAccessDenied, kAccessDenied},
  };
  for (const auto& c : cases) {
    int error = kNoError;
    // The read comes before the create: MISSING.TXT must still be absent here, and the create
    // below then makes it.
    const bool opened = openDosFile(*fileSystem, c.path, ReadKind::kRecords, error) != nullptr;
    EXPECT_EQ(opened, c.readError == kNoError) << c.path;
    EXPECT_EQ(error, c.readError) << "read " << c.path;
    // Cleared so that the read's number cannot pass for the create's. After MISSING.TXT it would
    // still hold kFileNotFound, where the create expects kNoError.
    error = kNoError;
    const bool created = testing_support::createDos(*fileSystem, c.path, error) != nullptr;
    EXPECT_EQ(created, c.createError == kNoError) << c.path;
    EXPECT_EQ(error, c.createError) << "create " << c.path;
  }
  ::CloseHandle(locked);
}

TEST(WindowsFileSystem, AReadOnlyFileIsReadButNotCreatedOver) {
  CurrentScratchDir dir;
  boardkit::writeFile(dir / "Filearea.bbs", "records");
  const testing_support::UnwritableFile readOnly(dir / "Filearea.bbs");
  ASSERT_TRUE(readOnly.ok());
  auto fileSystem = makeHostFileSystem();
  int error = kNoError;
  auto file = openDosFile(*fileSystem, "FILEAREA.BBS", ReadKind::kRecords, error);
  ASSERT_TRUE(file) << error;
  char buffer[16];
  // Seven is the length of "records": a read larger than the file gives the short count and not an
  // error.
  EXPECT_EQ(file->read(buffer, sizeof buffer, error), 7);
  // The probe below shares the file with no one, so a reader still open would make it fail for
  // that reason and hide whether the read-only mark is what stops a write.
  file.reset();
  const HANDLE probe = ::CreateFileW(boardkit::hostPath(dir / "Filearea.bbs").c_str(),
                                     GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    ::CloseHandle(probe);
    GTEST_SKIP() << "this host lets the process write a read-only file (Wine run as root)";
  }
  EXPECT_FALSE(testing_support::createDos(*fileSystem, "filearea.bbs", error));
  EXPECT_EQ(error, kAccessDenied);
}

// Reads in binary, so line ends arrive unchanged. A file that cannot be opened gives empty text,
// not an error, so callers should compare with text that is not empty.
std::string hostFileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A failed ASSERT leaves only this helper. The calling test is marked as failed but runs on.
void writeAll(WritableFile& file, const std::string& text) {
  ASSERT_EQ(file.write(text.data(), text.size()), kNoError);
}

// Host paths are the command line's UTF-8 text, in the host's own spelling: any
// character, no drive mapping, no case matching.
TEST(WindowsFileSystem, HostPathsTakeUtf8TextOfAnyCharacter) {
  CurrentScratchDir dir;
  auto fileSystem = makeHostFileSystem();
  // Neither CP437 nor the usual ANSI code pages can spell "\u0141" or "\u263A".
  const std::string folder =
      "\xC5\x81\xC3\xB3"
      "d\xC5\xBA \xE2\x98\xBA";
  // The same folder as the UTF-8 bytes above, spelled in UTF-16: C5 81 is U+0141 and E2 98 BA is
  // U+263A. Checks through this path do not depend on the layer's own conversion.
  const std::filesystem::path hostFolder =
      std::filesystem::path(boardkit::hostPath(dir.path())) / L"\u0141\u00F3d\u017A \u263A";
  ASSERT_EQ(fileSystem->makeDirectory(folder), kNoError);
  EXPECT_TRUE(std::filesystem::is_directory(hostFolder));
  EXPECT_EQ(fileSystem->makeDirectory(folder), kNoError) << "already there";

  int error = kNoError;
  // The first round replaces nothing and the second replaces an existing page. The second create
  // also needs the first replace to have moved .page.new away, since kNew refuses a name that is
  // taken.
  for (const std::string text : {"first", "second"}) {
    auto file = fileSystem->create(folder + "/.page.new", Creation::kNew, error);
    ASSERT_TRUE(file) << error;
    writeAll(*file, text);
    // Closed before the replace, so that the text is written out and no open handle stands in the
    // way of the move.
    file.reset();
    // The second replaces the page the first one made.
    bool oldKept = false;
    ASSERT_EQ(fileSystem->replace(folder + "/.page.new", folder + "/page.html", oldKept), kNoError);
    EXPECT_FALSE(oldKept);
    EXPECT_EQ(hostFileText(hostFolder / L"page.html"), text);
  }
  EXPECT_FALSE(std::filesystem::exists(hostFolder / L".page.new"));

  auto page = fileSystem->openRead(folder + "\\page.html", ReadKind::kText, error);
  ASSERT_TRUE(page) << error;
  char buffer[16];
  EXPECT_EQ(page->read(buffer, sizeof buffer, error), 6);
  EXPECT_EQ(std::string(buffer, 6), "second");
  // Windows can refuse to delete a file that is still open, so the reader goes first.
  page.reset();

  EXPECT_EQ(fileSystem->remove(folder + "/page.html"), kNoError);
  EXPECT_FALSE(std::filesystem::exists(hostFolder / L"page.html"));
}

// A file made or read in a missing folder is a missing path, as a DOS path's
// is; a removal there is of a missing file, as on other hosts.
TEST(WindowsFileSystem, HostPathFailuresHaveDosNumbers) {
  CurrentScratchDir dir;
  boardkit::writeFile(dir / "plain.txt", "x");
  auto fileSystem = makeHostFileSystem();
  int error = kNoError;
  EXPECT_FALSE(fileSystem->create("missing/catalogue.json", Creation::kNew, error));
  EXPECT_EQ(error, kPathNotFound);
  error = kNoError;
  EXPECT_FALSE(fileSystem->openRead("absent.html", ReadKind::kText, error));
  EXPECT_EQ(error, kFileNotFound);
  EXPECT_EQ(fileSystem->remove("absent.html"), kFileNotFound);
  bool oldKept = false;
  EXPECT_EQ(fileSystem->replace("absent.tmp", "absent.html", oldKept), kFileNotFound);
  EXPECT_EQ(fileSystem->makeDirectory("plain.txt"), kAccessDenied);
  // A missing parent is not created, and here the number is kFileNotFound, unlike the
  // kPathNotFound that create gives for a file in a missing folder.
  EXPECT_EQ(fileSystem->makeDirectory("missing/u8"), kFileNotFound);
  EXPECT_FALSE(fileSystem->create("plain.txt", Creation::kNew, error)) << "a name taken";
}

// For a message, a host path is named as the host takes it from the current
// directory: its own drive letters, "." and ".." as Windows reads them, never
// through a drive variable.
TEST(WindowsFileSystem, AHostPathIsNamedAsTheHostTakesIt) {
  CurrentScratchDir dir;
  auto fileSystem = makeHostFileSystem();
  const std::string here = std::filesystem::current_path().string();
  const std::string parent = std::filesystem::current_path().parent_path().string();
  // The mapping is there to be ignored: C:\srv\x.json below must come back unchanged and not lead
  // into drive_c.
  ScopedEnv mapped("DORANTEK_DRIVE_C", dir / "drive_c");
  EXPECT_EQ(fileSystem->absoluteHostPathOf("web/page.html"), here + "\\web\\page.html");
  // No folder web exists here, so "web\.." is cancelled in the text alone, without a look at the
  // disk.
  EXPECT_EQ(fileSystem->absoluteHostPathOf(".\\web\\..\\x.json"), here + "\\x.json");
  EXPECT_EQ(fileSystem->absoluteHostPathOf("../x.json"), parent + "\\x.json");
  EXPECT_EQ(fileSystem->absoluteHostPathOf(here + "\\x.json"), here + "\\x.json");
  EXPECT_EQ(fileSystem->absoluteHostPathOf("C:\\srv\\x.json"), "C:\\srv\\x.json");
}

// A file of other letters is where a name of the board's lies, spelled as on
// disk: replaced there, it keeps that spelling.
TEST(WindowsFileSystem, AFileReplacedKeepsItsSpellingOnDisk) {
  CurrentScratchDir dir;
  boardkit::writeFile(dir / "Lists/DirS.lST", "old");
  auto fileSystem = makeHostFileSystem();
  const ResolvedPath list = fileSystem->resolve("LISTS\\DIRS.LST");
  const auto identity = fileSystem->identify(list.hostPath);
  ASSERT_TRUE(identity);
  // The name is found on disk in full, if in other letters, so no new name is left over and path
  // carries the disk's spelling.
  EXPECT_TRUE(identity->newName.empty());
  ASSERT_TRUE(identity->path.ends_with("DirS.lST")) << identity->path;
  int error = kNoError;
  auto file = fileSystem->create("Lists/.new", Creation::kNew, error);
  ASSERT_TRUE(file) << error;
  writeAll(*file, "new");
  file.reset();
  bool oldKept = false;
  // The target is the path from identify, not the board's LISTS\DIRS.LST, and that is how the old
  // spelling survives the replace.
  ASSERT_EQ(fileSystem->replace("Lists/.new", identity->path, oldKept), kNoError);
  std::vector<std::wstring> names;
  for (const auto& entry : std::filesystem::directory_iterator(boardkit::hostPath(dir / "Lists"))) {
    names.push_back(entry.path().filename().wstring());
  }
  // The folder is listed because opening a file ignores case and would accept any spelling. A
  // single entry also shows that .new is gone.
  EXPECT_EQ(names, std::vector<std::wstring>{L"DirS.lST"});
  EXPECT_EQ(hostFileText(boardkit::hostPath(dir / "Lists/DirS.lST")), "new");
}

// The count follows the process's affinity mask.
TEST(WindowsCpus, TheAffinityMaskBoundsTheUsableCount) {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  ASSERT_TRUE(::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system));
  EXPECT_GE(usableCpuCount(), 1u);
  // The two lowest processors the process may use.
  DWORD_PTR two = 0;
  // Collects set bits from the lowest up: a mask of 1101 in binary gives 0101. The test for zero
  // ends the loop when the bit is shifted out of the mask, as happens with a single processor.
  for (DWORD_PTR bit = 1; bit != 0 && std::popcount(static_cast<std::uint64_t>(two)) < 2;
       bit <<= 1) {
    if ((process & bit) != 0) two |= bit;
  }
  if (std::popcount(static_cast<std::uint64_t>(two)) < 2) GTEST_SKIP() << "one processor";
  ASSERT_TRUE(::SetProcessAffinityMask(::GetCurrentProcess(), two));
  // The count was already asked for above, so a value kept from that call would fail here on a
  // host with more than two processors. The full mask is restored before the check, so later tests
  // get their processors back.
  const unsigned count = usableCpuCount();
  ::SetProcessAffinityMask(::GetCurrentProcess(), process);
  EXPECT_EQ(count, 2u);
}

TEST(WindowsErrors, EachWin32ErrorHasItsDosNumber) {
  // The operation matters where the Win32 error says little: ERROR_GEN_FAILURE is a missing file
  // on an open but a write error on a create.
  const struct {
    DWORD error;
    IoOperation operation;
    int dos;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, IoOperation::kOpen, kFileNotFound},
      {ERROR_PATH_NOT_FOUND, IoOperation::kCreate, kPathNotFound},
      {ERROR_INVALID_NAME, IoOperation::kOpen, kPathNotFound},
      {ERROR_ACCESS_DENIED, IoOperation::kCreate, kAccessDenied},
      {ERROR_SHARING_VIOLATION, IoOperation::kOpen, kAccessDenied},
      {ERROR_LOCK_VIOLATION, IoOperation::kRead, kAccessDenied},
      {ERROR_DISK_FULL, IoOperation::kWrite, kWriteError},
      {ERROR_HANDLE_DISK_FULL, IoOperation::kWrite, kWriteError},
      {ERROR_CRC, IoOperation::kRead, kReadError},
      {ERROR_GEN_FAILURE, IoOperation::kOpen, kFileNotFound},
      {ERROR_GEN_FAILURE, IoOperation::kCreate, kWriteError},
  };
  for (const auto& c : cases) EXPECT_EQ(dosErrorOf(c.error, c.operation), c.dos) << c.error;
}

// Goes from local time to UTC by the machine's own time zone, the reverse of what the packing has
// to do, so the expected stamps hold in any zone. The weekday is left at 0 because the conversion
// to a file time ignores it.
FILETIME fileTimeOfLocal(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
  const SYSTEMTIME local{year, month, 0, day, hour, minute, second, 0};
  SYSTEMTIME utc{};
  EXPECT_TRUE(::TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc));
  FILETIME out{};
  EXPECT_TRUE(::SystemTimeToFileTime(&utc, &out));
  return out;
}

TEST(WindowsTime, FileTimesPackAsLocalTimeClampedToThePackedRange) {
  // Packed seconds count in steps of two, so 7 is rounded down to 6.
  EXPECT_EQ(stampOfHostTime(fileTimeOfLocal(1992, 3, 3, 10, 15, 7)),
            stampOfFileTime({1992, 3, 3, 10, 15, 6}));
  // The packed year is seven bits counted from 1980. 2044 is year 64, the first to set the top
  // bit, which would turn a stamp handled as a signed 32-bit number negative.
  EXPECT_EQ(stampOfHostTime(fileTimeOfLocal(2044, 7, 1, 12, 0, 0)),
            stampOfFileTime({2044, 7, 1, 12, 0, 0}));
  EXPECT_EQ(stampOfHostTime(fileTimeOfLocal(1975, 6, 1, 12, 0, 0)),
            stampOfFileTime({1980, 1, 1, 0, 0, 0}));
  // The last year that fits is 1980 + 127 = 2107, and the last second is 58 because of the
  // two-second steps.
  EXPECT_EQ(stampOfHostTime(fileTimeOfLocal(2200, 1, 1, 0, 0, 0)),
            stampOfFileTime({2107, 12, 31, 23, 59, 58}));
  // Windows converts no file time with the top bit set, so this one has no calendar date at all.
  // It must still give the latest stamp and not the earliest.
  EXPECT_EQ(stampOfHostTime(FILETIME{0xFFFFFFFFu, 0xFFFFFFFFu}),
            stampOfFileTime({2107, 12, 31, 23, 59, 58}));
}

}  // namespace
}  // namespace dorantek
