// Reads DOS text files line by line.
//
// A line ends at CR, CR LF or a lone LF; a Ctrl-Z byte (0x1A) ends the text and
// is never consumed, so every later read sees the end too.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/readablefile.h"

namespace dorantek {

class DosTextReader {
 public:
  // Reads `file`, which the reader then owns. `name` appears in the location of a
  // read failure.
  DosTextReader(std::unique_ptr<ReadableFile> file, std::string name);
  // Reads `file`, which must outlive the reader (the standard input).
  DosTextReader(ReadableFile& file, std::string name);

  DosTextReader(const DosTextReader&) = delete;
  DosTextReader& operator=(const DosTextReader&) = delete;

  // True when no bytes remain or the next byte is Ctrl-Z.
  bool atEnd();
  // The next line, at most `limit` bytes of it; the rest of a longer line is
  // skipped. At the end of the text returns the empty text and stays there.
  // A read failure ends the run (ioFailureStop, "read <name>").
  std::string readLine(std::size_t limit);

 private:
  int peek();
  void fill();

  std::unique_ptr<ReadableFile> owned_;
  ReadableFile& file_;
  std::string name_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool exhausted_ = false;
};

}  // namespace dorantek
