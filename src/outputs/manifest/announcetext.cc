/*
 * Lays out the announcement line by line and hands the finished lines to a callback. The heading
 * goes out on construction; after that the caller runs beginArea, file for its files and endArea
 * per area, then finish once, since the area counters restart in beginArea while the totals run
 * on. Text stays CP437, one byte a character, through cleaning, padding and wrapping, so sizes in
 * bytes are widths on the page; only line() turns it into UTF-8.
 */
#include "outputs/manifest/announcetext.h"

#include <algorithm>
#include <utility>

#include "core/cp437.h"
#include "core/datetext.h"
#include "core/textutil.h"
#include "core/utf8.h"

namespace dorantek::manifest {

namespace {

// The narrowest description that stands beside the file's columns.
constexpr std::size_t kNarrowestDescription = 20;
// Where the description lines stand when they stand under the file's line.
constexpr std::size_t kUnderIndent = 4;
constexpr std::size_t kPrefix = 2;

// The board's text with its control bytes replaced: a tab by a blank, which it
// stands for, every other by "?", so that no byte of a line is a control.
std::string clean(std::string_view cp437) {
  std::string out(cp437);
  for (char& c : out) {
    // Through unsigned char, since a CP437 byte from 0x80 up may be negative as a char and would
    // then pass for a control below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\t') {
      c = ' ';
    } else if (byte < 0x20 || byte == 0x7F) {
      c = '?';
    }
  }
  return out;
}

std::string counted(std::uint64_t count, std::string_view one, std::string_view many) {
  std::string out;
  appendGroupedDecimal(out, count);
  out.push_back(' ');
  out.append(count == 1 ? one : many);
  return out;
}

}  // namespace

