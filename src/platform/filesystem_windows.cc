// The file system of a Windows host, seen through DOS paths.
//
// Each component of a DOS path is CP437 text; it is converted to UTF-16 through
// the IBM PC glyphs and matched by the host's own case-blind rules. "C:" stands
// for the folder in %DORANTEK_DRIVE_C%; a drive without a variable is the host
// drive of that letter. A path that starts with a separator lies on the current
// drive: the mapped drive whose folder holds the current directory, else the
// current directory's own drive. ".." never climbs above the root of its drive.
//
// Directory searches read a folder once per area section, whichever of the
// section's finders needs it first. They find ordinary files that are neither
// hidden (the hidden attribute or a leading ".") nor named with a character that
// CP437 lacks (no record could name those). Where a folder holds names that
// differ only in case, an exact spelling wins, then byte order.
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/cp437.h"
#include "platform/dospath.h"
#include "platform/filecopy.h"
#include "platform/windows_host.h"
#include "platform/windows_platform.h"
#include "platform/windows_signals.h"

namespace dorantek {

namespace {

// ---------------------------------------------------------------------------
// Path resolution

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool isSlash(wchar_t c) { return c == L'\\' || c == L'/'; }

std::wstring environmentValue(const std::wstring& name) {
  const DWORD size = ::GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD got = ::GetEnvironmentVariableW(name.c_str(), value.data(), size);
  value.resize(got < size ? got : 0);
  return value;
}

std::wstring fullPath(const std::wstring& path) {
  const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring out(size, L'\0');
  const DWORD got = ::GetFullPathNameW(path.c_str(), size, out.data(), nullptr);
  out.resize(got < size ? got : 0);
  return out;
}

// `path` without separators at its end, unless they make its root ("C:\", "\").
std::wstring trimmed(std::wstring path) {
  while (path.size() > 1 && isSlash(path.back()) && !(path.size() == 3 && path[1] == L':')) {
    path.pop_back();
  }
  return path;
}

// The host folder that drive letter `drive` stands for.
std::wstring driveFolder(char drive) {
  const std::string variable = driveVariableName(drive);
  std::wstring folder = environmentValue(std::wstring(variable.begin(), variable.end()));
  if (!folder.empty()) return trimmed(folder);
  return std::wstring{static_cast<wchar_t>(drive), L':', L'\\'};
}

bool sameIgnoringCase(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// True when `directory` is `folder` or lies below it (both full paths).
bool holds(const std::wstring& folder, const std::wstring& directory) {
  if (directory.size() < folder.size()) return false;
  if (!sameIgnoringCase(std::wstring_view(directory).substr(0, folder.size()), folder)) {
    return false;
  }
  return directory.size() == folder.size() || isSlash(folder.back()) ||
         isSlash(directory[folder.size()]);
}

// Where a path that starts with a separator and names no drive begins.
std::wstring currentDriveRoot() {
  const std::wstring current = fullPath(L".");
  std::wstring best;
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    const std::string variable = driveVariableName(drive);
    const std::wstring mapped = environmentValue(std::wstring(variable.begin(), variable.end()));
    if (mapped.empty()) continue;
    const std::wstring folder = trimmed(fullPath(mapped));
    // The most specific mapping wins; of equal ones the first letter.
    if (holds(folder, current) && folder.size() > best.size()) best = folder;
  }
  return best.empty() ? fullPath(L"\\") : best;
}

// The number of components of the current directory below the root of the
// current drive: how far a relative path may climb with "..".
int currentDriveDepth() {
  const std::wstring root = trimmed(currentDriveRoot());
  const std::wstring current = trimmed(fullPath(L"."));
  int depth = 0;
  for (std::size_t i = root.size(); i < current.size(); ++i) {
    if (!isSlash(current[i]) && (i == 0 || isSlash(current[i - 1]))) ++depth;
  }
  return depth;
}

struct HostPath {
  std::wstring path;            // the host path; "." for the current directory
  std::wstring directory;       // the host path of the containing directory
  bool namesDirectory = false;  // the DOS path ended with a separator
};

std::wstring joined(const std::wstring& base, const std::vector<std::wstring>& parts,
                    std::size_t count) {
  std::wstring out = base;
  for (std::size_t i = 0; i < count; ++i) {
    if (!out.empty() && !isSlash(out.back())) out.push_back(L'\\');
    out.append(parts[i]);
  }
  return out.empty() ? std::wstring(L".") : out;
}

HostPath resolve(std::string_view dosPath) {
  const DosPath parsed = parseDosPath(dosPath);
  std::wstring base;
  const bool rooted = parsed.drive != 0 || parsed.fromRoot;
  if (parsed.drive != 0) {
    base = driveFolder(parsed.drive);
  } else if (parsed.fromRoot) {
    base = currentDriveRoot();
  }
  std::vector<std::wstring> parts;
  int ups = 0;
  int climbable = -1;  // learnt at the first ".." that needs it
  for (const std::string_view component : parsed.components) {
    if (component == ".") continue;
    if (component == "..") {
      if (parts.size() > static_cast<std::size_t>(ups)) {
        parts.pop_back();
      } else if (!rooted) {
        if (climbable < 0) climbable = currentDriveDepth();
        if (ups < climbable) {
          parts.emplace_back(L"..");
          ++ups;
        }
      }
      continue;
    }
    parts.push_back(hostName(component));
  }
  HostPath out;
  out.namesDirectory = parsed.endsWithSeparator || parsed.components.empty();
  out.path = joined(base, parts, parts.size());
  out.directory =
      out.namesDirectory || parts.empty() ? out.path : joined(base, parts, parts.size() - 1);
  return out;
}

bool isDirectory(const std::wstring& hostPath) {
  const DWORD attributes = ::GetFileAttributesW(hostPath.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The DOS error of a failed open or create of `host`.
int openError(DWORD hostError, const HostPath& host, IoOperation operation) {
  if (hostError == ERROR_FILE_NOT_FOUND && !isDirectory(host.directory)) {
    return noteHostError(hostError, kPathNotFound);
  }
  return dosErrorOf(hostError, operation);
}

// Opens `path` (a file or a folder) only to ask about it; links are followed.
HANDLE openForQuery(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The volume and file number of an open file or folder.
std::optional<BY_HANDLE_FILE_INFORMATION> informationOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return info;
}

// The path of the file open at `handle`, links followed ("\\?\C:\..."), or
// nullopt when the host cannot tell.
std::optional<std::wstring> finalPathOf(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return std::nullopt;
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length);
  }
}

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileIdentity{info.dwVolumeSerialNumber,
                      (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

bool isFolder(const BY_HANDLE_FILE_INFORMATION& info) {
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The identity of the folder at `path`, or nullopt when there is none.
std::optional<FileIdentity> folderIdentity(const std::wstring& path) {
  const HANDLE handle = openForQuery(path);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const auto info = informationOf(handle);
  ::CloseHandle(handle);
  if (!info || !isFolder(*info)) return std::nullopt;
  return identityOf(*info);
}

// `name` in upper case by the host's rules, the form in which two spellings of
// one name compare equal.
std::wstring upperCase(std::wstring_view name) {
  if (name.empty()) return {};
  std::wstring out(name.size(), L'\0');
  const int done = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.data(),
                                   static_cast<int>(name.size()), out.data(),
                                   static_cast<int>(out.size()), nullptr, nullptr, 0);
  if (done <= 0) return std::wstring(name);
  out.resize(static_cast<std::size_t>(done));
  return out;
}

// The last component of a host path.
std::wstring_view lastComponent(std::wstring_view path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring_view::npos ? path : path.substr(slash + 1);
}

// The files this process has created for writing: each by its folder and its
// name in upper case, the way a directory search sees it.
//
// A file that is to be replaced only at the run's end is written under a
// temporary name (`temporary`); until then a look-up of its own name sees the new
// version as it stands, as it would see a file written in place.
class WrittenFiles {
 public:
  struct Written {
    FileIdentity folder;
    std::wstring name;       // upper case
    std::wstring spelling;   // as the file is (or will be) named
    std::wstring temporary;  // empty: written under its own name
    std::wstring target;     // the host path it takes
  };

  void add(const std::wstring& path, std::wstring temporary = {}) {
    std::wstring folder = fullPath(path);
    const std::wstring spelling(lastComponent(folder));
    folder.resize(folder.size() - spelling.size());
    const auto identity = folderIdentity(folder.empty() ? std::wstring(L".") : folder);
    if (!identity) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    files_.push_back(Written{*identity, upperCase(spelling), spelling, std::move(temporary), path});
    count_.store(files_.size(), std::memory_order_release);
  }

  // The file named `name` (in any letter case) in `folder` that this process
  // writes, if any.
  std::optional<Written> find(const FileIdentity& folder, std::wstring_view name) const {
    if (count_.load(std::memory_order_acquire) == 0) return std::nullopt;
    const std::wstring upper = upperCase(name);
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const Written& written : files_) {
      if (written.folder == folder && written.name == upper) return written;
    }
    return std::nullopt;
  }

  bool empty() const { return count_.load(std::memory_order_acquire) == 0; }

  // The new version being written under a temporary name for the file at
  // `path`, if any.
  std::optional<Written> replacementOf(const std::wstring& path) const {
    if (empty()) return std::nullopt;
    std::wstring folder = fullPath(path);
    const std::wstring name(lastComponent(folder));
    folder.resize(folder.size() - name.size());
    const auto identity = folderIdentity(folder.empty() ? std::wstring(L".") : folder);
    if (!identity) return std::nullopt;
    auto written = find(*identity, name);
    if (!written || written->temporary.empty()) return std::nullopt;
    return written;
  }

  // The new versions being written under temporary names in `folder`.
  std::vector<Written> replacementsIn(const FileIdentity& folder) const {
    std::vector<Written> out;
    if (empty()) return out;
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const Written& written : files_) {
      if (written.folder == folder && !written.temporary.empty()) out.push_back(written);
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Written> files_;  // guarded by mutex_
  std::atomic<std::size_t> count_{0};
};

// ---------------------------------------------------------------------------
// Files

// Waits until the pipe `handle` has input, or its end, to give. Returns false
// when a stop arrived first. An anonymous pipe cannot be waited on with the
// stop together, so it is looked at between short waits for the stop.
bool waitForPipe(HANDLE handle) {
  for (;;) {
    if (stopPending()) return false;
    DWORD available = 0;
    if (!::PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) || available > 0) {
      return true;  // the read itself reports the end or what is wrong
    }
    const HANDLE wake = stopWakeEvent();
    if (wake == nullptr) {
      ::Sleep(10);
    } else if (::WaitForSingleObject(wake, 10) == WAIT_OBJECT_0 && !stopPending()) {
      clearStopWake();  // a break already taken set it
    }
  }
}

class WindowsReadableFile final : public ReadableFile {
 public:
  WindowsReadableFile(HANDLE handle, bool owned)
      : handle_(handle), owned_(owned), type_(::GetFileType(handle)) {
    DWORD mode = 0;
    console_ = type_ == FILE_TYPE_CHAR && ::GetConsoleMode(handle, &mode) != 0;
  }
  ~WindowsReadableFile() override {
    if (owned_) ::CloseHandle(handle_);
  }
  WindowsReadableFile(const WindowsReadableFile&) = delete;
  WindowsReadableFile& operator=(const WindowsReadableFile&) = delete;

  std::ptrdiff_t read(char* buffer, std::size_t size, int& error) override {
    if (type_ == FILE_TYPE_DISK) {
      const std::ptrdiff_t got = readAt(position_, buffer, size, error);
      if (got > 0) position_ += static_cast<std::uint64_t>(got);
      return got;
    }
    if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) return 0;
    if ((type_ == FILE_TYPE_PIPE && !waitForPipe(handle_)) || (console_ && stopPending())) {
      error = kInterrupted;
      return -1;
    }
    DWORD got = 0;
    const BOOL done = ::ReadFile(handle_, buffer, chunkOf(size), &got, nullptr);
    const DWORD failure = done ? ERROR_SUCCESS : ::GetLastError();
    if (done && got > 0) return got;
    // Ctrl-C at the console ends a read with nothing; the handler that records
    // it runs on its own thread, and may come a moment later.
    if (console_ && (got == 0 || failure == ERROR_OPERATION_ABORTED) && breakArrives()) {
      error = kInterrupted;
      return -1;
    }
    if (done || failure == ERROR_BROKEN_PIPE || failure == ERROR_HANDLE_EOF) return 0;
    error = dosErrorOf(failure, IoOperation::kRead);
    return -1;
  }

  // A read with an offset also moves the handle's own position, so sequential
  // reads keep theirs here.
  std::ptrdiff_t readAt(std::uint64_t offset, char* buffer, std::size_t size, int& error) override {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (::ReadFile(handle_, buffer, chunkOf(size), &got, &at)) return got;
    const DWORD failure = ::GetLastError();
    if (failure == ERROR_HANDLE_EOF) return 0;
    error = dosErrorOf(failure, IoOperation::kRead);
    return -1;
  }

 private:
  static DWORD chunkOf(std::size_t size) {
    return static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
  }

  // True when a stop is pending or arrives within a moment.
  static bool breakArrives() {
    constexpr DWORD kHandlerDelayMs = 250;
    if (stopPending()) return true;
    const HANDLE wake = stopWakeEvent();
    if (wake != nullptr) ::WaitForSingleObject(wake, kHandlerDelayMs);
    return stopPending();
  }

  HANDLE handle_;
  bool owned_;
  DWORD type_;
  bool console_ = false;  // the console's own input: a keyboard break ends a read
  std::uint64_t position_ = 0;
};

class WindowsWritableFile final : public WritableFile {
 public:
  explicit WindowsWritableFile(HANDLE handle, bool flushOnClose = false)
      : handle_(handle), flushOnClose_(flushOnClose) {
    if (::GetFileType(handle_) != FILE_TYPE_DISK) {
      FILETIME now{};
      ::GetSystemTimeAsFileTime(&now);
      openedAt_ = stampOfHostTime(now);
    }
  }
  ~WindowsWritableFile() override {
    if (handle_ != nullptr) ::CloseHandle(handle_);
  }
  WindowsWritableFile(const WindowsWritableFile&) = delete;
  WindowsWritableFile& operator=(const WindowsWritableFile&) = delete;

