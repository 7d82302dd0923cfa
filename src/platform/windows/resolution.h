// DOS paths resolved to host paths: drives from %DORANTEK_DRIVE_<letter>% or the
// host's own, ".." kept within its drive, CP437 components converted to UTF-16.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/windows_host.h"

namespace dorantek::windows_host {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool isSlash(wchar_t c);

std::wstring environmentValue(const std::wstring& name);

std::wstring fullPath(const std::wstring& path);

// `path` without separators at its end, unless they make its root ("C:\", "\").
std::wstring trimmed(std::wstring path);

// True when `directory` is `folder` or lies below it (both full paths).
bool holds(const std::wstring& folder, const std::wstring& directory);

// Where a path that starts with a separator and names no drive begins.
std::wstring currentDriveRoot();

struct HostPath {
  std::wstring path;            // the host path; "." for the current directory
  std::wstring directory;       // the host path of the containing directory
  bool namesDirectory = false;  // the DOS path ended with a separator
};

std::wstring joined(const std::wstring& base, const std::vector<std::wstring>& parts,
                    std::size_t count);

HostPath resolve(std::string_view dosPath);

bool isDirectory(const std::wstring& hostPath);

// The DOS error of a failed open or create of `host`.
int openError(DWORD hostError, const HostPath& host, IoOperation operation);

// Opens `path` (a file or a folder) only to ask about it; links are followed.
HANDLE openForQuery(const std::wstring& path);

// The volume and file number of an open file or folder.
std::optional<BY_HANDLE_FILE_INFORMATION> informationOf(HANDLE handle);

// The path of the file open at `handle`, links followed ("\\?\C:\..."), or
// nullopt when the host cannot tell.
std::optional<std::wstring> finalPathOf(HANDLE handle);

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info);

bool isFolder(const BY_HANDLE_FILE_INFORMATION& info);

// The identity of the folder at `path`, or nullopt when there is none.
std::optional<FileIdentity> folderIdentity(const std::wstring& path);

// `name` in upper case by the host's rules, the form in which two spellings of
// one name compare equal.
std::wstring upperCase(std::wstring_view name);

// The last component of a host path.
std::wstring_view lastComponent(std::wstring_view path);

}  // namespace dorantek::windows_host