void appendGroupedDecimal(std::string& out, std::uint64_t value) {
  const std::string digits = formatUnsignedDecimal(value, 0);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where a multiple of three digits is left: 1234567 has 6 left at i = 1 and 3
    // left at i = 4, giving 1,234,567.
    if (i != 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
}

std::vector<std::string> wrapText(std::string_view text, std::size_t width) {
  // At width 0 the cutting loop below would take nothing off the word and never end.
  width = std::max<std::size_t>(width, 1);
  std::vector<std::string> lines;
  std::string current;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t wordAt = text.find_first_not_of(' ', at);
    if (wordAt == std::string_view::npos) break;
    const std::size_t gap = wordAt - at;
    std::size_t wordEnd = text.find(' ', wordAt);
    if (wordEnd == std::string_view::npos) wordEnd = text.size();
    std::string_view word = text.substr(wordAt, wordEnd - wordAt);
    at = wordEnd;
    // The blanks before a word stay with it on its line: those that begin the
    // text too, when they fit.
    const bool opening = current.empty() && lines.empty();
    const std::size_t before = current.empty() && !opening ? 0 : gap;
    if (current.size() + before + word.size() <= width) {
      current.append(before, ' ');
      current.append(word);
      continue;
    }
    if (!current.empty()) lines.push_back(std::move(current));
    current.clear();
    // Strictly longer, so the rest put in current is never empty: at width 4, ten characters give
    // 4 and 4, with 2 left for the next words to join, and eight give 4 with 4 left.
    while (word.size() > width) {
      lines.emplace_back(word.substr(0, width));
      word.remove_prefix(width);
    }
    current.assign(word);
  }
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

std::string argumentAsCp437(std::string_view text) {
  if (!isValidUtf8(text)) return std::string(text);
  std::string out;
  while (!text.empty()) {
    const Utf8Char c = decodeUtf8(text);
    const std::optional<unsigned char> byte = unicodeToCp437(c.codePoint);
    out.push_back(byte ? static_cast<char>(*byte) : '?');
    text.remove_prefix(c.length);
  }
  return out;
}

AnnouncementText::AnnouncementText(const AnnouncementStyle& style, const Moment& since,
                                   std::size_t sizeWidth, Write write)
    : style_(style), write_(std::move(write)), sizeWidth_(sizeWidth) {
  std::string heading = "New files";
  if (!style_.title.empty()) heading.append(" at ").append(argumentAsCp437(style_.title));
  heading.append(" since ");
  const DateTime when = unpackStamp(since.stamp);
  appendListDate(heading, when);
  heading.push_back(' ');
  appendTwoDigits(heading, when.hour);
  heading.push_back(':');
  appendTwoDigits(heading, when.minute);
  // Cleaned as a whole because the title comes from the command line; the unsigned subtraction
  // here and elsewhere relies on the style's width being at least kNarrowest.
  wrapped(clean(heading), style_.width - kPrefix, 0);
  emptyLine();
}

void AnnouncementText::line(std::string_view text) {
  out_.assign(kPrefix, ' ');
  out_.append(text);
  out_.resize(trimTrailingBlanks(out_).size());
  // Converted last, after the width was settled: a character above 127 is one byte in CP437 but
  // two or three in UTF-8.
  if (style_.charset == Charset::kUtf8) {
    piece_.clear();
    appendCp437AsUtf8(piece_, out_, ControlBytes::kAsGlyphs);
    out_.swap(piece_);
  }
  out_.append("\r\n");
  write_(out_);
}

void AnnouncementText::emptyLine() { write_("\r\n"); }

void AnnouncementText::wrapped(std::string_view text, std::size_t width, std::size_t indent) {
  for (const std::string& piece : wrapText(text, width)) {
    line(std::string(indent, ' ') + piece);
  }
}

void AnnouncementText::beginArea(int number, std::string_view name) {
  areaFiles_ = 0;
  areaBytes_ = 0;
  ++areas_;
  std::string heading = "Area " + formatDecimal(number, 0);
  if (!name.empty()) heading.append(": ").append(clean(name));
  const std::vector<std::string> lines = wrapText(heading, style_.width - kPrefix);
  std::size_t widest = 0;
  for (const std::string& text : lines) {
    line(text);
    widest = std::max(widest, text.size());
  }
  // As long as the widest piece of the heading: 14 signs under "Area 12: Games".
  line(std::string(widest, '='));
}

void AnnouncementText::file(const AnnouncedFile& file) {
  ++areaFiles_;
  areaBytes_ = addSaturating(areaBytes_, file.size);
  ++totalFiles_;
  totalBytes_ = addSaturating(totalBytes_, file.size);
  // Left only after counting, so that the area's line and the totals include the files not shown.
  if (style_.maxPerArea != 0 && areaFiles_ > style_.maxPerArea) return;

  std::string head = clean(file.name);
  if (head.size() < 12) head.resize(12, ' ');
  head.push_back(' ');
  std::string size;
  appendGroupedDecimal(size, file.size);
  if (size.size() < sizeWidth_) head.append(sizeWidth_ - size.size(), ' ');
  head.append(size).append("  ");
  appendListDate(head, unpackStamp(file.stamp));

  std::vector<std::string> description;
  for (std::size_t i = 0; i < file.description.size(); ++i) {
    std::string text = clean(file.description[i]);
    if (i == 0 && file.updated) text.insert(0, "(updated) ");
    description.push_back(std::move(text));
  }
  if (description.empty() && file.updated) description.emplace_back("(updated)");

  const std::size_t lineWidth = style_.width - kPrefix;
  const std::size_t column = head.size() + 2;
  // With a 9-character size and a 10-character date, head is 12 + 1 + 9 + 2 + 10 = 34 and column
  // 36: width 79 leaves 77 - 36 = 41 for the description, while at width 40 the text goes under.
  // The test also keeps the subtraction below from wrapping round.
  if (column + kNarrowestDescription <= lineWidth) {
    // Beside the columns: the first piece on the file's line, the rest under it.
    const std::size_t width = lineWidth - column;
    bool first = true;
    for (const std::string& text : description) {
      for (const std::string& piece : wrapText(text, width)) {
        if (first) {
          line(head + "  " + piece);
          first = false;
        } else {
          line(std::string(column, ' ') + piece);
        }
      }
    }
    // Still set when the description is empty or only blanks, as wrapText then gives no piece; the
    // file gets its line all the same.
    if (first) line(head);
    return;
  }
  wrapped(head, lineWidth, 0);
  for (const std::string& text : description) {
    wrapped(text, lineWidth - kUnderIndent, kUnderIndent);
  }
}

void AnnouncementText::endArea() {
  // Five files with a limit of 3 give "... and 2 more"; the test keeps the difference above zero.
  if (style_.maxPerArea != 0 && areaFiles_ > style_.maxPerArea) {
    std::string more = "... and ";
    appendGroupedDecimal(more, areaFiles_ - style_.maxPerArea);
    more.append(" more");
    line(more);
  }
  wrapped(counted(areaFiles_, "file", "files") + ", " + counted(areaBytes_, "byte", "bytes"),
          style_.width - kPrefix, 0);
  emptyLine();
}

void AnnouncementText::finish() {
  wrapped("Total: " + counted(totalFiles_, "file", "files") + ", " +
              counted(totalBytes_, "byte", "bytes") + " in " + counted(areas_, "area", "areas"),
          style_.width - kPrefix, 0);
}

}  // namespace dorantek::manifest