  int write(const char* data, std::size_t size) override {
    while (size > 0) {
      DWORD done = 0;
      const auto chunk = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
      if (!::WriteFile(handle_, data, chunk, &done, nullptr)) {
        return dosErrorOf(::GetLastError(), IoOperation::kWrite);
      }
      if (done == 0) return kWriteError;
      data += done;
      size -= done;
    }
    return kNoError;
  }

  bool writeAt(std::uint64_t offset, const char* data, std::size_t size, int& error) override {
    if (::GetFileType(handle_) != FILE_TYPE_DISK) return false;
    // Written through the file pointer, which is put back at the end.
    LARGE_INTEGER end{};
    if (!::SetFilePointerEx(handle_, LARGE_INTEGER{}, &end, FILE_CURRENT)) return false;
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(handle_, at, nullptr, FILE_BEGIN)) {
      error = dosErrorOf(::GetLastError(), IoOperation::kWrite);
      return true;
    }
    error = write(data, size);
    if (!::SetFilePointerEx(handle_, end, nullptr, FILE_BEGIN) && error == kNoError) {
      error = dosErrorOf(::GetLastError(), IoOperation::kWrite);
    }
    return true;
  }

  std::optional<DosStamp> lastWriteStamp() override {
    if (openedAt_) return openedAt_;
    FILETIME written{};
    if (handle_ == nullptr || !::GetFileTime(handle_, nullptr, nullptr, &written)) {
      return std::nullopt;
    }
    return stampOfHostTime(written);
  }

