// The manifest's text (described in docs/manifest.md): what a run found of every
// named record of the listed areas, read by the next run to tell what arrived.
//
// UTF-8, lines ended by LF, fields separated by tabs. Line 1 names the format,
// line 2 holds the run's reference time; then one row per record:
//
//   AREA  NAME  OCCURRENCE  SIZE  STAMP  LOST  FIRSTFOUND
//   12    GAME.ZIP  1  51234  1992-03-03T10:15:00    2024-01-05T03:00:00+01:00
//
// The rows are sorted by area, then by the name folded as the look-ups fold it
// (CP437 bytes), then by occurrence. Every text is canonical: a manifest that
// reads is written back byte for byte by appendRow, so reading never has to
// guess, and anything else (a hand-edited row, a file that is no manifest) is
// refused with its line number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dosstamp.h"
#include "core/readablefile.h"

namespace dorantek {
class TaskPool;
}

namespace dorantek::manifest {

inline constexpr std::string_view kFirstLine = "# dorantek manifest 1";
inline constexpr std::string_view kRunPrefix = "# run ";

struct Row {
  int area = 0;                  // 1 to 200
  std::string name;              // CP437, as the record spells it, without its padding
  std::uint32_t occurrence = 1;  // among the area's records whose names fold alike, from 1
  bool found = false;            // size and stamp are what was last found
  std::uint64_t size = 0;
  DosStamp stamp = 0;
  bool lost = false;  // this run's look-up found nothing
  Moment firstFound;  // when `found`: the run that first found it
};

// Appends the two first lines, for a run at `run`.
void appendHeader(std::string& out, const Moment& run);
// Appends `row` and its LF.
void appendRow(std::string& out, const Row& row);

// appendRow for many rows, which mostly share the time they were first found:
// its text is made once.
class RowWriter {
 public:
  void append(std::string& out, const Row& row);

 private:
  std::optional<Moment> last_;
  std::string lastText_;
};

// "YYYY-MM-DDThh:mm:ss+hh:mm": the reference time as line 2 and the rows keep it.
void appendMoment(std::string& out, const Moment& moment);

// Where a manifest is not one.
struct FormatError {
  std::uint64_t line = 0;  // from 1
  std::string what;        // without a full stop: "the size \"x\" is not a number"
};

// Reads the rows of one line after another, checking each and their order.
class RowParser {
 public:
  // `quick`: rows of plain ASCII names are read by a short way first, which
  // takes only what the full reading takes, and the same way; the full reading
  // alone is for the tests of the two.
  explicit RowParser(bool quick = true) : quick_(quick) {}

  // Reads line 1 or 2 (without its LF); on line 2 sets `run`. Nullopt when the
  // line is as it must be.
  std::optional<FormatError> header(std::uint64_t lineNumber, std::string_view line, Moment& run);
  // Reads one row (without its LF) into `row`, which comes after the rows read
  // before. `folded` is set to the name folded, for the caller's keys.
  std::optional<FormatError> row(std::uint64_t lineNumber, std::string_view line, Row& row,
                                 std::string& folded);
  // The next row comes after `row`, of `line` (its name folded `folded`).
  void follow(const Row& row, std::string_view folded, std::uint64_t line);
  // The next row is read without a row before it to follow: a row in the
  // middle of the rows, its order checked by the caller.
  void startAnywhere() { anywhere_ = true; }

 private:
  std::optional<FormatError> fullRow(std::uint64_t lineNumber, std::string_view line, Row& row,
                                     std::string& folded);
  // The short way: true when `line` is a row of a plain name, read into `row`.
  bool quickRow(std::string_view line, Row& row, std::string& folded);
  bool inOrder(const Row& row, std::string_view folded) const;

  bool quick_;
  bool anywhere_ = false;
  // The last time first found read, which most rows share.
  std::string lastMomentText_;
  Moment lastMoment_;
  int lastArea_ = 0;
  std::string lastFolded_;
  std::uint32_t lastOccurrence_ = 0;
  std::uint64_t lastLine_ = 0;
};

// Reads a manifest from a file, line by line, from its start. Failures of the
// file come back as DOS error numbers; nothing here stops the run.
class ManifestReader {
 public:
  explicit ManifestReader(ReadableFile& file);

  // The two first lines. False with `error` (the file's) or `format` set.
  bool readHeader(Moment& run, int& error, std::optional<FormatError>& format);
  // The next row, or false at the end of the file, or false with `error` or
  // `format` set.
  bool next(Row& row, std::string& folded, int& error, std::optional<FormatError>& format);
  std::uint64_t lineNumber() const { return line_; }

 private:
  enum class Line { kWhole, kEnd, kTooLong, kCutShort, kFailed };
  // The next line without its LF (kWhole); for kTooLong and kCutShort, what
  // stands at its start.
  Line nextLine(std::string_view& line, int& error);

  ReadableFile& file_;
  std::vector<char> buffer_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  std::uint64_t offset_ = 0;  // of the file, after what the buffer holds
  bool atEnd_ = false;
  std::uint64_t line_ = 0;
  RowParser parser_;
};

// The longest line a manifest holds: one row with every field at its widest.
inline constexpr std::size_t kMaxLineSize = 160;

inline constexpr std::string_view kTooLongLine = "the line is longer than any row of a manifest";
inline constexpr std::string_view kCutShortLine =
    "the last line does not end in LF: the file was cut short";

// What is wrong with line `number` (1 or 2), which is no whole line: `start` is
// what stands at its start (at most kMaxLineSize + 1 bytes), `cut` when the file
// ends there without a LF.
FormatError headerFault(std::uint64_t number, std::string_view start, bool cut);

// Reads the manifest of `file` through from its start and checks every line
// and the order of the rows, in blocks of `blockSize` bytes read on `helpers`
// (see Platform::helpers) when there are any. Returns nullopt with `run` set
// (line 2) when it is a manifest; the first fault by line, when it is not; or
// nullopt with `error` set to the DOS error number of a failed read. Holds a
// few blocks in memory at a time.
std::optional<FormatError> checkManifest(ReadableFile& file, TaskPool* helpers, Moment& run,
                                         int& error, std::size_t blockSize = 256 * 1024);

}  // namespace dorantek::manifest
