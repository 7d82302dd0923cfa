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
#include "platform/windows/directoryindex.h"
#include "platform/windows/files.h"
#include "platform/windows/finder.h"
#include "platform/windows/resolution.h"
#include "platform/windows/writtenfiles.h"
#include "platform/windows_host.h"
#include "platform/windows_platform.h"
#include "platform/windows_signals.h"

namespace dorantek {

namespace {

using namespace windows_host;

class WindowsFileSystem final : public FileSystem {
 public:
  std::unique_ptr<ReadableFile> openRead(std::string_view hostPath, ReadKind kind,
                                         int& error) override {
    const auto path = widePath(hostPath.substr(0, hostPath.find('\0')), error);
    if (!path) return nullptr;
    const HANDLE handle = ::CreateFileW(path->c_str(), GENERIC_READ, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      error = openFailure(::GetLastError(), *path, IoOperation::kOpen);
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

  std::optional<std::vector<std::string>> listFiles(std::string_view dosPattern) override {
    std::string_view directoryPart;
    std::string_view pattern;
    splitDirectory(dosPattern, directoryPart, pattern);
    const DirectoryIndex index(windows_host::resolve(directoryPart).path);
    if (!index.readable()) return std::nullopt;
    return index.namesFitting(pattern);
  }

  std::unique_ptr<FileFinder> newFinder() override {
    return makeFinder(written_, std::make_shared<SectionIndexes>(kSectionFolders));
  }

  std::optional<HostIdentity> identify(std::string_view hostPath) override {
    const auto wide = wideOfUtf8(hostPath.substr(0, hostPath.find('\0')));
    if (!wide || wide->empty()) return std::nullopt;
    const std::wstring& path = *wide;
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    const bool isLink = attributes != INVALID_FILE_ATTRIBUTES &&
                        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    DWORD failure = ERROR_SUCCESS;
    if (auto existing = existingIdentity(path, failure)) {
      existing->isLink = isLink;
      existing->path = utf8OfWide(isLink ? linkTarget(path) : spelledOnDisk(path));
      return existing;
    }
    if (failure == ERROR_DIRECTORY) {
      const auto folder = folderIdentity(path);
      if (!folder) return std::nullopt;
      HostIdentity identity{folder->device, folder->inode, {}, false};
      identity.isDirectory = true;
      identity.path = utf8OfWide(path);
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
        HostIdentity made{identity->device, identity->inode, utf8OfWide(upperCase(rest)), false};
        made.isLink = isLink;
        made.path = utf8OfWide(path);
        return made;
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

  ResolvedPath resolve(std::string_view dosPath) override {
    const HostPath host = windows_host::resolve(dosPath);
    return ResolvedPath{utf8OfWide(host.path), true, host.namesDirectory};
  }

  std::unique_ptr<WritableFile> create(std::string_view hostPath, Creation how, int& error,
                                       std::string_view standsFor) override {
    const auto path = widePath(hostPath.substr(0, hostPath.find('\0')), error);
    if (!path) return nullptr;
    DWORD failure = ERROR_SUCCESS;
    std::unique_ptr<WritableFile> file;
    if (how == Creation::kNew) {
      const HANDLE handle = ::CreateFileW(path->c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle != INVALID_HANDLE_VALUE) {
        file = std::make_unique<WindowsWritableFile>(handle);
      } else {
        failure = ::GetLastError();
      }
    } else {
      file = createFile(*path, failure);
    }
    if (!file) {
      error = openFailure(failure, *path, IoOperation::kCreate);
      return nullptr;
    }
    if (standsFor.empty()) {
      written_.add(*path);
    } else if (const auto named = wideOfUtf8(standsFor)) {
      // Looked up under the name it takes.
      written_.add(*named, *path);
    }
    return file;
  }

  int replace(std::string_view from, std::string_view to, bool& oldKept) override {
    oldKept = false;
    int error = kNoError;
    const auto source = widePath(from, error);
    if (!source) return error;
    const auto target = widePath(to, error);
    if (!target) return error;
    const bool replaces = ::GetFileAttributesW(target->c_str()) != INVALID_FILE_ATTRIBUTES;
    DWORD failure = ERROR_SUCCESS;
    // A file that another program holds open cannot be replaced: after a short
    // wait for it, the finished bytes are copied over it instead.
    for (int attempt = 0; attempt < 10; ++attempt) {
      // ReplaceFileW keeps the old file's attributes and security; a file that
      // was not there yet just takes its name.
      const BOOL done =
          replaces ? ::ReplaceFileW(target->c_str(), source->c_str(), nullptr,
                                    REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                   : ::MoveFileExW(source->c_str(), target->c_str(), MOVEFILE_WRITE_THROUGH);
      failure = done ? ERROR_SUCCESS : ::GetLastError();
      if (failure != ERROR_SHARING_VIOLATION && failure != ERROR_ACCESS_DENIED &&
          failure != ERROR_UNABLE_TO_REMOVE_REPLACED) {
        break;
      }
      ::Sleep(100);
    }
    if (failure != ERROR_SUCCESS && replaces &&
        ::CopyFileW(source->c_str(), target->c_str(), FALSE)) {
      failure = ERROR_SUCCESS;
      ::DeleteFileW(source->c_str());
    }
    return failure == ERROR_SUCCESS ? kNoError : dosErrorOf(failure, IoOperation::kWrite);
  }

  // A folder cannot be flushed here: what finds a file is the host's to keep.
  int flush(std::string_view hostPath) override {
    int error = kNoError;
    const auto path = widePath(hostPath, error);
    if (!path) return error;
    if (isDirectory(*path)) return kNoError;
    const HANDLE handle = ::CreateFileW(path->c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return dosErrorOf(::GetLastError(), IoOperation::kWrite);
    const bool flushed = ::GetFileType(handle) != FILE_TYPE_DISK || ::FlushFileBuffers(handle) != 0;
    const DWORD failure = flushed ? ERROR_SUCCESS : ::GetLastError();
    ::CloseHandle(handle);
    return flushed ? kNoError : dosErrorOf(failure, IoOperation::kWrite);
  }

  std::unique_ptr<FileLock> lockExclusive(std::string_view hostPath, Locking how,
                                          bool& busy) override {
    busy = false;
    int error = kNoError;
    const auto path = widePath(hostPath, error);
    if (!path) return nullptr;
    return lockHandle(::CreateFileW(path->c_str(), GENERIC_READ, kShareAll, nullptr,
                                    how == Locking::kMakeFile ? OPEN_ALWAYS : OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr),
                      busy);
  }

  // The lock on the file open at `handle` (which it takes over), as
  // lockExclusive() gives it. It lies on a byte far past the end of any
  // configuration file: a lock on Windows also keeps other handles from reading
  // what it covers, and the run (and the board itself) must still read the file.
  static std::unique_ptr<FileLock> lockHandle(HANDLE handle, bool& busy) {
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

  // The host's own resolution: a drive letter is the host's drive, "." and
  // ".." are taken as the host takes them, names as given.
  std::optional<std::string> absoluteHostPathOf(std::string_view hostPath) override {
    const auto path = wideOfUtf8(hostPath);
    if (!path || path->empty()) return std::nullopt;
    return cp437Name(fullPath(*path));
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

  int remove(std::string_view hostPath) override {
    int error = kNoError;
    const auto path = widePath(hostPath, error);
    if (!path) return error;
    if (!::DeleteFileW(path->c_str())) return hostPathError(::GetLastError(), IoOperation::kWrite);
    return kNoError;
  }

  int makeDirectory(std::string_view hostPath) override {
    int error = kNoError;
    const auto path = widePath(hostPath, error);
    if (!path) return error;
    if (::CreateDirectoryW(path->c_str(), nullptr)) return kNoError;
    const DWORD failure = ::GetLastError();
    if (failure == ERROR_ALREADY_EXISTS) return isDirectory(*path) ? kNoError : kAccessDenied;
    return hostPathError(failure, IoOperation::kCreate);
  }

 private:
  // The DOS error of a failed removal or directory made on a host path. A
  // missing folder on the way counts as a missing file, as it does on other
  // hosts.
  static int hostPathError(DWORD hostError, IoOperation operation) {
    if (hostError == ERROR_PATH_NOT_FOUND) return kFileNotFound;
    return dosErrorOf(hostError, operation);
  }

  // The DOS error of a failed open or create of `path`: a missing file in a
  // missing folder is a missing path.
  static int openFailure(DWORD hostError, const std::wstring& path, IoOperation operation) {
    const std::wstring_view name = lastComponent(path);
    const std::wstring folder = path.substr(0, path.size() - name.size());
    if (hostError == ERROR_FILE_NOT_FOUND && !isDirectory(folder.empty() ? L"." : folder)) {
      return noteHostError(hostError, kPathNotFound);
    }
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
    HostIdentity out{identity.device, identity.inode, {}, false};
    out.isRegular =
        type == FILE_TYPE_DISK && (info->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    out.links = info->nNumberOfLinks;
    out.writable = (info->dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
    out.size = sizeOf(info->nFileSizeHigh, info->nFileSizeLow);
    out.stamp = stampOfHostTime(info->ftLastWriteTime);
    return out;
  }

  // `path` with its last component spelled as the entry it names is spelled
  // on disk (a name matched without regard to case).
  static std::wstring spelledOnDisk(const std::wstring& path) {
    WIN32_FIND_DATAW data{};
    const HANDLE search = ::FindFirstFileW(path.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return path;
    ::FindClose(search);
    const std::wstring_view name = lastComponent(path);
    return path.substr(0, path.size() - name.size()) + data.cFileName;
  }

  // The file that the link at `path` leads to, or `path` itself when the host
  // will not name it.
  static std::wstring linkTarget(const std::wstring& path) {
    const HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return path;
    auto followed = finalPathOf(handle);
    ::CloseHandle(handle);
    if (!followed) return path;
    // Without the prefix of a path beyond the length limit.
    if (followed->starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + followed->substr(8);
    if (followed->starts_with(L"\\\\?\\")) return followed->substr(4);
    return *followed;
  }

  static constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

  WindowsReadableFile standardInput_{::GetStdHandle(STD_INPUT_HANDLE), false};
  WrittenFiles written_;
};

}  // namespace

std::unique_ptr<FileSystem> makeWindowsFileSystem() {
  return std::make_unique<WindowsFileSystem>();
}

}  // namespace dorantek