  int close() override {
    if (handle_ == nullptr) return kNoError;
    // A file that is to replace another goes to the disk before it takes the
    // other's name.
    const BOOL flushed = !flushOnClose_ || ::FlushFileBuffers(handle_);
    const DWORD flushError = ::GetLastError();
    const BOOL closed = ::CloseHandle(handle_);
    handle_ = nullptr;
    if (!flushed) return dosErrorOf(flushError, IoOperation::kWrite);
    return closed ? kNoError : kWriteError;
  }

 private:
  HANDLE handle_;
  bool flushOnClose_;
  std::optional<DosStamp> openedAt_;  // a device or pipe: the time it was opened
};

// The new version of a file, under a hidden name beside it until published.
class WindowsPendingReplacement final : public PendingReplacement {
 public:
  WindowsPendingReplacement(std::wstring temporary, std::wstring target, bool replaces)
      : temporary_(std::move(temporary)), target_(std::move(target)), replaces_(replaces) {}
  ~WindowsPendingReplacement() override {
    if (!published_) ::DeleteFileW(temporary_.c_str());
  }
  WindowsPendingReplacement(const WindowsPendingReplacement&) = delete;
  WindowsPendingReplacement& operator=(const WindowsPendingReplacement&) = delete;

  int publish() override {
    if (published_) return kNoError;
    DWORD failure = ERROR_SUCCESS;
    // A file that another program holds open cannot be replaced: after a short
    // wait for it, the finished bytes are copied over it instead.
    for (int attempt = 0; attempt < 10; ++attempt) {
      failure = replace();
      if (failure != ERROR_SHARING_VIOLATION && failure != ERROR_ACCESS_DENIED &&
          failure != ERROR_UNABLE_TO_REMOVE_REPLACED) {
        break;
      }
      ::Sleep(100);
    }
    if (failure != ERROR_SUCCESS && replaces_ &&
        ::CopyFileW(temporary_.c_str(), target_.c_str(), FALSE)) {
      failure = ERROR_SUCCESS;
      ::DeleteFileW(temporary_.c_str());
    }
    if (failure != ERROR_SUCCESS) return dosErrorOf(failure, IoOperation::kWrite);
    published_ = true;
    return kNoError;
  }

 private:
  // ReplaceFileW keeps the old file's attributes and security; a file that was
  // not there yet just takes its name.
  DWORD replace() {
    const BOOL done =
        replaces_ ? ::ReplaceFileW(target_.c_str(), temporary_.c_str(), nullptr,
                                   REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                  : ::MoveFileExW(temporary_.c_str(), target_.c_str(), MOVEFILE_WRITE_THROUGH);
    return done ? ERROR_SUCCESS : ::GetLastError();
  }

  std::wstring temporary_;
  std::wstring target_;
  bool replaces_;
  bool published_ = false;
};

// Written at its end and read at offsets, each with its offset given, since a
// read with an offset also moves the handle's own position.
class WindowsScratchFile final : public ScratchFile {
 public:
  explicit WindowsScratchFile(HANDLE handle) : handle_(handle) {}
  ~WindowsScratchFile() override { ::CloseHandle(handle_); }  // deletes the file
  WindowsScratchFile(const WindowsScratchFile&) = delete;
  WindowsScratchFile& operator=(const WindowsScratchFile&) = delete;

