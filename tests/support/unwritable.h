// Makes a file unwritable for the tests, root included.
#pragma once

#include <string>

namespace testing_support {

// Makes `path` unwritable for this process for the guard's lifetime. On POSIX:
// without write permission, and, since permissions do not bind root, immutable as
// well when the process runs as root. On Windows: the read-only attribute. `ok()`
// is false when that could not be arranged.
class UnwritableFile {
 public:
  explicit UnwritableFile(std::string path);
  ~UnwritableFile();
  UnwritableFile(const UnwritableFile&) = delete;
  UnwritableFile& operator=(const UnwritableFile&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string path_;
  bool ok_ = false;
};

}  // namespace testing_support
