// Replacing a file on the Windows host: the new version waits under a hidden name
// beside the old one and takes its place when published.
#pragma once

#include <windows.h>

#include <string>

#include "platform/platform.h"

namespace dorantek::windows_host {

// The new version of a file, under a hidden name beside it until published.
class WindowsPendingReplacement final : public PendingReplacement {
 public:
  WindowsPendingReplacement(std::wstring temporary, std::wstring target, bool replaces);
  ~WindowsPendingReplacement() override;
  WindowsPendingReplacement(const WindowsPendingReplacement&) = delete;
  WindowsPendingReplacement& operator=(const WindowsPendingReplacement&) = delete;

  int publish() override;

 private:
  // ReplaceFileW keeps the old file's attributes and security; a file that was
  // not there yet just takes its name.
  DWORD replace();

  std::wstring temporary_;
  std::wstring target_;
  bool replaces_;
  bool published_ = false;
};

}  // namespace dorantek::windows_host
