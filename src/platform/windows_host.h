// Internal to the Windows host layer: Win32 error codes and file times in DOS
// terms, and the conversion of names between CP437 and the host's UTF-16.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/dosstamp.h"

namespace dorantek {

enum class IoOperation { kOpen, kCreate, kRead, kWrite };

// The DOS error number of Win32 error `hostError` for a failed `operation`.
int dosErrorOf(DWORD hostError, IoOperation operation);

// The local date and time of the UTC file time `time`, packed (clamped to the
// packed range).
DosStamp stampOfHostTime(const FILETIME& time);

// A CP437 name or path as the host spells it.
std::wstring hostName(std::string_view cp437);
// A host name in CP437, or nullopt when it holds a character CP437 lacks.
std::optional<std::string> cp437Name(std::wstring_view host);

}  // namespace dorantek
