// The Windows console: standard error, and the standard output.
//
// On a real console the CP437 text is written as UTF-16 through the IBM PC
// glyphs, whatever the console's code page, and the two cursor sequences of the
// progress display (to column n, erase to the end of the row) are carried out
// through the console API. Into a file or a pipe the bytes go out as they are, or
// in UTF-8 when the console's output code page is UTF-8. Lines end in CR LF.
#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "core/cp437.h"
#include "platform/windows_platform.h"
#include "platform/windows_signals.h"

namespace dorantek {

namespace {

// `text` with its line ends as the host's: a LF gets a CR before it, unless it
// has one already (a document written with CR LF, as the announcement is).
std::string withCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (const char c : text) {
    if (c == '\n' && (out.empty() || out.back() != '\r')) out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

class Stream {
 public:
  explicit Stream(DWORD which) : handle_(::GetStdHandle(which)) {
    DWORD mode = 0;
    console_ = handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE &&
               ::GetConsoleMode(handle_, &mode) != 0;
  }

  bool isConsole() const { return console_; }

  void write(std::string_view text) {
    if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) return;
    if (console_) {
      writeConsole(text);
    } else {
      const std::string lines = withCrLf(text);
      writeBytes(::GetConsoleOutputCP() == CP_UTF8 ? cp437ToUtf8(lines, ControlBytes::kAsIs)
                                                   : lines);
    }
  }

  // UTF-8 text goes out as it is, with CR LF line ends; a real console is given
  // its characters. Returns 0, or the DOS error number of a failed write.
  int writeUtf8(std::string_view utf8) {
    if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) return kWriteError;
    const std::string lines = withCrLf(utf8);
    if (!console_) return writeBytes(lines) ? kNoError : kWriteError;
    const int size = static_cast<int>(lines.size());
    if (size == 0) return kNoError;
    const int units = ::MultiByteToWideChar(CP_UTF8, 0, lines.data(), size, nullptr, 0);
    if (units <= 0) return kWriteError;
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, lines.data(), size, wide.data(), units);
    return writeWide(wide.data(), wide.size()) ? kNoError : kWriteError;
  }

 private:
  // False when the stream took not all of `bytes`; the console's own text goes
  // on all the same, since a console that cannot take text is not a reason to
  // stop.
  bool writeBytes(std::string_view bytes) {
    while (!bytes.empty()) {
      DWORD done = 0;
      const auto chunk = static_cast<DWORD>(bytes.size() < 65536 ? bytes.size() : 65536);
      if (!::WriteFile(handle_, bytes.data(), chunk, &done, nullptr) || done == 0) return false;
      bytes.remove_prefix(done);
    }
    return true;
  }

  void writeConsole(std::string_view text) {
    while (!text.empty()) {
      const std::size_t escape = text.find('\x1b');
      writeGlyphs(text.substr(0, escape));
      if (escape == std::string_view::npos) return;
      text.remove_prefix(escape);
      text.remove_prefix(controlSequence(text));
    }
  }

  void writeGlyphs(std::string_view text) {
    if (text.empty()) return;
    const std::u16string wide = cp437ToUtf16(withCrLf(text), ControlBytes::kAsIs);
    writeWide(reinterpret_cast<const wchar_t*>(wide.data()), wide.size());
  }

  bool writeWide(const wchar_t* wide, std::size_t size) {
    std::size_t at = 0;
    while (at < size) {
      DWORD done = 0;
      const auto chunk = static_cast<DWORD>(size - at < 16384 ? size - at : 16384);
      if (!::WriteConsoleW(handle_, wide + at, chunk, &done, nullptr) || done == 0) return false;
      at += done;
    }
    return true;
  }

  // Carries out the sequence at the start of `text` ("ESC [ n G" or "ESC [ K");
  // returns its length. Any other escape byte is dropped.
  std::size_t controlSequence(std::string_view text) {
    if (text.size() < 3 || text[1] != '[') return 1;
    std::size_t end = 2;
    int number = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
      number = number * 10 + (text[end] - '0');
      ++end;
    }
    if (end == text.size()) return end;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(handle_, &info)) {
      COORD at = info.dwCursorPosition;
      if (text[end] == 'G') {
        at.X = static_cast<SHORT>(number > 0 ? number - 1 : 0);
        ::SetConsoleCursorPosition(handle_, at);
      } else if (text[end] == 'K' && info.dwSize.X > at.X) {
        const auto width = static_cast<DWORD>(info.dwSize.X - at.X);
        DWORD done = 0;
        ::FillConsoleOutputCharacterW(handle_, L' ', width, at, &done);
        ::FillConsoleOutputAttribute(handle_, info.wAttributes, width, at, &done);
      }
    }
    return end + 1;
  }

  HANDLE handle_;
  bool console_ = false;
};

class WindowsConsole final : public Console {
 public:
  WindowsConsole() : error_(STD_ERROR_HANDLE), output_(STD_OUTPUT_HANDLE) { installStopHandler(); }

  void write(std::string_view text) override { error_.write(text); }
  void writeStandardOutput(std::string_view text) override { output_.write(text); }
  int writeStandardOutputUtf8(std::string_view utf8) override { return output_.writeUtf8(utf8); }
  bool isTerminal() const override { return error_.isConsole(); }
  bool takeBreak() override { return takeBreakEvent(); }
  Termination termination() override { return pendingTermination(); }
  // The console control handler runs on a thread of its own and only records
  // what it was told; it keeps the process alive while the run ends (see
  // signals_windows.cc). So a hold needs nothing more: the main thread sees the
  // record once it has done what it holds for.
  std::unique_ptr<StopSignalHold> holdStopSignals() override {
    return std::make_unique<StopSignalHold>();
  }

 private:
  Stream error_;
  Stream output_;
};

}  // namespace

std::unique_ptr<Console> makeWindowsConsole() { return std::make_unique<WindowsConsole>(); }

}  // namespace dorantek
