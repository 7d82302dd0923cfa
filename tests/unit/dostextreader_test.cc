#include "core/dostextreader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/fakes.h"

namespace dorantek {
namespace {

using namespace std::string_literals;
using testing_support::MemoryReadableFile;
using testing_support::stopOf;

// Every line up to the end of the text, each read with `limit`; the file hands out
// at most `chunk` bytes a read, so line ends fall across buffer refills.
std::vector<std::string> linesOf(const std::string& text, std::size_t limit = 255,
                                 std::size_t chunk = SIZE_MAX) {
  DosTextReader reader(std::make_unique<MemoryReadableFile>(text, chunk), "TEXT.TXT");
  std::vector<std::string> lines;
  while (!reader.atEnd()) lines.push_back(reader.readLine(limit));
  return lines;
}

TEST(DosTextReader, SplitsLinesAtCrCrLfAndLoneLf) {
  using Lines = std::vector<std::string>;
  const struct {
    std::string text;
    Lines want;
  } cases[] = {
      {"A\r\nB\nC\r\x1A"
       "D",
       {"A", "B", "C"}},  // nothing after Ctrl-Z is read
      {"A\rB\r\nC", {"A", "B", "C"}},
      {"A\r\rB", {"A", "", "B"}},
      {"A\n\rB", {"A", "", "B"}},  // LF then CR: two line ends
      {"A\r\n\r\nB\r\n", {"A", "", "B"}},
      {"last line without end", {"last line without end"}},
      {"", {}},
      {"\x1A", {}},
      {"AB\x1A\r\nCD", {"AB"}},
      {"\r\n", {""}},
      {"A\0B\r\n"s, {"A\0B"s}},
      {"\xE1\xF0\x7F\r\n", {"\xE1\xF0\x7F"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(linesOf(c.text), c.want) << c.text;
    // The same text handed out a byte at a time: a CR LF split over two reads is
    // still one line end.
    EXPECT_EQ(linesOf(c.text, 255, 1), c.want) << c.text;
  }
}

TEST(DosTextReader, KeepsTheLimitAndSkipsTheRestOfTheLine) {
  const std::string longLine(300, 'x');
  EXPECT_EQ(linesOf(longLine + "\r\nnext\r\n"),
            (std::vector<std::string>{std::string(255, 'x'), "next"}));
  EXPECT_EQ(linesOf(longLine + "\nnext", 255, 7),
            (std::vector<std::string>{std::string(255, 'x'), "next"}));
  EXPECT_EQ(linesOf("abcdef\r\nxy\r\n", 3), (std::vector<std::string>{"abc", "xy"}));
  EXPECT_EQ(linesOf("abc\r\n", 0), (std::vector<std::string>{""}));
  // A line far longer than the reader's buffer is skipped to its end, not split.
  const std::string huge(200 * 1024, 'y');
  EXPECT_EQ(linesOf(huge + "\r\nz"), (std::vector<std::string>{std::string(255, 'y'), "z"}));
}

TEST(DosTextReader, ReadingPastTheEndGivesEmptyLines) {
  for (const std::string text : {"A\r\n", "A\x1Azzz", "A"}) {
    DosTextReader reader(std::make_unique<MemoryReadableFile>(text), "TEXT.TXT");
    EXPECT_FALSE(reader.atEnd());
    EXPECT_EQ(reader.readLine(255), "A");
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(reader.atEnd()) << text;
      EXPECT_EQ(reader.readLine(255), "") << text;
    }
  }
}

TEST(DosTextReader, AReadFailureStopsWithItsNumberAndTheFileName) {
  DosTextReader reader(std::make_unique<MemoryReadableFile>("first\r\nsecond\r\n", 7, 7, 5),
                       "HEADER.TXT");
  EXPECT_EQ(reader.readLine(255), "first");
  const Stop stop = stopOf([&] { reader.readLine(255); });
  EXPECT_EQ(stop.kind, StopKind::kIoFailure);
  EXPECT_EQ(stop.code, 5);
  EXPECT_EQ(stop.location, "read HEADER.TXT");
}

}  // namespace
}  // namespace dorantek