  int write(const char* data, std::size_t size) override {
    while (size > 0) {
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(end_ & 0xFFFFFFFFu);
      at.OffsetHigh = static_cast<DWORD>(end_ >> 32);
      DWORD done = 0;
      const auto chunk = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
      if (!::WriteFile(handle_, data, chunk, &done, &at)) {
        return dosErrorOf(::GetLastError(), IoOperation::kWrite);
      }
      if (done == 0) return kWriteError;
      data += done;
      size -= done;
      end_ += done;
    }
    return kNoError;
  }

  std::ptrdiff_t readAt(std::uint64_t offset, char* buffer, std::size_t size, int& error) override {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const auto chunk = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
    if (::ReadFile(handle_, buffer, chunk, &got, &at)) return got;
    const DWORD failure = ::GetLastError();
    if (failure == ERROR_HANDLE_EOF) return 0;
    error = dosErrorOf(failure, IoOperation::kRead);
    return -1;
  }

 private:
  HANDLE handle_;
  std::uint64_t end_ = 0;
};

// A scratch file in the user's folder for temporary files, deleted by the host
// once its handle is closed, however the program ends.
std::unique_ptr<ScratchFile> createScratchFile() {
  wchar_t folder[MAX_PATH + 1] = {};
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return nullptr;
  wchar_t path[MAX_PATH + 1] = {};
  if (::GetTempFileNameW(folder, L"dtk", 0, path) == 0) return nullptr;
  const HANDLE handle =
      ::CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    ::DeleteFileW(path);
    return nullptr;
  }
  return std::make_unique<WindowsScratchFile>(handle);
}

class WindowsFileLock final : public FileLock {
 public:
  explicit WindowsFileLock(HANDLE handle) : handle_(handle) {}
  ~WindowsFileLock() override { ::CloseHandle(handle_); }  // gives the lock back
  WindowsFileLock(const WindowsFileLock&) = delete;
  WindowsFileLock& operator=(const WindowsFileLock&) = delete;

 private:
  HANDLE handle_;
};

// ---------------------------------------------------------------------------
// Directory look-ups

// Each CP437 byte's case-blind form: the byte of its glyph's upper case by the
// host's rules, where CP437 has one ("ü" folds to "Ü", "é" to "É").
const std::array<char, 256>& foldTable() {
  static const std::array<char, 256> table = [] {
    std::array<char, 256> out{};
    for (unsigned b = 0; b < 256; ++b) {
      out[b] = static_cast<char>(b);
      if (b == 0) continue;
      const auto glyph = static_cast<wchar_t>(cp437ToUnicode(static_cast<unsigned char>(b)));
      wchar_t upper = glyph;
      if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, &glyph, 1, &upper, 1, nullptr,
                          nullptr, 0) != 1) {
        continue;
      }
      const auto byte = cp437Name(std::wstring_view(&upper, 1));
      if (byte) out[b] = (*byte)[0];
    }
    return out;
  }();
  return table;
}

std::string folded(std::string_view name) {
  const std::array<char, 256>& table = foldTable();
  std::string out(name);
  for (char& c : out) c = table[static_cast<unsigned char>(c)];
  return out;
}

std::uint64_t sizeOf(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }

// The ordinary, non-hidden files of one folder with a CP437 name, read once.
class DirectoryIndex {
 public:
  explicit DirectoryIndex(const std::wstring& directory) {
    std::wstring pattern = directory;
    if (!pattern.empty() && !isSlash(pattern.back())) pattern.push_back(L'\\');
    WIN32_FIND_DATAW data{};
    const HANDLE search =
        ::FindFirstFileExW((pattern + L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                           nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
      readable_ = ::GetLastError() == ERROR_FILE_NOT_FOUND;  // an empty folder
      return;
    }
    do {
      add(pattern, data);
    } while (::FindNextFileW(search, &data));
    ::FindClose(search);
    std::sort(entries_.begin(), entries_.end(),
              [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
    for (std::uint32_t i = 0; i < entries_.size(); ++i) {
      groups_[folded(entries_[i].name)].push_back(i);
    }
  }

  bool readable() const { return readable_; }

  // The file that `name` names: an exact spelling, else the first case-blind
  // match in byte order; the first in byte order that fits a pattern.
  const FoundFile* find(std::string_view name) const {
    if (hasWildcards(name)) {
      const std::string pattern = folded(name);
      for (const FoundFile& entry : entries_) {
        if (wildcardMatch(pattern, folded(entry.name))) return &entry;
      }
      return nullptr;
    }
    const auto group = groups_.find(folded(name));
    if (group == groups_.end()) return nullptr;
    for (const std::uint32_t i : group->second) {
      if (entries_[i].name == name) return &entries_[i];
    }
    return &entries_[group->second.front()];
  }

  // The names of the files that `pattern` fits, in byte order.
  std::vector<std::string> namesFitting(std::string_view pattern) const {
    const std::string key = folded(pattern);
    std::vector<std::string> out;
    for (const FoundFile& entry : entries_) {
      if (wildcardMatch(key, folded(entry.name))) out.push_back(entry.name);
    }
    return out;
  }

 private:
  void add(const std::wstring& directory, const WIN32_FIND_DATAW& data) {
    const std::wstring_view hostName(data.cFileName);
    if (hostName.empty() || hostName.front() == L'.') return;
    if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN)) != 0) return;
    auto name = cp437Name(hostName);
    if (!name) return;
    FoundFile found{std::move(*name), sizeOf(data.nFileSizeHigh, data.nFileSizeLow),
                    stampOfHostTime(data.ftLastWriteTime)};
    if (std::any_of(found.name.begin(), found.name.end(),
                    [](char c) { return static_cast<unsigned char>(c) > 0x7F; })) {
      found.hostName = utf8OfWide(hostName);
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        !followLink(directory + std::wstring(hostName), found)) {
      return;
    }
    entries_.push_back(std::move(found));
  }

