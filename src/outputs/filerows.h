// The rows of a table of files as the HTML page and the web site show them: a
// file's name, size, date (with "*" when new) and description, its
// continuation lines as further lines of the description, a lost file as
// "(Lost in Space)", comments and blank records as rows of their own. Every
// text of the board is escaped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/dosstamp.h"
#include "run/entry.h"

namespace dorantek {

// The start of a found file's row, up to and in its description cell, which
// stays open for its first line and continuations.
struct FileCells {
  std::string_view name;  // CP437, as in the record
  std::uint64_t kb = 0;
  DateTime date;
  bool isNew = false;
  std::string_view id;    // the row's id; empty: none
  std::string_view href;  // where the name links to (a URL, already fit for markup); empty: none
};
void appendFileRowStart(std::string& out, const FileCells& cells);

// The rows of a run of entries, one entry at a time.
class FileRows {
 public:
  // With `anchors`, each file and lost file row has the id "f<position>", its
  // record's place in its area (fileAnchor).
  explicit FileRows(bool anchors = false) : anchors_(anchors) {}
  // Appends the markup of `entry`: a continuation extends the row above it;
  // anything else closes that row first. A found file's name links to `href`
  // (a URL fit for markup) when it is not empty.
  void append(std::string& out, const Entry& entry, std::string_view href = {});
  // Closes the row a continuation could still extend.
  void close(std::string& out);
  // Whether a row is open that a continuation would extend.
  bool open() const { return open_; }

 private:
  bool anchors_;
  bool open_ = false;
  std::string id_;
};

// The id of the row of the record at `position` of its area: "f<position>".
void appendFileAnchor(std::string& out, std::uint32_t position);

}  // namespace dorantek
