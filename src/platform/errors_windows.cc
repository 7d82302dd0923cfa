#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/cp437.h"
#include "platform/platform.h"
#include "platform/windows_host.h"

namespace dorantek {

namespace {

// The last failure noted on this thread. A failure travels up as a DOS number;
// the system's words are only wanted when it turns into a stop.
struct NotedFailure {
  DWORD hostError = ERROR_SUCCESS;
  int dosError = kNoError;
};
thread_local NotedFailure noted;

int mappedError(DWORD hostError, IoOperation operation) {
  switch (hostError) {
    case ERROR_FILE_NOT_FOUND:
      return kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
      return kPathNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return kAccessDenied;
    default:
      break;
  }
  switch (operation) {
    case IoOperation::kOpen:
      return kFileNotFound;
    case IoOperation::kRead:
      return kReadError;
    case IoOperation::kCreate:
    case IoOperation::kWrite:
      return kWriteError;  // ERROR_DISK_FULL and ERROR_HANDLE_DISK_FULL among them
  }
  return kReadError;
}

}  // namespace

int noteHostError(DWORD hostError, int dosError) {
  noted = NotedFailure{hostError, dosError};
  return dosError;
}

int dosErrorOf(DWORD hostError, IoOperation operation) {
  return noteHostError(hostError, mappedError(hostError, operation));
}

std::string lastHostErrorText(int dosError) {
  if (noted.dosError != dosError || noted.hostError == ERROR_SUCCESS) return {};
  wchar_t buffer[512] = {};
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, noted.hostError,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, sizeof buffer / sizeof buffer[0], nullptr);
  // The console takes CP437; a character it lacks shows as "?".
  std::string out;
  for (DWORD i = 0; i < length; ++i) {
    const wchar_t unit = buffer[i];
    if (unit == L'\r' || unit == L'\n') {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
      continue;
    }
    const std::optional<unsigned char> byte = unicodeToCp437(static_cast<char32_t>(unit));
    out.push_back(byte && *byte >= 0x20 ? static_cast<char>(*byte) : '?');
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  return out;
}

DosStamp stampOfHostTime(const FILETIME& time) {
  constexpr DateTime kFarFuture{9999, 1, 1, 0, 0, 0};
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  // A time past what the host can convert (beyond the year 30827) is far past the
  // packed range.
  if (!::FileTimeToSystemTime(&time, &utc)) return stampOfFileTime(kFarFuture);
  // The offset in force on that date, daylight saving time included, as the C
  // library's local time gives it on other hosts.
  if (!::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
  return stampOfFileTime(
      DateTime{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond});
}

std::wstring hostName(std::string_view cp437) {
  const std::u16string wide = cp437ToUtf16(cp437, ControlBytes::kAsGlyphs);
  return std::wstring(wide.begin(), wide.end());
}

std::optional<std::string> cp437Name(std::wstring_view host) {
  const std::u16string wide(host.begin(), host.end());
  return utf16ToCp437(wide);
}

std::optional<std::wstring> wideOfUtf8(std::string_view utf8) {
  if (utf8.empty()) return std::wstring();
  const int size = static_cast<int>(utf8.size());
  const int units =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (units <= 0) return std::nullopt;
  std::wstring out(static_cast<std::size_t>(units), L'\0');
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, out.data(), units) !=
      units) {
    return std::nullopt;
  }
  return out;
}

std::string utf8OfWide(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int bytes =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), bytes, nullptr, nullptr);
  return out;
}

}  // namespace dorantek
