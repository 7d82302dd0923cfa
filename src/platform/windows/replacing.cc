/*
 * Puts a finished temporary file in the place of its target, or deletes it if that never happened.
 * Publishing first tries an atomic-style swap or rename, repeats it while the file is in use, and
 * falls back to copying the bytes over an existing target. Until it succeeds the object owns the
 * temporary file.
 */
#include "platform/windows/replacing.h"

#include "platform/windows_host.h"

namespace dorantek::windows_host {

WindowsPendingReplacement::WindowsPendingReplacement(std::wstring temporary, std::wstring target,
                                                     bool replaces)
    : temporary_(std::move(temporary)), target_(std::move(target)), replaces_(replaces) {}

WindowsPendingReplacement::~WindowsPendingReplacement() {
  if (!published_) ::DeleteFileW(temporary_.c_str());
}

int WindowsPendingReplacement::publish() {
  if (published_) return kNoError;
  DWORD failure = ERROR_SUCCESS;
  // A file that another program holds open cannot be replaced: after a short
  // wait for it, the finished bytes are copied over it instead.
  for (int attempt = 0; attempt < 10; ++attempt) {
    failure = replace();
    if (failure != ERROR_SHARING_VIOLATION && failure != ERROR_ACCESS_DENIED &&
        failure != ERROR_UNABLE_TO_REMOVE_REPLACED) {
      break;
    }
    ::Sleep(100);
  }
  // Only an existing target is copied over; FALSE lets the copy overwrite it.
  if (failure != ERROR_SUCCESS && replaces_ &&
      ::CopyFileW(temporary_.c_str(), target_.c_str(), FALSE)) {
    failure = ERROR_SUCCESS;
    ::DeleteFileW(temporary_.c_str());
  }
  // `published_` stays false here, so publish() may be called again and the destructor still
  // removes the temporary file.
  if (failure != ERROR_SUCCESS) return dosErrorOf(failure, IoOperation::kWrite);
  published_ = true;
  return kNoError;
}

DWORD WindowsPendingReplacement::replace() {
  // Without MOVEFILE_REPLACE_EXISTING the move fails if a file has meanwhile appeared at the
  // target, rather than overwriting it.
  const BOOL done =
      replaces_ ? ::ReplaceFileW(target_.c_str(), temporary_.c_str(), nullptr,
                                 REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                : ::MoveFileExW(temporary_.c_str(), target_.c_str(), MOVEFILE_WRITE_THROUGH);
  return done ? ERROR_SUCCESS : ::GetLastError();
}

}  // namespace dorantek::windows_host
