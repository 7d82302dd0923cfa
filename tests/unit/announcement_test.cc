// The announcement's text: its layout, and the rules that let it be posted as
// it is: no line wider than asked, two blanks before every line that is not
// empty, nothing an echomail processor takes for a control line, the bytes of
// the character set asked for.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.h"
#include "outputs/manifest/announcetext.h"

namespace dorantek::manifest {
namespace {

// The time defaults to midnight because a file's row shows only its date; only the heading's
// "since" moment needs an hour and minute. Seconds are always 0.
DosStamp stampOf(int year, int month, int day, int hour = 0, int minute = 0) {
  return stampOfFileTime(DateTime{year, month, day, hour, minute, 0});
}

struct AreaFiles {
  int number;
  std::string name;
  std::vector<AnnouncedFile> files;
};

// Drives AnnouncementText the way a run must: beginArea, each file, endArea for every area, then
// finish, which comes before the text is returned. The sizes are measured in a pass of their own
// because the writer needs the width of the size column before its first row. The widest size of
// all areas counts, so "1,234,567" in one area gives a column of 9 that a lone "1" in the next
// area is still aligned to.
std::string announce(const AnnouncementStyle& style, const std::vector<AreaFiles>& areas) {
  std::size_t sizeWidth = 0;
  for (const AreaFiles& area : areas) {
    for (const AnnouncedFile& file : area.files) {
      std::string size;
      appendGroupedDecimal(size, file.size);
      sizeWidth = std::max(sizeWidth, size.size());
    }
  }
  std::string text;
  AnnouncementText out(style, Moment{stampOf(2024, 1, 4, 3, 0), 60}, sizeWidth,
                       [&](std::string_view piece) { text.append(piece); });
  for (const AreaFiles& area : areas) {
    out.beginArea(area.number, area.name);
    for (const AnnouncedFile& file : area.files) out.file(file);
    out.endArea();
  }
  out.finish();
  return text;
}

// The lines of `text`, each of which must end in CR LF.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "a last line without CR LF";
    // EXPECT_NE does not leave the function, and npos + 2 wraps round to 1, so without the break
    // the scan would start over from the second byte.
    if (end == std::string::npos) break;
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// Width is counted in characters, not bytes: in CP437 each byte is one, while in UTF-8 a two-byte
// letter counts once.
std::size_t charactersOf(std::string_view line, Charset charset) {
  if (charset == Charset::kCp437) return line.size();
  std::size_t count = 0;
  while (!line.empty()) {
    const Utf8Char c = decodeUtf8(line);
    EXPECT_NE(c.length, 0u);
    // A length of 0 would remove nothing from the line and the loop would never end.
    if (c.length == 0) return count;
    line.remove_prefix(c.length);
    ++count;
  }
  return count;
}

// The whole text is compared, so every blank counts. The description starts after 38 columns;
// "description," would bring the first line to 84, so it moves down and is indented by the same
// 38. The second description line starts a line of its own. A file with an empty description ends
// at its date, without trailing blanks, and counts of one read "1 file, 1 byte".
TEST(Announcement, LaysOutAreasFilesAndTotals) {
  AnnouncementStyle style;
  style.title = "The Board";
  const std::string text =
      announce(style, {{12,
                        "Games",
                        {{"GAME.ZIP",
                          51234,
                          stampOf(1992, 3, 3, 10, 15),
                          false,
                          {"Space game, the first line of its description, which is long",
                           "and its continuation line"}},
                         {"TOOLS.ARJ", 1234567, stampOf(2024, 1, 3), true, {"Disk tools"}},
                         {"EMPTY.TXT", 0, stampOf(2024, 1, 3), false, {""}}}},
                       {14, "Utilities", {{"ONE.ZIP", 1, stampOf(2024, 1, 2), false, {"One"}}}}});
  EXPECT_EQ(text,
            "  New files at The Board since 01-04-2024 03:00\r\n"
            "\r\n"
            "  Area 12: Games\r\n"
            "  ==============\r\n"
            "  GAME.ZIP        51,234  03-03-1992  Space game, the first line of its\r\n"
            "                                      description, which is long\r\n"
            "                                      and its continuation line\r\n"
            "  TOOLS.ARJ    1,234,567  01-03-2024  (updated) Disk tools\r\n"
            "  EMPTY.TXT            0  01-03-2024\r\n"
            "  3 files, 1,285,801 bytes\r\n"
            "\r\n"
            "  Area 14: Utilities\r\n"
            "  ==================\r\n"
            "  ONE.ZIP              1  01-02-2024  One\r\n"
            "  1 file, 1 byte\r\n"
            "\r\n"
            "  Total: 4 files, 1,285,802 bytes in 2 areas\r\n");
}

// With at most 2 of 5 files listed, F0 and F1 appear and 3 are only counted, yet the area's totals
// still cover all 5 files and 500 bytes. The style has no title here, so the heading goes without
// " at ...".
TEST(Announcement, PastTheMostPerAreaTheRestIsCounted) {
  AnnouncementStyle style;
  style.maxPerArea = 2;
  std::vector<AnnouncedFile> files;
  for (int i = 0; i < 5; ++i) {
    files.push_back({"F" + std::to_string(i) + ".ZIP", 100, stampOf(2024, 1, 3), false, {"x"}});
  }
  const std::string text = announce(style, {{3, "Three", files}});
  EXPECT_NE(text.find("  F1.ZIP"), std::string::npos);
  EXPECT_EQ(text.find("  F2.ZIP"), std::string::npos);
  EXPECT_NE(text.find("\r\n  ... and 3 more\r\n  5 files, 500 bytes\r\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("  New files since 01-04-2024 03:00\r\n"), std::string::npos);
}

TEST(Announcement, NoLineIsWiderThanAskedOrReadsAsAControlLine) {
  // Longer than the widest line asked for below, 255, so it has to be cut at every width.
  const std::string longWord(300, 'W');
  const std::vector<std::string> nasty = {
      "AREA:SYSOP_ECHO at the start",
      "--- a tear line",
      " * Origin: a board (1:2/3)",
      "SEEN-BY: 1/2 3/4",
      "\x01MSGID: 1:2/3 12345678",
      "\x01"
      "PATH: 1/2",
      "tab\tand\x0B"
      "vt\x0C"
      "ff\x1B[1;33mansi\x7F"
      "del",
      "\x8D soft return \x8D\x8D",
      longWord,
      "a " + longWord + " b",
      "   indented by three",
      "trailing blanks      ",
      std::string(79, ' '),
      "\xFF\xFE\xB0\xB1\xB2\xDB high CP437",
  };
  std::vector<AnnouncedFile> files;
  for (std::size_t i = 0; i < nasty.size(); ++i) {
    // Each text serves once as a first description line and once as a second. The first size is
    // UINT64_MAX, 26 characters with its commas, so name, size and date alone need more than the
    // narrowest width of 40.
    files.push_back({i % 2 == 0 ? "AREA:X.ZIP" : "\x01KLUDGE.ZIP",
                     UINT64_MAX / (i + 1),
                     stampOf(2024, 1, 3),
                     i % 3 == 0,
                     {nasty[i], nasty[(i + 1) % nasty.size()]}});
  }
  // Every pattern is anchored at the line's start, so the margin of two blanks keeps even " *
  // Origin:", with its single blank, from matching.
  const std::regex control("^(AREA:|---|\x01| \\* Origin:|SEEN-BY:)");
  for (const Charset charset : {Charset::kCp437, Charset::kUtf8}) {
    for (const unsigned width : {40u, 41u, 52u, 63u, 79u, 80u, 132u, 255u}) {
      SCOPED_TRACE(std::to_string(width) + (charset == Charset::kUtf8 ? " utf8" : " cp437"));
      AnnouncementStyle style;
      style.width = width;
      style.charset = charset;
      style.title = "\x01 Board \xC3\xA9\t" + longWord;  // UTF-8 with a control and a tab
      const std::string text = announce(
          style, {{1, "--- Area with a name of forty characters!", files}, {200, "AREA:B", files}});
      // Checked on the text as a whole: a cut inside a multi-byte character, or a high CP437 byte
      // passed through unconverted, would make it invalid.
      if (charset == Charset::kUtf8) {
        EXPECT_TRUE(isValidUtf8(text));
      }
      for (const std::string& line : linesOf(text)) {
        SCOPED_TRACE(line);
        EXPECT_LE(charactersOf(line, charset), width);
        // Empty lines carry no margin, and back() must not be called on an empty string.
        if (line.empty()) continue;
        EXPECT_TRUE(line.starts_with("  "));
        EXPECT_FALSE(std::regex_search(line, control));
        EXPECT_NE(line.back(), ' ');
        for (const char c : line) {
          // Where char is signed, bytes from 0x80 up are negative and would pass for control
          // characters without this cast.
          const auto byte = static_cast<unsigned char>(c);
          EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << static_cast<int>(byte);
        }
      }
    }
  }
}

TEST(Announcement, WrappingKeepsEveryCharacterAndCutsLongWords) {
  struct Case {
    std::string text;
    std::size_t width;
    std::vector<std::string> lines;
  };
  // Blanks inside a line are kept, but those at a break are dropped: "  lead" fits in 10 as it is,
  // while "  leading" needs 9 of 8 columns, so it breaks after its blanks and loses them. A word
  // too long for a line starts on a new one and is cut to the width, and its rest shares a line
  // with what follows, as in "ij y". Text of blanks alone gives no line at all, not an empty one.
  const Case cases[] = {
      {"", 10, {}},
      {"     ", 10, {}},
      {"one two three", 7, {"one two", "three"}},
      {"one  two", 10, {"one  two"}},
      {"  lead", 10, {"  lead"}},
      {"  leading", 8, {"leading"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"x abcdefghij y", 4, {"x", "abcd", "efgh", "ij y"}},
      {"tail   ", 10, {"tail"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wrapText(c.text, c.width), c.lines) << c.text;
  }
}

TEST(Announcement, CommandLineTextInCp437) {
  // Valid UTF-8 is converted: the two bytes of the accented e become 0x82, and the euro sign,
  // which CP437 lacks, becomes a question mark.
  EXPECT_EQ(argumentAsCp437("Caf\xC3\xA9 \xE2\x82\xAC"), "Caf\x82 ?");
  EXPECT_EQ(argumentAsCp437("Caf\x82"), "Caf\x82");  // not UTF-8: taken as CP437
}

}  // namespace
}  // namespace dorantek::manifest
