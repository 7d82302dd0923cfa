/*
 * Turns a DOS path into a host path and answers the questions that opening and comparing host
 * files raise. resolve() picks a base folder from the drive letter or the current drive's root,
 * walks the components into host names and joins the two. Mappings and the current directory are
 * read from the process afresh on each call, so nothing is cached and a change shows in the next
 * result. The handle functions give a file or folder an identity that does not depend on how its
 * path was spelled.
 */
#include "platform/windows/resolution.h"

#include <cstdint>

#include "core/cp437.h"
#include "platform/dospath.h"

namespace dorantek::windows_host {

namespace {

// The host folder that drive letter `drive` stands for.
std::wstring driveFolder(char drive) {
  const std::string variable = driveVariableName(drive);
  std::wstring folder = environmentValue(std::wstring(variable.begin(), variable.end()));
  if (!folder.empty()) return trimmed(folder);
  // The separator is needed: "C:" alone would mean the current directory of that drive, not its
  // root.
  return std::wstring{static_cast<wchar_t>(drive), L':', L'\\'};
}

bool sameIgnoringCase(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The number of components of the current directory below the root of the
// current drive: how far a relative path may climb with "..".
int currentDriveDepth() {
  const std::wstring root = trimmed(currentDriveRoot());
  const std::wstring current = trimmed(fullPath(L"."));
  int depth = 0;
  // Relies on the root being a prefix of the current directory. With "C:\BBS" and "C:\BBS\WORK\A"
  // the scan starts at the separator after BBS and counts W and A, the characters that follow a
  // separator: depth 2.
  for (std::size_t i = root.size(); i < current.size(); ++i) {
    if (!isSlash(current[i]) && (i == 0 || isSlash(current[i - 1]))) ++depth;
  }
  return depth;
}

}  // namespace

bool isSlash(wchar_t c) { return c == L'\\' || c == L'/'; }

std::wstring environmentValue(const std::wstring& name) {
  const DWORD size = ::GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD got = ::GetEnvironmentVariableW(name.c_str(), value.data(), size);
  // The first call's size counts the terminating null, the second's result does not, so success is
  // below size. A value that grew in between gives an empty string.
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

std::wstring trimmed(std::wstring path) {
  while (path.size() > 1 && isSlash(path.back()) && !(path.size() == 3 && path[1] == L':')) {
    path.pop_back();
  }
  return path;
}

bool holds(const std::wstring& folder, const std::wstring& directory) {
  if (directory.size() < folder.size()) return false;
  if (!sameIgnoringCase(std::wstring_view(directory).substr(0, folder.size()), folder)) {
    return false;
  }
  // The match must end at a component: "C:\BBS" does not hold "C:\BBSOLD". A root such as "C:\"
  // brings its own separator.
  return directory.size() == folder.size() || isSlash(folder.back()) ||
         isSlash(directory[folder.size()]);
}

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
  // With no mapping around the current directory, the root is that of the host's own current
  // drive.
  return best.empty() ? fullPath(L"\\") : best;
}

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
  // A DOS program's path ended at its first NUL byte.
  const DosPath parsed = parseDosPath(dosPath.substr(0, dosPath.find('\0')));
  // Stays empty for a relative path without a drive, which leaves it to the host's current
  // directory.
  std::wstring base;
  if (parsed.drive != 0) {
    base = driveFolder(parsed.drive);
  } else if (parsed.fromRoot) {
    base = currentDriveRoot();
  }
  // The depth is handed over as a function, so the environment is searched only if the walk asks
  // for it.
  const std::vector<std::wstring> parts = walkDosPath<std::wstring>(
      parsed, L"..",
      [](const std::vector<std::wstring>& /*walked*/, std::string_view component) {
        return hostName(component);
      },
      currentDriveDepth);
  HostPath out;
  out.namesDirectory = namesDirectory(parsed);
  // For base "C:\BBS" and parts FILES and A.TXT the path is "C:\BBS\FILES\A.TXT" and the directory
  // "C:\BBS\FILES". A lone name without a base gets "." as its directory.
  out.path = joined(base, parts, parts.size());
  out.directory =
      out.namesDirectory || parts.empty() ? out.path : joined(base, parts, parts.size() - 1);
  return out;
}

bool isDirectory(const std::wstring& hostPath) {
  const DWORD attributes = ::GetFileAttributesW(hostPath.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int openError(DWORD hostError, const HostPath& host, IoOperation operation) {
  // For a path that ended with a separator the directory is the path itself, so its absence is
  // reported as a missing path.
  if (hostError == ERROR_FILE_NOT_FOUND && !isDirectory(host.directory)) {
    return noteHostError(hostError, kPathNotFound);
  }
  return dosErrorOf(hostError, operation);
}

// Backup semantics are what let CreateFileW open a folder. The caller closes the handle.
HANDLE openForQuery(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::optional<BY_HANDLE_FILE_INFORMATION> informationOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return info;
}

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
    // A buffer too small yields the needed size with the null: a 300-character path returns 301,
    // then 300 on the next pass. It loops because a rename may lengthen the path in between.
    path.resize(length);
  }
}

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined.
  return FileIdentity{info.dwVolumeSerialNumber,
                      (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

bool isFolder(const BY_HANDLE_FILE_INFORMATION& info) {
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::optional<FileIdentity> folderIdentity(const std::wstring& path) {
  const HANDLE handle = openForQuery(path);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const auto info = informationOf(handle);
  ::CloseHandle(handle);
  if (!info || !isFolder(*info)) return std::nullopt;
  return identityOf(*info);
}

std::wstring upperCase(std::wstring_view name) {
  // LCMapStringEx rejects a length of zero.
  if (name.empty()) return {};
  std::wstring out(name.size(), L'\0');
  const int done = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.data(),
                                   static_cast<int>(name.size()), out.data(),
                                   static_cast<int>(out.size()), nullptr, nullptr, 0);
  if (done <= 0) return std::wstring(name);
  out.resize(static_cast<std::size_t>(done));
  return out;
}

// Cuts at slashes only, so "C:A.TXT" comes back whole. The view points into the caller's string.
std::wstring_view lastComponent(std::wstring_view path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring_view::npos ? path : path.substr(slash + 1);
}

}  // namespace dorantek::windows_host
