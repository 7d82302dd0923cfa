/*
 * Carries reads and writes through Win32 handles and turns host failures into DOS error numbers.
 * Reads give a byte count, 0 at the end of input, or -1 with `error` set; writes repeat until all
 * bytes are out or an error number is returned. Disk files are read at explicit offsets, while
 * pipes and the console are read in sequence and give way to a stop recorded by the console
 * control handler. Scratch files are appended to and read back at offsets, and vanish with their
 * handle.
 */
#include "platform/windows/files.h"

#include <string>

#include "platform/windows_host.h"
#include "platform/windows_signals.h"

namespace dorantek::windows_host {

namespace {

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
    // The wait of 10 ms bounds how long new input goes unnoticed, while a stop ends it at once.
    // The event is manual-reset, so left set after its break was taken it would make this loop
    // spin.
    const HANDLE wake = stopWakeEvent();
    if (wake == nullptr) {
      ::Sleep(10);
    } else if (::WaitForSingleObject(wake, 10) == WAIT_OBJECT_0 && !stopPending()) {
      clearStopWake();  // a break already taken set it
    }
  }
}

// Written at its end and read at offsets, each with its offset given, since a
// read with an offset also moves the handle's own position.
class WindowsScratchFile final : public ScratchFile {
 public:
  explicit WindowsScratchFile(HANDLE handle);
  ~WindowsScratchFile() override;  // deletes the file
  WindowsScratchFile(const WindowsScratchFile&) = delete;
  WindowsScratchFile& operator=(const WindowsScratchFile&) = delete;

  int write(const char* data, std::size_t size) override;

  std::ptrdiff_t readAt(std::uint64_t offset, char* buffer, std::size_t size, int& error) override;

 private:
  HANDLE handle_;
  // The offset of the next write; it advances by what each WriteFile call really wrote, so a
  // partial write continues where it stopped.
  std::uint64_t end_ = 0;
};

WindowsScratchFile::WindowsScratchFile(HANDLE handle) : handle_(handle) {}

WindowsScratchFile::~WindowsScratchFile() { ::CloseHandle(handle_); }

int WindowsScratchFile::write(const char* data, std::size_t size) {
  while (size > 0) {
    OVERLAPPED at{};
    // The 64-bit offset goes in as two halves: 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(end_ & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(end_ >> 32);
    DWORD done = 0;
    const auto chunk = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
    if (!::WriteFile(handle_, data, chunk, &done, &at)) {
      return dosErrorOf(::GetLastError(), IoOperation::kWrite);
    }
    // A success that wrote nothing would repeat this loop for ever, so it ends as a write error.
    if (done == 0) return kWriteError;
    data += done;
    size -= done;
    end_ += done;
  }
  return kNoError;
}

std::ptrdiff_t WindowsScratchFile::readAt(std::uint64_t offset, char* buffer, std::size_t size,
                                          int& error) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const auto chunk = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
  if (::ReadFile(handle_, buffer, chunk, &got, &at)) return got;
  const DWORD failure = ::GetLastError();
  // A read that starts at or past the end fails with this code, which callers see as 0 bytes.
  if (failure == ERROR_HANDLE_EOF) return 0;
  error = dosErrorOf(failure, IoOperation::kRead);
  return -1;
}

}  // namespace

WindowsReadableFile::WindowsReadableFile(HANDLE handle, bool owned)
    : handle_(handle), owned_(owned), type_(::GetFileType(handle)) {
  DWORD mode = 0;
  // GetConsoleMode succeeds only on a console, which tells it from other character devices such as
  // NUL.
  console_ = type_ == FILE_TYPE_CHAR && ::GetConsoleMode(handle, &mode) != 0;
}

WindowsReadableFile::~WindowsReadableFile() {
  if (owned_) ::CloseHandle(handle_);
}