  // A symbolic link counts as the file it leads to; a dangling one, or one to a
  // folder, as nothing.
  static bool followLink(const std::wstring& path, FoundFile& found) {
    const HANDLE target = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (target == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = ::GetFileInformationByHandle(target, &info) != 0 &&
                    (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    ::CloseHandle(target);
    if (!ok) return false;
    found.size = sizeOf(info.nFileSizeHigh, info.nFileSizeLow);
    found.stamp = stampOfHostTime(info.ftLastWriteTime);
    return true;
  }

  std::vector<FoundFile> entries_;  // in byte order of their names
  std::unordered_map<std::string, std::vector<std::uint32_t>> groups_;  // by folded name
  bool readable_ = true;
};

// What the finders of one area section have read: one index per folder, read
// by the first finder that needs it while the others wait for it.
class SectionIndexes {
 public:
  struct Slot {
    std::once_flag read;
    std::shared_ptr<const DirectoryIndex> index;  // set once `read` has run
    std::optional<FileIdentity> folder;           // the folder's own identity
    std::wstring path;                            // the folder's host path
  };

  // The slot of the folder a DOS directory part names; a slot stays valid while
  // a finder holds it, even once the section lets it go.
  std::shared_ptr<Slot> slotOf(std::string_view dosDirectory) {
    const std::lock_guard<std::mutex> lock(mutex_);
    key_.assign(dosDirectory);
    auto it = slots_.find(key_);
    if (it == slots_.end()) {
      if (slots_.size() >= kMaxDirectories) slots_.clear();
      it = slots_.emplace(key_, std::make_shared<Slot>()).first;
    }
    return it->second;
  }

 private:
  // Bounds the folders held when the names of an area point into many.
  static constexpr std::size_t kMaxDirectories = 64;

  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<Slot>> slots_;  // guarded by mutex_
  std::string key_;                                               // guarded by mutex_
};

class WindowsFinder final : public FileFinder {
 public:
  WindowsFinder(const WrittenFiles& written, std::shared_ptr<SectionIndexes> section)
      : written_(written), section_(std::move(section)) {}

  std::unique_ptr<FileFinder> newPeer() const override {
    return std::make_unique<WindowsFinder>(written_, section_);
  }

  std::optional<FoundFile> findFirst(std::string_view dosPath) override {
    std::string_view directoryPart;
    std::string_view namePart;
    splitDirectory(dosPath, directoryPart, namePart);
    if (namePart.empty() || namePart.front() == '.') return std::nullopt;
    const SectionIndexes::Slot& slot = slotOf(directoryPart);
    const FoundFile* found = slot.index->find(namePart);
    if (found == nullptr) {
      // A file this run makes where there was none: not in the folder yet.
      if (!slot.folder || written_.empty() || hasWildcards(namePart)) return std::nullopt;
      const auto written = written_.find(*slot.folder, hostName(namePart));
      if (!written || written->temporary.empty()) return std::nullopt;
      auto name = cp437Name(written->spelling);
      if (!name) return std::nullopt;
      FoundFile out{std::move(*name), 0, {}};
      out.beingWritten = true;
      if (!detailNow(written->temporary, out) && !detailNow(written->target, out)) {
        return std::nullopt;
      }
      return out;
    }
    FoundFile out = *found;
    if (slot.folder && !written_.empty()) {
      const std::wstring name = hostName(out.name);
      const auto written = written_.find(*slot.folder, name);
      out.beingWritten = written.has_value();
      // Its size and time as they are now, not as the folder was read.
      if (written) {
        detailNow(written->temporary.empty() ? joined(slot.path, {name}, 1) : written->temporary,
                  out);
      }
    }
    return out;
  }

 private:
  const SectionIndexes::Slot& slotOf(std::string_view dosDirectory) {
    if (last_ && lastKey_ == dosDirectory) return *last_;
    lastKey_.assign(dosDirectory);
    last_ = section_->slotOf(dosDirectory);
    SectionIndexes::Slot& slot = *last_;
    std::call_once(slot.read, [&] {
      slot.path = resolve(dosDirectory).path;
      slot.folder = folderIdentity(slot.path);
      slot.index = std::make_shared<const DirectoryIndex>(slot.path);
    });
    return slot;
  }

  static bool detailNow(const std::wstring& path, FoundFile& out) {
    WIN32_FILE_ATTRIBUTE_DATA now{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &now)) return false;
    out.size = sizeOf(now.nFileSizeHigh, now.nFileSizeLow);
    out.stamp = stampOfHostTime(now.ftLastWriteTime);
    return true;
  }

  const WrittenFiles& written_;
  std::shared_ptr<SectionIndexes> section_;
  std::shared_ptr<SectionIndexes::Slot> last_;
  std::string lastKey_;
};

// ---------------------------------------------------------------------------

class WindowsFileSystem final : public FileSystem {
 public:
  std::unique_ptr<ReadableFile> openRead(std::string_view dosPath, ReadKind kind,
                                         int& error) override {
    const auto host = resolveFile(dosPath, error);
    if (!host) return nullptr;
    // A file this run makes a new version of is read as that version stands
    // (under its own name once it has taken it).
    std::wstring path = host->path;
    if (const auto pending = written_.replacementOf(path);
        pending && ::GetFileAttributesW(pending->temporary.c_str()) != INVALID_FILE_ATTRIBUTES) {
      path = pending->temporary;
    }
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      error = openError(::GetLastError(), *host, IoOperation::kOpen);
      return nullptr;
    }
    const DWORD type = ::GetFileType(handle);
    if (kind == ReadKind::kRecords && type != FILE_TYPE_DISK) {
      ::CloseHandle(handle);
      error = kAccessDenied;
      return nullptr;
    }
    // A device never ends or is no text (NUL, CON, a serial port); a named
    // pipe is read as text.
    if (type == FILE_TYPE_CHAR) {
      ::CloseHandle(handle);
      error = kDeviceNotText;
      return nullptr;
    }
    return std::make_unique<WindowsReadableFile>(handle, true);
  }

  ReadableFile& standardInput() override { return standardInput_; }

  std::unique_ptr<WritableFile> create(std::string_view dosPath, int& error) override {
    const auto host = resolveFile(dosPath, error);
    if (!host) return nullptr;
    DWORD failure = ERROR_SUCCESS;
    auto file = createFile(host->path, failure);
    if (!file) error = openError(failure, *host, IoOperation::kCreate);
    if (file) written_.add(host->path);
    return file;
  }

  std::unique_ptr<WritableFile> createFresh(std::string_view dosPath, int& error) override {
    const auto host = resolveFile(dosPath, error);
    if (!host) return nullptr;
    DWORD failure = ERROR_SUCCESS;
    auto file = createNewFile(host->path, failure);
    if (!file) error = openError(failure, *host, IoOperation::kCreate);
    if (file) written_.add(host->path);
    return file;
  }

