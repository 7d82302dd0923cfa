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
#include "platform/windows/directoryindex.h"
#include "platform/windows/files.h"
#include "platform/windows/finder.h"
#include "platform/windows/replacing.h"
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
    return makeFinder(written_, std::make_shared<SectionIndexes>(kSectionFolders));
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