std::ptrdiff_t WindowsReadableFile::read(char* buffer, std::size_t size, int& error) {
  if (type_ == FILE_TYPE_DISK) {
    // Disk reads keep their own position, so a readAt in between does not disturb them: with
    // position_ at 100, a readAt at 5000 still leaves the next read starting at 100.
    const std::ptrdiff_t got = readAt(position_, buffer, size, error);
    if (got > 0) position_ += static_cast<std::uint64_t>(got);
    return got;
  }
  // A process without a standard input may hold such a handle; it reads as empty input.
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
  // A broken pipe means the writing side has closed, which is the normal end of piped input.
  if (done || failure == ERROR_BROKEN_PIPE || failure == ERROR_HANDLE_EOF) return 0;
  error = dosErrorOf(failure, IoOperation::kRead);
  return -1;
}

std::ptrdiff_t WindowsReadableFile::readAt(std::uint64_t offset, char* buffer, std::size_t size,
                                           int& error) {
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

DWORD WindowsReadableFile::chunkOf(std::size_t size) {
  // Without the cap, a request of exactly 4 GiB would become 0 in a DWORD and its empty read would
  // look like the end. Callers must accept fewer bytes than they asked for.
  return static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
}

bool WindowsReadableFile::breakArrives() {
  constexpr DWORD kHandlerDelayMs = 250;
  if (stopPending()) return true;
  const HANDLE wake = stopWakeEvent();
  // A true end of input at the console also waits here, up to the full 250 ms. The result comes
  // from stopPending, since the event may still be set by a break already taken.
  if (wake != nullptr) ::WaitForSingleObject(wake, kHandlerDelayMs);
  return stopPending();
}

WindowsWritableFile::WindowsWritableFile(HANDLE handle) : handle_(handle) {
  // Pipes and devices keep no useful write time, so the time of opening stands in for it.
  if (::GetFileType(handle_) != FILE_TYPE_DISK) {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    openedAt_ = stampOfHostTime(now);
  }
}

WindowsWritableFile::~WindowsWritableFile() {
  if (handle_ != nullptr) ::CloseHandle(handle_);
}

int WindowsWritableFile::write(const char* data, std::size_t size) {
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

bool WindowsWritableFile::writeAt(std::uint64_t offset, const char* data, std::size_t size,
                                  int& error) {
  // False means that the handle cannot be written at an offset and nothing was tried; true means
  // that `error` holds the outcome.
  if (::GetFileType(handle_) != FILE_TYPE_DISK) return false;
  // Written through the file pointer, which is put back at the end.
  LARGE_INTEGER end{};
  // Moving by zero from the current position only reports it.
  if (!::SetFilePointerEx(handle_, LARGE_INTEGER{}, &end, FILE_CURRENT)) return false;
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(offset);
  if (!::SetFilePointerEx(handle_, at, nullptr, FILE_BEGIN)) {
    error = dosErrorOf(::GetLastError(), IoOperation::kWrite);
    return true;
  }
  error = write(data, size);
  // The pointer goes back even after a failed write, so that later calls of write continue at the
  // old place; the first error is the one kept.
  if (!::SetFilePointerEx(handle_, end, nullptr, FILE_BEGIN) && error == kNoError) {
    error = dosErrorOf(::GetLastError(), IoOperation::kWrite);
  }
  return true;
}

std::optional<DosStamp> WindowsWritableFile::lastWriteStamp() {
  if (openedAt_) return openedAt_;
  FILETIME written{};
  // A disk file must be asked before close, which clears the handle.
  if (handle_ == nullptr || !::GetFileTime(handle_, nullptr, nullptr, &written)) {
    return std::nullopt;
  }
  return stampOfHostTime(written);
}

int WindowsWritableFile::close() {
  if (handle_ == nullptr) return kNoError;
  const BOOL closed = ::CloseHandle(handle_);
  // Cleared even when closing failed, so neither the destructor nor a second close closes the
  // handle again.
  handle_ = nullptr;
  return closed ? kNoError : kWriteError;
}

std::unique_ptr<ScratchFile> createScratchFile() {
  wchar_t folder[MAX_PATH + 1] = {};
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return nullptr;
  wchar_t path[MAX_PATH + 1] = {};
  // With 0 as its number the call picks an unused name and creates the empty file to reserve it.
  // Hence CREATE_ALWAYS opens over an existing file, and a failed open must delete it.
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

}  // namespace dorantek::windows_host