  std::unique_ptr<WritableFile> createReplacing(std::string_view dosPath,
                                                std::unique_ptr<PendingReplacement>& pending,
                                                int& error) override {
    pending.reset();
    const auto host = resolveFile(dosPath, error);
    if (!host) return nullptr;
    bool exists = false;
    std::wstring target = host->path;
    HANDLE existing = ::CreateFileW(host->path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (existing != INVALID_HANDLE_VALUE) {
      auto info = informationOf(existing);
      if (info && (info->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
          !isFolder(*info)) {
        // A symbolic link stays a link: the file it leads to is the one replaced.
        ::CloseHandle(existing);
        existing = ::CreateFileW(host->path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        const auto followed =
            existing == INVALID_HANDLE_VALUE ? std::nullopt : finalPathOf(existing);
        if (!followed) {
          // Dangling, or a target the host will not name: written as before.
          if (existing != INVALID_HANDLE_VALUE) ::CloseHandle(existing);
          return create(dosPath, error);
        }
        target = *followed;
        info = informationOf(existing);
      }
      exists = true;
      const bool disk = ::GetFileType(existing) == FILE_TYPE_DISK;
      ::CloseHandle(existing);
      // Devices, other reparse points and files of several names are written
      // in place.
      if (!disk || !info || info->nNumberOfLinks > 1 ||
          (info->dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) !=
              0) {
        return create(dosPath, error);
      }
      if ((info->dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        error = kAccessDenied;
        return nullptr;
      }
    }
    const std::wstring name(lastComponent(target));
    const std::wstring temporary =
        target.substr(0, target.size() - name.size()) + L"." + name + L".dorantek-new";
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 2 && handle == INVALID_HANDLE_VALUE; ++attempt) {
      handle = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
      // Left by a run that was killed: this run holds the board, so it is no one's.
      if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS) {
        ::DeleteFileW(temporary.c_str());
      }
    }
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD failure = ::GetLastError();
      // A folder that cannot take a new file: the file itself may be writable.
      if (exists && failure == ERROR_ACCESS_DENIED) return create(dosPath, error);
      error = openError(failure, *host, IoOperation::kCreate);
      return nullptr;
    }
    // Looked up under the list's own name, published at its target.
    written_.add(host->path, temporary);
    pending = std::make_unique<WindowsPendingReplacement>(temporary, target, exists);
    return std::make_unique<WindowsWritableFile>(handle, true);
  }

  std::optional<std::vector<std::string>> listFiles(std::string_view dosPattern) override {
    std::string_view directoryPart;
    std::string_view pattern;
    splitDirectory(dosPattern, directoryPart, pattern);
    const DirectoryIndex index(resolve(directoryPart).path);
    if (!index.readable()) return std::nullopt;
    return index.namesFitting(pattern);
  }

  std::unique_ptr<FileFinder> newFinder() override {
    return std::make_unique<WindowsFinder>(written_, std::make_shared<SectionIndexes>());
  }

  int rename(std::string_view dosFrom, std::string_view dosTo) override {
    int error = kNoError;
    const auto from = resolveFile(dosFrom, error);
    if (!from) return error;
    const auto to = resolveFile(dosTo, error);
    if (!to) return error;
    const DWORD failure = move(from->path, to->path);
    return failure == ERROR_SUCCESS ? kNoError : dosErrorOf(failure, IoOperation::kWrite);
  }

  std::optional<HostIdentity> identify(std::string_view dosPath) override {
    const HostPath host = resolve(dosPath);
    if (host.namesDirectory) return std::nullopt;
    DWORD failure = ERROR_SUCCESS;
    if (auto existing = existingIdentity(host.path, failure)) return existing;
    if (failure != ERROR_SUCCESS) return std::nullopt;
    // Not there yet: known by the folder it would be created in.
    const auto folder = folderIdentity(host.directory);
    if (!folder) return std::nullopt;
    return HostIdentity{folder->device, folder->inode,
                        utf8OfWide(upperCase(lastComponent(host.path))), false};
  }

  std::optional<HostIdentity> identifyHost(std::string_view hostPath) override {
    const auto wide = wideOfUtf8(hostPath);
    if (!wide || wide->empty()) return std::nullopt;
    const std::wstring& path = *wide;
    DWORD failure = ERROR_SUCCESS;
    if (auto existing = existingIdentity(path, failure)) return existing;
    if (failure == ERROR_DIRECTORY) {
      const auto folder = folderIdentity(path);
      if (!folder) return std::nullopt;
      HostIdentity identity{folder->device, folder->inode, {}, false};
      identity.isDirectory = true;
      return identity;
    }
    if (failure != ERROR_SUCCESS) return std::nullopt;
    // Not there yet: known by the nearest folder on its path that exists and the
    // rest of the path, which a run may create (a folder of UTF-8 lists).
    std::size_t end = path.size();
    for (;;) {
      const std::size_t slash = end == 0 ? std::wstring::npos : path.find_last_of(L"\\/", end - 1);
      std::wstring folder =
          slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
      if (folder.empty() || folder.back() == L':') folder.push_back(L'\\');  // a root
      if (const auto identity = folderIdentity(folder)) {
        std::wstring rest;
        const std::size_t from = slash == std::wstring::npos ? 0 : slash + 1;
        for (std::size_t at = from; at <= path.size();) {
          std::size_t next = path.find_first_of(L"\\/", at);
          if (next == std::wstring::npos) next = path.size();
          const std::wstring_view part = std::wstring_view(path).substr(at, next - at);
          // ".." through a folder that does not exist leads nowhere.
          if (part == L"..") return std::nullopt;
          if (!part.empty() && part != L".") {
            // Joined by "/", as on every host: the directories still to be made.
            if (!rest.empty()) rest.push_back(L'/');
            rest.append(part);
          }
          at = next + 1;
        }
        if (rest.empty()) return std::nullopt;
        return HostIdentity{identity->device, identity->inode, utf8OfWide(upperCase(rest)), false};
      }
      const DWORD missing = ::GetLastError();
      if ((missing != ERROR_FILE_NOT_FOUND && missing != ERROR_PATH_NOT_FOUND) ||
          slash == std::wstring::npos || slash == 0) {
        return std::nullopt;
      }
      end = slash;
    }
  }

  std::unique_ptr<ScratchFile> createScratch() override { return createScratchFile(); }

  // The lock lies on a byte far past the end of any configuration file: a lock
  // on Windows also keeps other handles from reading what it covers, and the
  // run (and the board itself) must still read the file.
  std::unique_ptr<FileLock> lockExclusive(std::string_view dosPath, bool& busy) override {
    busy = false;
    const HostPath host = resolve(dosPath);
    if (host.namesDirectory) return nullptr;
    const HANDLE handle = ::CreateFileW(host.path.c_str(), GENERIC_READ, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
      ::CloseHandle(handle);
      return nullptr;
    }
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      const DWORD failure = ::GetLastError();
      busy = failure == ERROR_LOCK_VIOLATION || failure == ERROR_IO_PENDING;
      ::CloseHandle(handle);
      return nullptr;
    }
    return std::make_unique<WindowsFileLock>(handle);
  }

