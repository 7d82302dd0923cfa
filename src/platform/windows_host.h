// Internal to the Windows host layer: Win32 error codes and file times in DOS
// terms, and the conversion of names between CP437 or UTF-8 and the host's UTF-16.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/dosstamp.h"

namespace dorantek {

enum class IoOperation { kOpen, kCreate, kRead, kWrite };

// The DOS error number of Win32 error `hostError` for a failed `operation`.
// Notes the failure for lastHostErrorText.
int dosErrorOf(DWORD hostError, IoOperation operation);

// Notes that Win32 error `hostError` was reported as DOS error `dosError`, for
// lastHostErrorText; returns `dosError`.
int noteHostError(DWORD hostError, int dosError);

// The local date and time of the UTC file time `time`, packed (clamped to the
// packed range).
DosStamp stampOfHostTime(const FILETIME& time);

// A CP437 name or path as the host spells it.
std::wstring hostName(std::string_view cp437);
// A host name in CP437, or nullopt when it holds a character CP437 lacks.
std::optional<std::string> cp437Name(std::wstring_view host);

// UTF-8 text in UTF-16, or nullopt when it is not UTF-8.
std::optional<std::wstring> wideOfUtf8(std::string_view utf8);
// UTF-16 text in UTF-8 (an unpaired surrogate becomes U+FFFD).
std::string utf8OfWide(std::wstring_view wide);

}  // namespace dorantek
