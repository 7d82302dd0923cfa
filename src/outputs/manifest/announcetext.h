// The announcement's text: what arrived since the previous run, as the body of a
// message for a board's file-announcement echo or message base.
//
//     New files at The Board since 01-04-2024 03:00
//
//     Area 12: Games
//     ==============
//     GAME.ZIP        51,234  03-03-1992  Space game, the first line of its
//                                         description, wrapped
//                                         and its continuation lines
//     TOOLS.ARJ    1,234,567  01-03-2024  (updated) Disk tools
//     2 files, 1,285,801 bytes
//
//     Total: 2 files, 1,285,801 bytes in 1 area
//
// Every line that is not empty starts with two blanks and is at most the width
// long; control bytes (below 32, and 127) become "?" (a tab a blank), so no line
// can be read as an echomail control line (AREA:, a tear line, " * Origin:",
// SEEN-BY:, a ^A kludge). Lines end in CR LF. A word longer than a line is cut.
// With a description too narrow beside the columns (under 20 characters), the
// description lines stand under the file's line, indented by four.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "outputs/manifest/format.h"

namespace dorantek::manifest {

enum class Charset { kCp437, kUtf8 };

struct AnnouncementStyle {
  static constexpr unsigned kDefaultWidth = 79;
  static constexpr unsigned kNarrowest = 40;
  static constexpr unsigned kWidest = 255;
  unsigned width = kDefaultWidth;  // kNarrowest to kWidest
  Charset charset = Charset::kCp437;
  std::uint64_t maxPerArea = 0;  // files shown per area; 0: every one
  std::string title;             // the board's name as given on the command line
};

struct AnnouncedFile {
  std::string name;  // CP437, as the record spells it
  std::uint64_t size = 0;
  DosStamp stamp = 0;
  bool updated = false;
  // CP437: the record's description, then its continuation lines.
  std::vector<std::string> description;
};

class AnnouncementText {
 public:
  using Write = std::function<void(std::string_view)>;
  // `sizeWidth`: the widest size of the files to come, as "1,234,567" is
  // written, so that the columns line up. Writes the heading through `write`.
  AnnouncementText(const AnnouncementStyle& style, const Moment& since, std::size_t sizeWidth,
                   Write write);

  void beginArea(int number, std::string_view name);
  // Counted into the area; shown while the area has shown fewer than maxPerArea.
  void file(const AnnouncedFile& file);
  // "... and K more" for those not shown, then the area's count and bytes.
  void endArea();
  // The totals.
  void finish();

 private:
  // Writes "  " + `text` (CP437), which fits the width, and CR LF.
  void line(std::string_view text);
  void emptyLine();
  // `text` wrapped to lines of at most `width` characters, each written after
  // `indent` blanks (the first after `first`, when given).
  void wrapped(std::string_view text, std::size_t width, std::size_t indent);

  AnnouncementStyle style_;
  Write write_;
  std::size_t sizeWidth_;
  std::string out_;    // a line, reused
  std::string piece_;  // scratch
  std::uint64_t areaFiles_ = 0;
  std::uint64_t areaBytes_ = 0;
  std::uint64_t totalFiles_ = 0;
  std::uint64_t totalBytes_ = 0;
  std::uint64_t areas_ = 0;
};

// `value` with a comma between each three digits: "1,234,567".
void appendGroupedDecimal(std::string& out, std::uint64_t value);

// `text` cut into lines of at most `width` bytes at its blanks, each without
// blanks at its ends but for those that begin `text`; a word longer than
// `width` is cut. Empty for a text of blanks.
std::vector<std::string> wrapText(std::string_view text, std::size_t width);

// A text from the command line (UTF-8 where it is valid UTF-8, else CP437) in
// CP437; a character without a CP437 byte becomes "?".
std::string argumentAsCp437(std::string_view text);

}  // namespace dorantek::manifest
