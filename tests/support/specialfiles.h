// Kinds of files that only POSIX hosts have, for tests of what the program does
// with them. On other hosts each maker fails, and the tests skip (kPosixHost).
#pragma once

#include <string>

namespace testing_support {

// Creates a FIFO at `path`. False when it cannot.
bool makeFifo(const std::string& path);

// A UNIX-domain socket bound at `path` and listening, closed with the guard.
class ListeningSocket {
 public:
  explicit ListeningSocket(const std::string& path);
  ~ListeningSocket();
  ListeningSocket(const ListeningSocket&) = delete;
  ListeningSocket& operator=(const ListeningSocket&) = delete;
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace testing_support