  // Inventories for reports: a folder's path in UTF-8, ending in a separator.

  std::optional<HostDirectory> hostDirectoryOf(std::string_view dosDirectory) override {
    const HostPath host = resolve(dosDirectory);
    const auto identity = folderIdentity(host.path);
    if (!identity) return std::nullopt;
    HostDirectory out{utf8OfWide(host.path), *identity};
    if (!isSlash(static_cast<wchar_t>(out.path.back()))) out.path.push_back('\\');
    return out;
  }

  // In CP437, as the console shows it; the host matches the letter case itself.
  std::optional<std::string> hostPathOf(std::string_view dosPath) override {
    return cp437Name(fullPath(resolve(dosPath).path));
  }

  std::optional<std::string> currentDirectory() override {
    const std::wstring current = trimmed(fullPath(L"."));
    // The drive whose folder holds the current directory, as currentDriveRoot()
    // finds it; else the host's own drive of that letter, when no variable
    // maps the letter elsewhere.
    std::wstring root;
    char letter = 0;
    for (char drive = 'A'; drive <= 'Z'; ++drive) {
      const std::string variable = driveVariableName(drive);
      const std::wstring mapped = environmentValue(std::wstring(variable.begin(), variable.end()));
      if (mapped.empty()) continue;
      const std::wstring folder = trimmed(fullPath(mapped));
      if (holds(folder, current) && folder.size() > root.size()) {
        root = folder;
        letter = drive;
      }
    }
    if (root.empty()) {
      root = trimmed(fullPath(L"\\"));
      const wchar_t first = root.empty() ? L'\0' : root[0];
      const wchar_t upper = first >= L'a' && first <= L'z' ? first - L'a' + L'A' : first;
      if (root.size() >= 2 && root[1] == L':' && upper >= L'A' && upper <= L'Z') {
        const char drive = static_cast<char>(upper);
        const std::string variable = driveVariableName(drive);
        if (environmentValue(std::wstring(variable.begin(), variable.end())).empty()) {
          letter = drive;
        }
      }
    }
    std::string out;
    if (letter != 0) out = {letter, ':'};
    out.push_back('\\');
    std::size_t i = std::min(root.size(), current.size());
    while (i < current.size()) {
      while (i < current.size() && isSlash(current[i])) ++i;
      std::size_t end = i;
      while (end < current.size() && !isSlash(current[end])) ++end;
      if (end == i) break;
      const auto part = cp437Name(std::wstring_view(current).substr(i, end - i));
      if (!part) return std::nullopt;
      out.append(*part).push_back('\\');
      i = end;
    }
    return out;
  }

