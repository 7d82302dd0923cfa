/*
 * Writes a manifest's two header lines and its tab-separated rows, and reads them back with a
 * message for the first fault met. RowWriter turns a Row into text. ManifestReader cuts lines out
 * of a fixed buffer and hands them to its RowParser, which tries quickRow first and falls back to
 * fullRow for names outside plain ASCII and for the wording of a fault. The parser remembers the
 * last accepted row to check sorting and occurrence numbers, so rows must be given in file order,
 * after readHeader has taken the two header lines. Both paths must accept the same rows with the
 * same values.
 */
#include "outputs/manifest/format.h"

#include <algorithm>
#include <cstring>

#include "core/cp437.h"
#include "core/datetext.h"
#include "core/doserror.h"
#include "core/textutil.h"
#include "core/utf8.h"
#include "platform/dospath.h"

namespace dorantek::manifest {

namespace {

constexpr std::size_t kFieldCount = 7;
// Must stay larger than kMaxLineSize: nextLine moves up to that many unread bytes to the front and
// needs room behind them, since a read of no bytes would pass for the end of the file.
constexpr std::size_t kBufferSize = 256 * 1024;
constexpr int kMostOffsetMinutes = 23 * 60 + 59;
constexpr std::string_view kCarriageReturn =
    "the line ends in a carriage return; a manifest's lines end in LF alone";

std::string quoted(std::string_view text) {
  std::string out(1, '"');
  out.append(text).push_back('"');
  return out;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number without leading zeros ("0" itself aside), at most `most`.
bool parseNumber(std::string_view text, std::uint64_t most, std::uint64_t& value) {
  // 20 digits are as many as UINT64_MAX has (18446744073709551615). An empty field is no number,
  // and refusing leading zeros leaves each number one spelling.
  if (text.empty() || text.size() > 20 || (text[0] == '0' && text.size() > 1)) return false;
  value = 0;
  for (const char c : text) {
    if (!isDigit(c)) return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests value * 10 + digit against `most` before computing it, so nothing overflows. With most
    // 200 and value 20, the digit 0 passes (20 <= 200 / 10) and 1 does not (20 > 199 / 10 = 19).
    // `most` must be at least 9, or the subtraction could wrap.
    if (value > (most - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

// Exactly `digits` decimal digits at `at` of `text`.
bool fixedDigits(std::string_view text, std::size_t at, std::size_t digits, int& value) {
  // Does not check the length of `text`: callers make sure that at + digits lies within it.
  value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    if (!isDigit(text[i])) return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// "YYYY-MM-DDThh:mm:ss" into its fields, each of the digits given.
bool parseDateTime(std::string_view text, DateTime& when) {
  // The length is tested first, so the fixed positions read here and by fixedDigits exist.
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':') {
    return false;
  }
  return fixedDigits(text, 0, 4, when.year) && fixedDigits(text, 5, 2, when.month) &&
         fixedDigits(text, 8, 2, when.day) && fixedDigits(text, 11, 2, when.hour) &&
         fixedDigits(text, 14, 2, when.minute) && fixedDigits(text, 17, 2, when.second);
}

// A packed stamp's fields as they are packed, even those out of the calendar's
// range (a damaged stamp's month 13): every one of the 2^32 stamps has its text.
bool parsePackedStamp(std::string_view text, DosStamp& stamp) {
  DateTime when;
  if (!parseDateTime(text, when)) return false;
  // The limits are those of the bit fields: 7 bits of year from 1980, 4 of month, 5 of day, 5 of
  // hour, 6 of minute and 5 of seconds halved. Month 0 and day 0 pass as well. An odd second is
  // refused because halving would lose it.
  if (when.year < 1980 || when.year > 2107 || when.month > 15 || when.day > 31 || when.hour > 31 ||
      when.minute > 63 || when.second > 62 || when.second % 2 != 0) {
    return false;
  }
  // 1994-03-15T12:30:10 packs as 14, 3, 15, 12, 30 and 5, which gives 0x1C6F63C5. The date fills
  // the high 16 bits, so later stamps are greater numbers.
  stamp = static_cast<DosStamp>(
      (static_cast<std::uint32_t>(when.year - 1980) << 25) |
      (static_cast<std::uint32_t>(when.month) << 21) |
      (static_cast<std::uint32_t>(when.day) << 16) | (static_cast<std::uint32_t>(when.hour) << 11) |
      (static_cast<std::uint32_t>(when.minute) << 5) | static_cast<std::uint32_t>(when.second / 2));
  return true;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `month` must be from 1 to 12, as it indexes the table; parseMoment tests it before calling.
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// A run's time: a moment of the calendar that a stamp can hold, and its offset.
bool parseMoment(std::string_view text, Moment& moment) {
  DateTime when;
  if (text.size() != 25 || !parseDateTime(text.substr(0, 19), when)) return false;
  // Stricter than parsePackedStamp, as a run's time must be a real date: 2100-02-29 is refused,
  // 2000-02-29 taken. Seconds end at 58 because a stamp counts them in twos.
  if (when.year < 1980 || when.year > 2107 || when.month < 1 || when.month > 12 || when.day < 1 ||
      when.day > daysInMonth(when.year, when.month) || when.hour > 23 || when.minute > 59 ||
      when.second > 58 || when.second % 2 != 0) {
    return false;
  }
  const std::string_view offset = text.substr(19);
  int hours = 0;
  int minutes = 0;
  // Six characters are left: the sign at 0, hours at 1, a colon at 3 and minutes at 4.
  if ((offset[0] != '+' && offset[0] != '-') || offset[3] != ':' ||
      !fixedDigits(offset, 1, 2, hours) || !fixedDigits(offset, 4, 2, minutes) || hours > 23 ||
      minutes > 59) {
    return false;
  }
  const int total = hours * 60 + minutes;
  // No offset is written "+00:00"; "-00:00" (an offset not known) is never written.
  if (offset[0] == '-' && total == 0) return false;
  moment.stamp = stampOfFileTime(when);
  // The sign covers hours and minutes together: "-05:30" is 5 * 60 + 30 = 330, kept as -330.
  moment.utcOffsetMinutes = offset[0] == '-' ? -total : total;
  return true;
}

// The CP437 bytes of a name field, as appendRow writes them: each character the
// glyph of its byte. Nullopt with `why` set otherwise.
std::optional<std::string> nameOfField(std::string_view field, std::string& why) {
  std::string name;
  while (!field.empty()) {
    const auto byte = static_cast<unsigned char>(field[0]);
    // Printable ASCII is the same byte in CP437 and needs no lookup. 0x7F and the bytes below 0x20
    // go on to the checks below.
    if (byte >= 0x20 && byte < 0x7F) {
      name.push_back(field[0]);
      field.remove_prefix(1);
      continue;
    }
    const Utf8Char c = decodeUtf8(field);
    // Length 0 marks bytes that do not decode. It has to end the loop, since removing 0 bytes
    // would repeat it forever.
    if (c.length == 0) {
      why = "the name is not UTF-8";
      return std::nullopt;
    }
    const std::optional<unsigned char> cp437 = unicodeToCp437(c.codePoint);
    if (!cp437) {
      why = "the name " + quoted(field) + " holds a character that code page 437 has no byte for";
      return std::nullopt;
    }
    // Mapping the byte back must give the same character, so that each byte has one spelling and a
    // name read and written again keeps its text. Byte 0 is refused because NameKey pads names
    // with zeros and could not tell it from the padding.
    if (cp437ToUnicode(*cp437) != c.codePoint || *cp437 == 0) {
      why = "the name holds a control character (a name shows each byte below 32 as its DOS glyph)";
      return std::nullopt;
    }
    name.push_back(static_cast<char>(*cp437));
    field.remove_prefix(c.length);
  }
  return name;
}

}  // namespace

void appendMoment(std::string& out, const Moment& moment) {
  // The clamp keeps the offset within the two digits of hours and of minutes that parseMoment
  // accepts, up to 23:59.
  appendRfc3339(out, unpackStamp(moment.stamp),
                std::clamp(moment.utcOffsetMinutes, -kMostOffsetMinutes, kMostOffsetMinutes));
}

void appendHeader(std::string& out, const Moment& run) {
  out.append(kFirstLine).push_back('\n');
  out.append(kRunPrefix);
  appendMoment(out, run);
  out.push_back('\n');
}

// Starts with a fresh RowWriter, so the text of firstFound is formatted anew each time. A caller
// with many rows does better to keep one RowWriter.
void appendRow(std::string& out, const Row& row) { RowWriter().append(out, row); }

void RowWriter::append(std::string& out, const Row& row) {
  appendDecimal(out, row.area, 0);
  out.push_back('\t');
  appendCp437AsUtf8(out, row.name, ControlBytes::kAsGlyphs);
  out.push_back('\t');
  appendUnsignedDecimal(out, row.occurrence, 0);
  out.push_back('\t');
  // A row never found leaves size, stamp and first-found time empty but keeps their tabs, so the
  // line still has 7 fields: area, name, occurrence, two empty ones, "lost" and an empty one.
  if (row.found) {
    appendUnsignedDecimal(out, row.size, 0);
    out.push_back('\t');
    appendIsoDateTime(out, unpackStamp(row.stamp));
  } else {
    out.push_back('\t');
  }
  // A row never found is marked lost whatever row.lost says, because the parser refuses it without
  // the mark.
  out.append(row.lost || !row.found ? "\tlost\t" : "\t\t");
  if (row.found) {
    // Rows first found by the same run share one moment, so its text is kept and formatted again
    // only when the moment changes. last_ and lastText_ must change together.
    if (last_ != row.firstFound) {
      last_ = row.firstFound;
      lastText_.clear();
      appendMoment(lastText_, row.firstFound);
    }
    out.append(lastText_);
  }
  out.push_back('\n');
}

std::optional<FormatError> RowParser::header(std::uint64_t lineNumber, std::string_view line,
                                             Moment& run) {
  // Tested before the rest, so that a file converted to CRLF is told so and not taken for another
  // version or no manifest at all.
  if (line.ends_with('\r')) return FormatError{lineNumber, std::string(kCarriageReturn)};
  if (lineNumber == 1) {
    if (line == kFirstLine) return std::nullopt;
    constexpr std::string_view kFamily = "# dorantek manifest ";
    // The rest of the line is quoted in the message, so it has to be valid UTF-8; other bytes get
    // the plain message below.
    if (line.starts_with(kFamily) && isValidUtf8(line)) {
      return FormatError{1, "a manifest of version " + quoted(line.substr(kFamily.size())) +
                                ", which this dorantek does not read (it reads version 1)"};
    }
    return FormatError{1,
                       "this is no dorantek manifest: its first line is not " + quoted(kFirstLine)};
  }
  if (line.starts_with(kRunPrefix) && parseMoment(line.substr(kRunPrefix.size()), run)) {
    return std::nullopt;
  }
  return FormatError{lineNumber,
                     "the second line is not \"# run\" and the run's time "
                     "(YYYY-MM-DDThh:mm:ss+hh:mm)"};
}

// The fast path for rows with plain ASCII names. False means only that fullRow must decide, as for
// a good row with an accented name, and `row` and `folded` may then be partly filled; fullRow sets
// them again.
bool RowParser::quickRow(std::string_view line, Row& row, std::string& folded) {
  const char* at = line.data();
  const char* const end = at + line.size();
  // The field up to the next tab; false at the end of the line.
  const auto field = [&](std::string_view& out) {
    const char* const start = at;
    while (at != end && *at != '\t') ++at;
    // Each of the first six fields must end in a tab. The seventh is whatever remains, and a
    // further tab in it is refused later: it must be empty or parse as a moment.
    if (at == end) return false;
    out = std::string_view(start, static_cast<std::size_t>(at - start));
    ++at;
    return true;
  };
  std::string_view area, name, occurrence, size, stamp, lost;
  if (!field(area) || !field(name) || !field(occurrence) || !field(size) || !field(stamp) ||
      !field(lost)) {
    return false;
  }
  const std::string_view first(at, static_cast<std::size_t>(end - at));
  std::uint64_t number = 0;
  if (area.size() > 3 || !parseNumber(area, 200, number) || number == 0) return false;
  row.area = static_cast<int>(number);
  if (name.empty() || name.size() > 12 || name.back() == ' ') return false;
  for (const char c : name) {
    // Bytes from 0x80 up are refused whether char is signed (they are negative) or not (they
    // exceed 0x7E).
    if (c < 0x20 || c > 0x7E) return false;
  }
  row.name.assign(name);
  folded.assign(name);
  for (char& c : folded) {
    // Folding A to Z is enough for the ASCII names that get here. It must agree with foldCase, as
    // the name before may have been folded by fullRow.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  if (!parseNumber(occurrence, UINT32_MAX, number) || number == 0) return false;
  row.occurrence = static_cast<std::uint32_t>(number);
  row.found = !size.empty();
  // Size, stamp and first-found time are given together or not at all. The size "0" counts as
  // found, an empty size does not.
  if (row.found != !stamp.empty() || row.found != !first.empty()) return false;
  row.size = 0;
  row.stamp = 0;
  if (row.found &&
      (!parseNumber(size, UINT64_MAX, row.size) || !parsePackedStamp(stamp, row.stamp))) {
    return false;
  }
  if (lost == "lost") {
    row.lost = true;
  } else if (lost.empty() && row.found) {
    row.lost = false;
  } else {
    return false;
  }
  row.firstFound = Moment{};
  if (row.found) {
    // Neighbouring rows often repeat this text, so the last one parsed is kept with its moment.
    // After a failure the kept text is emptied, which no later row can match, as `first` is not
    // empty here.
    if (first != lastMomentText_) {
      if (!parseMoment(first, lastMoment_)) {
        lastMomentText_.clear();
        return false;
      }
      lastMomentText_.assign(first);
    }
    row.firstFound = lastMoment_;
  }
  return true;
}

// Makes `row` the one the next row is checked against. checkManifest also calls it to give a new
// parser the last row of the block before.
void RowParser::follow(const Row& row, std::string_view folded, std::uint64_t line) {
  lastArea_ = row.area;
  lastFolded_.assign(folded);
  lastOccurrence_ = row.occurrence;
  lastLine_ = line;
  anywhere_ = false;
}

bool RowParser::inOrder(const Row& row, std::string_view folded) const {
  // After startAnywhere the row before is unknown, so the first row passes whatever its place;
  // follow() then ends this state.
  if (anywhere_) return true;
  if (row.area != lastArea_) return row.area > lastArea_ && row.occurrence == 1;
  // Strings compare as unsigned bytes, so CP437 letters from 0x80 up sort after ASCII, the order
  // NameKey gives too.
  const int names = folded.compare(lastFolded_);
  if (names != 0) return names > 0 && row.occurrence == 1;
  return row.occurrence == lastOccurrence_ + 1;
}

std::optional<FormatError> RowParser::row(std::uint64_t lineNumber, std::string_view line, Row& row,
                                          std::string& folded) {
  // inOrder reads what quickRow has just filled, so it comes second. A row out of order goes to
  // fullRow as well, which finds the same fault and words it.
  if (quick_ && quickRow(line, row, folded) && inOrder(row, folded)) {
    follow(row, folded, lineNumber);
    return std::nullopt;
  }
  return fullRow(lineNumber, line, row, folded);
}

std::optional<FormatError> RowParser::fullRow(std::uint64_t lineNumber, std::string_view line,
                                              Row& row, std::string& folded) {
  const auto error = [lineNumber](std::string what) {
    return std::optional<FormatError>(FormatError{lineNumber, std::move(what)});
  };
  if (line.ends_with('\r')) return error(std::string(kCarriageReturn));
  std::string_view fields[kFieldCount];
  std::size_t count = 0;
  for (std::string_view rest = line;;) {
    const std::size_t tab = rest.find('\t');
    // Fields past the seventh are counted but not stored, so the array is not overrun and the
    // message gives the true count.
    if (count < kFieldCount) fields[count] = rest.substr(0, tab);
    ++count;
    if (tab == std::string_view::npos) break;
    rest.remove_prefix(tab + 1);
  }
  if (count != kFieldCount) {
    return error("a row holds 7 fields separated by tabs, this line " +
                 formatDecimal(static_cast<std::int64_t>(count), 0));
  }
  std::uint64_t number = 0;
  if (!parseNumber(fields[0], 200, number) || number == 0) {
    // Bytes that are not UTF-8 are shown as "?" to keep them out of the message; the checks of the
    // other fields do the same.
    return error("the area " + quoted(isValidUtf8(fields[0]) ? fields[0] : "?") +
                 " is not a number from 1 to 200");
  }
  row.area = static_cast<int>(number);

  std::string why;
  std::optional<std::string> name = nameOfField(fields[1], why);
  if (!name) return error(why);
  if (name->empty()) return error("the name is empty");
  // Counts CP437 bytes after decoding, not bytes of the line: twelve accented letters take 24
  // bytes of UTF-8 and still fit.
  if (name->size() > 12) {
    return error("the name " + quoted(fields[1]) +
                 " is longer than the 12 characters a record's name holds");
  }
  if (name->back() == ' ') {
    return error("the name " + quoted(fields[1]) +
                 " ends in a blank, which no record's name keeps");
  }
  row.name = std::move(*name);

  if (!parseNumber(fields[2], UINT32_MAX, number) || number == 0) {
    return error("the occurrence " + quoted(isValidUtf8(fields[2]) ? fields[2] : "?") +
                 " is not a number from 1");
  }
  row.occurrence = static_cast<std::uint32_t>(number);

  row.found = !fields[3].empty();
  if (row.found && !parseNumber(fields[3], UINT64_MAX, row.size)) {
    return error("the size " + quoted(isValidUtf8(fields[3]) ? fields[3] : "?") +
                 " is not a number of bytes");
  }
  // The caller may pass the same Row for line after line, so a field this line leaves empty is
  // cleared of the previous row's value.
  if (!row.found) row.size = 0;
  if (row.found != !fields[4].empty()) {
    return error(row.found ? "a size without the date and time it was found with"
                           : "a date and time without the size it was found with");
  }
  row.stamp = 0;
  if (row.found && !parsePackedStamp(fields[4], row.stamp)) {
    return error("the date and time " + quoted(isValidUtf8(fields[4]) ? fields[4] : "?") +
                 " is not a file's packed stamp (YYYY-MM-DDThh:mm:ss, 1980 to 2107, even "
                 "seconds)");
  }

  if (fields[5] != "lost" && !fields[5].empty()) {
    return error("the lost mark " + quoted(isValidUtf8(fields[5]) ? fields[5] : "?") +
                 " is neither empty nor \"lost\"");
  }
  row.lost = !fields[5].empty();
  if (!row.found && !row.lost) return error("a file never found is not marked lost");

  if (row.found != !fields[6].empty()) {
    return error(row.found ? "a file found lacks the time it was first found"
                           : "a file never found has a time it was first found");
  }
  row.firstFound = Moment{};
  if (row.found && !parseMoment(fields[6], row.firstFound)) {
    return error("the time first found " + quoted(isValidUtf8(fields[6]) ? fields[6] : "?") +
                 " is not YYYY-MM-DDThh:mm:ss+hh:mm");
  }

  folded.assign(row.name);
  for (char& c : folded) c = foldCase(c);
  // The first row of a block has no known row before it. checkManifest parses it a second time,
  // after the last row of the block before, to check the order there.
  if (anywhere_) {
    follow(row, folded, lineNumber);
    return std::nullopt;
  }
  const auto last = [this] { return "line " + formatUnsignedDecimal(lastLine_, 0); };
  if (row.area < lastArea_) {
    return error("area " + formatDecimal(row.area, 0) + " comes after area " +
                 formatDecimal(lastArea_, 0) + " of " + last() + "; the rows are sorted by area");
  }
  if (row.area == lastArea_ && folded < lastFolded_) {
    return error(quoted(fields[1]) + " comes after a name that folds to " +
                 quoted(cp437ToUtf8(lastFolded_)) + " on " + last() +
                 "; an area's rows are sorted by name, folded to lower case");
  }
  const bool sameName = row.area == lastArea_ && folded == lastFolded_;
  // After occurrences 1 and 2 of a name only 3 may follow; a new name or area starts at 1. Past
  // UINT32_MAX this wraps to 0, which no row can hold, so such a row is refused.
  const std::uint32_t expected = sameName ? lastOccurrence_ + 1 : 1;
  if (row.occurrence != expected) {
    std::string what = "occurrence " + formatUnsignedDecimal(row.occurrence, 0) + " of " +
                       quoted(fields[1]) + " in area " + formatDecimal(row.area, 0);
    if (sameName) {
      what += " follows occurrence " + formatUnsignedDecimal(lastOccurrence_, 0) + " on " + last();
    } else {
      what += " is not its first";
    }
    return error(what + "; a name's occurrences count from 1, one row each");
  }
  follow(row, folded, lineNumber);
  return std::nullopt;
}

ManifestReader::ManifestReader(ReadableFile& file) : file_(file), buffer_(kBufferSize) {}

// The unread bytes are those from at_ to end_. `line` points into buffer_ and holds only until the
// next call, which may move the bytes.
ManifestReader::Line ManifestReader::nextLine(std::string_view& line, int& error) {
  for (;;) {
    const char* const from = buffer_.data() + at_;
    if (const void* lf = std::memchr(from, '\n', end_ - at_)) {
      const auto length = static_cast<std::size_t>(static_cast<const char*>(lf) - from);
      at_ += length + 1;
      ++line_;
      if (length > kMaxLineSize) {
        // One byte more than a line may have, enough for callers to tell by its size that the line
        // was too long.
        line = std::string_view(from, kMaxLineSize + 1);
        return Line::kTooLong;
      }
      line = std::string_view(from, length);
      return Line::kWhole;
    }
    // No line end within the limit, so reading on cannot help. at_ stays where it is, here and for
    // a line cut short, so the caller must stop at either.
    if (end_ - at_ > kMaxLineSize) {
      ++line_;
      line = std::string_view(from, kMaxLineSize + 1);
      return Line::kTooLong;
    }
    if (atEnd_) {
      if (at_ == end_) return Line::kEnd;
      ++line_;
      line = std::string_view(from, end_ - at_);
      return Line::kCutShort;
    }
    // The unread part moves to the front to make room; the ranges may overlap, hence memmove. At
    // most kMaxLineSize bytes are left here.
    std::memmove(buffer_.data(), buffer_.data() + at_, end_ - at_);
    end_ -= at_;
    at_ = 0;
    const std::ptrdiff_t got =
        file_.readAt(offset_, buffer_.data() + end_, buffer_.size() - end_, error);
    if (got < 0) return Line::kFailed;
    // Only a read of no bytes is the end. A short read just goes round the loop again.
    if (got == 0) atEnd_ = true;
    offset_ += static_cast<std::uint64_t>(got);
    end_ += static_cast<std::size_t>(got);
  }
}

FormatError headerFault(std::uint64_t number, std::string_view start, bool cut) {
  if (cut && start.empty()) {
    return FormatError{number, number == 1 ? "this is no dorantek manifest: the file is empty"
                                           : "the second line, the run's time, is missing"};
  }
  Moment run;
  // The start is judged as a header first, so that a foreign file is called no manifest and not
  // merely cut short. A start that passes lacks only its line end.
  if (std::optional<FormatError> fault = RowParser().header(number, start, run)) return *fault;
  return FormatError{number, std::string(kCutShortLine)};
}

bool ManifestReader::readHeader(Moment& run, int& error, std::optional<FormatError>& format) {
  for (std::uint64_t number = 1; number <= 2; ++number) {
    std::string_view line;
    switch (nextLine(line, error)) {
      case Line::kWhole:
        format = parser_.header(number, line, run);
        if (format) return false;
        break;
      case Line::kEnd:
        format = headerFault(number, {}, true);
        return false;
      case Line::kTooLong:
      case Line::kCutShort:
        // nextLine returns kMaxLineSize + 1 bytes for a line too long, so a shorter one was cut by
        // the end of the file.
        format = headerFault(number, line, line.size() <= kMaxLineSize);
        return false;
      case Line::kFailed:
        return false;
    }
  }
  return true;
}

// False has three meanings: a fault sets `format`, a failed read is told by `error`, and the end
// of the file sets neither here. Callers must look at both before taking false for the end.
bool ManifestReader::next(Row& row, std::string& folded, int& error,
                          std::optional<FormatError>& format) {
  std::string_view line;
  switch (nextLine(line, error)) {
    case Line::kWhole:
      format = parser_.row(line_, line, row, folded);
      return !format;
    case Line::kTooLong:
      format = FormatError{line_, std::string(kTooLongLine)};
      return false;
    case Line::kCutShort:
      format = FormatError{line_, std::string(kCutShortLine)};
      return false;
    case Line::kEnd:
    case Line::kFailed:
      return false;
  }
  return false;
}

}  // namespace dorantek::manifest
