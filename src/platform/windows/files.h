// Open files of the Windows host: read, written, scratch and locked, on handles.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/platform.h"

namespace dorantek::windows_host {

class WindowsReadableFile final : public ReadableFile {
 public:
  WindowsReadableFile(HANDLE handle, bool owned);
  ~WindowsReadableFile() override;
  WindowsReadableFile(const WindowsReadableFile&) = delete;
  WindowsReadableFile& operator=(const WindowsReadableFile&) = delete;

  std::ptrdiff_t read(char* buffer, std::size_t size, int& error) override;

  // A read with an offset also moves the handle's own position, so sequential
  // reads keep theirs here.
  std::ptrdiff_t readAt(std::uint64_t offset, char* buffer, std::size_t size, int& error) override;

 private:
  static DWORD chunkOf(std::size_t size);

  // True when a stop is pending or arrives within a moment.
  static bool breakArrives();

  HANDLE handle_;
  bool owned_;
  DWORD type_;
  bool console_ = false;  // the console's own input: a keyboard break ends a read
  std::uint64_t position_ = 0;
};

class WindowsWritableFile final : public WritableFile {
 public:
  explicit WindowsWritableFile(HANDLE handle);
  ~WindowsWritableFile() override;
  WindowsWritableFile(const WindowsWritableFile&) = delete;
  WindowsWritableFile& operator=(const WindowsWritableFile&) = delete;

  int write(const char* data, std::size_t size) override;

  bool writeAt(std::uint64_t offset, const char* data, std::size_t size, int& error) override;

  std::optional<DosStamp> lastWriteStamp() override;

  int close() override;

 private:
  HANDLE handle_;
  std::optional<DosStamp> openedAt_;  // a device or pipe: the time it was opened
};

// A scratch file in the user's folder for temporary files, deleted by the host
// once its handle is closed, however the program ends.
std::unique_ptr<ScratchFile> createScratchFile();

class WindowsFileLock final : public FileLock {
 public:
  explicit WindowsFileLock(HANDLE handle) : handle_(handle) {}
  ~WindowsFileLock() override { ::CloseHandle(handle_); }  // gives the lock back
  WindowsFileLock(const WindowsFileLock&) = delete;
  WindowsFileLock& operator=(const WindowsFileLock&) = delete;

 private:
  HANDLE handle_;
};

}  // namespace dorantek::windows_host