  // The file's details come with its number: every file is detailed.
  std::optional<std::vector<ListedFile>> listHostDirectory(
      const HostDirectory& directory) override {
    const auto folder = wideOfUtf8(directory.path);
    if (!folder) return std::nullopt;
    WIN32_FIND_DATAW data{};
    const HANDLE search =
        ::FindFirstFileExW((*folder + L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                           nullptr, FIND_FIRST_EX_LARGE_FETCH);
    std::vector<ListedFile> files;
    if (search == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_NOT_FOUND) return files;
      return std::nullopt;
    }
    do {
      const std::wstring_view hostName(data.cFileName);
      if (hostName.empty() || hostName.front() == L'.') continue;
      if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN)) != 0) {
        continue;
      }
      auto name = cp437Name(hostName);
      // A name with a character that has no CP437 form is listed in UTF-8, as
      // one that no record can name.
      const bool unspellable = !name;
      if (unspellable) name = utf8OfWide(hostName);
      // The file number is not in the folder's entry: the file is asked.
      const HANDLE handle = openForQuery(*folder + std::wstring(hostName));
      if (handle == INVALID_HANDLE_VALUE) continue;
      const auto info = informationOf(handle);
      ::CloseHandle(handle);
      if (!info || isFolder(*info)) continue;
      ListedFile& file = files.emplace_back(listedFile(std::move(*name), *info));
      file.unspellable = unspellable;
      // Shown in the host's own spelling, as the look-ups' CP437 form reads.
      if (!unspellable && std::any_of(file.name.begin(), file.name.end(), [](char c) {
            return static_cast<unsigned char>(c) >= 0x80;
          })) {
        file.hostName = utf8OfWide(hostName);
      }
    } while (::FindNextFileW(search, &data));
    ::FindClose(search);
    addNewVersions(*folder, files);
    return files;
  }

  static ListedFile listedFile(std::string name, const BY_HANDLE_FILE_INFORMATION& info) {
    ListedFile file;
    file.identity = identityOf(info);
    file.detailed = true;
    file.size = sizeOf(info.nFileSizeHigh, info.nFileSizeLow);
    file.stamp = stampOfHostTime(info.ftLastWriteTime);
    file.name = std::move(name);
    return file;
  }

  // The files this run is making in the folder are listed as they stand, under
  // the names they will take, as files written in place would be.
  void addNewVersions(const std::wstring& folder, std::vector<ListedFile>& files) const {
    const auto identity = folderIdentity(folder);
    if (!identity) return;
    for (const WrittenFiles::Written& written : written_.replacementsIn(*identity)) {
      auto name = cp437Name(written.spelling);
      // Published meanwhile: then under its own name.
      HANDLE handle = openForQuery(written.temporary);
      if (handle == INVALID_HANDLE_VALUE) handle = openForQuery(written.target);
      if (!name || handle == INVALID_HANDLE_VALUE) continue;
      const auto info = informationOf(handle);
      ::CloseHandle(handle);
      if (!info) continue;
      ListedFile file = listedFile(std::move(*name), *info);
      const auto same = std::find_if(files.begin(), files.end(), [&](const ListedFile& listed) {
        return listed.name == file.name;
      });
      if (same != files.end()) {
        *same = std::move(file);
      } else {
        files.push_back(std::move(file));
      }
    }
  }

  // The listing details every file already.
  bool detailHostFile(const HostDirectory& /*directory*/, ListedFile& file) override {
    return file.detailed;
  }

  // Host paths arrive in UTF-8 (the command line's text, see hostArguments).

  std::unique_ptr<WritableFile> createHost(std::string_view hostPath, int& error) override {
    const auto path = widePath(hostPath, error);
    if (!path) return nullptr;
    DWORD failure = ERROR_SUCCESS;
    auto file = createFile(*path, failure);
    if (!file) error = hostPathError(failure, IoOperation::kCreate);
    if (file) written_.add(*path);
    return file;
  }

  std::unique_ptr<WritableFile> createHostFresh(std::string_view hostPath, int& error) override {
    const auto path = widePath(hostPath, error);
    if (!path) return nullptr;
    DWORD failure = ERROR_SUCCESS;
    auto file = createNewFile(*path, failure);
    if (!file) error = hostPathError(failure, IoOperation::kCreate);
    if (file) written_.add(*path);
    return file;
  }

  int renameHost(std::string_view from, std::string_view to) override {
    int error = kNoError;
    const auto fromPath = widePath(from, error);
    if (!fromPath) return error;
    const auto toPath = widePath(to, error);
    if (!toPath) return error;
    const DWORD failure = move(*fromPath, *toPath);
    return failure == ERROR_SUCCESS ? kNoError : hostPathError(failure, IoOperation::kWrite);
  }

  std::unique_ptr<ReadableFile> openReadHost(std::string_view hostPath, int& error) override {
    const auto path = widePath(hostPath, error);
    if (!path) return nullptr;
    const HANDLE handle = ::CreateFileW(path->c_str(), GENERIC_READ, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      error = hostPathError(::GetLastError(), IoOperation::kOpen);
      return nullptr;
    }
    return std::make_unique<WindowsReadableFile>(handle, true);
  }

  int removeHost(std::string_view hostPath) override {
    int error = kNoError;
    const auto path = widePath(hostPath, error);
    if (!path) return error;
    if (!::DeleteFileW(path->c_str())) return hostPathError(::GetLastError(), IoOperation::kWrite);
    return kNoError;
  }

  int makeHostDirectory(std::string_view hostPath) override {
    int error = kNoError;
    const auto path = widePath(hostPath, error);
    if (!path) return error;
    if (::CreateDirectoryW(path->c_str(), nullptr)) return kNoError;
    const DWORD failure = ::GetLastError();
    if (failure == ERROR_ALREADY_EXISTS) return isDirectory(*path) ? kNoError : kAccessDenied;
    return hostPathError(failure, IoOperation::kCreate);
  }

 private:
  // The DOS error of a failed operation on a host path. A missing folder on the
  // way counts as a missing file, as it does for host paths on other hosts; DOS
  // paths tell the two apart.
  static int hostPathError(DWORD hostError, IoOperation operation) {
    if (hostError == ERROR_PATH_NOT_FOUND) return kFileNotFound;
    return dosErrorOf(hostError, operation);
  }

  // A host path of the command line as the host spells it; text that is not
  // UTF-8 names no file.
  static std::optional<std::wstring> widePath(std::string_view utf8, int& error) {
    auto path = wideOfUtf8(utf8);
    if (!path || path->empty()) {
      error = kPathNotFound;
      return std::nullopt;
    }
    return path;
  }

  // Opened and then cut to nothing, so that an existing file keeps its
  // attributes, as a truncating open does on other hosts. On failure returns null
  // with the host's error in `failure`.
  static std::unique_ptr<WritableFile> createFile(const std::wstring& path, DWORD& failure) {
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      failure = ::GetLastError();
      return nullptr;
    }
    if (::GetFileType(handle) == FILE_TYPE_DISK && !::SetEndOfFile(handle)) {
      failure = ::GetLastError();
      ::CloseHandle(handle);
      return nullptr;
    }
    return std::make_unique<WindowsWritableFile>(handle);
  }

  // Created new, never through a link: what a killed run left under the name
  // goes first (this run holds the board, so it is no one's). On failure
  // returns null with the host's error in `failure`.
  static std::unique_ptr<WritableFile> createNewFile(const std::wstring& path, DWORD& failure) {
    for (int attempt = 0;; ++attempt) {
      const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle != INVALID_HANDLE_VALUE) return std::make_unique<WindowsWritableFile>(handle);
      failure = ::GetLastError();
      if (failure != ERROR_FILE_EXISTS || attempt > 0 || !::DeleteFileW(path.c_str())) {
        return nullptr;
      }
    }
  }

  // Renames `from` to `to`, replacing a file `to` at once. Returns the host's
  // error, ERROR_SUCCESS when done.
  static DWORD move(const std::wstring& from, const std::wstring& to) {
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      return ::GetLastError();
    }
    return ERROR_SUCCESS;
  }

  // The host path of a DOS path that names a file, or nullopt with `error` set
  // when it names a directory.
  static std::optional<HostPath> resolveFile(std::string_view dosPath, int& error) {
    HostPath host = resolve(dosPath);
    if (host.namesDirectory) {
      error = isDirectory(host.path) ? kAccessDenied : kPathNotFound;
      return std::nullopt;
    }
    return host;
  }

  // The identity of the file at `path` when it exists; otherwise nullopt, with
  // `failure` clear when nothing is there and set when it cannot be asked.
  static std::optional<HostIdentity> existingIdentity(const std::wstring& path, DWORD& failure) {
    failure = ERROR_SUCCESS;
    const HANDLE handle = openForQuery(path);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) failure = error;
      return std::nullopt;
    }
    const DWORD type = ::GetFileType(handle);
    const auto info = informationOf(handle);
    ::CloseHandle(handle);
    if (type == FILE_TYPE_CHAR) return HostIdentity{0, 0, {}, true};
    if (!info || isFolder(*info)) {
      failure = ERROR_DIRECTORY;
      return std::nullopt;
    }
    const FileIdentity identity = identityOf(*info);
    return HostIdentity{identity.device, identity.inode, {}, false};
  }

  static constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

  WindowsReadableFile standardInput_{::GetStdHandle(STD_INPUT_HANDLE), false};
  WrittenFiles written_;
};

}  // namespace

int copyToEnd(ReadableFile& source, WritableFile& to, bool& readFailed) {
  readFailed = false;
  return copyThroughBuffer(source, to, readFailed);
}

std::unique_ptr<FileSystem> makeWindowsFileSystem() {
  return std::make_unique<WindowsFileSystem>();
}

}  // namespace dorantek
