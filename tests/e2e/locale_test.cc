// The console in the user's character set: CP437 text transcoded to UTF-8 when
// the locale names UTF-8, the bytes as they are otherwise. The lists stay CP437.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/version.h"
#include "support/board.h"

namespace {

using testing_support::FixtureBoard;
using testing_support::RunOptions;

TEST(Locale, TheConsoleIsTranscodedToUtf8ExactlyWhenTheLocaleNamesIt) {
  if (!testing_support::kPosixHost) {
    GTEST_SKIP() << "on Windows the console's output code page decides, not the locale";
  }
  const std::string version = "v" + std::string(dorantek::kClassicVersion);
  // The line end is part of the match, so only the one CP437 byte, or its two UTF-8 bytes, may
  // stand between it and the version.
  const std::string cp437Banner = version + "\xE1\n";
  const std::string utf8Banner = version + "\xC3\x9F\n";  // ß
  const std::string cp437Area =
      "1 - \x8E"
      "rger \xB0\xB1\n";
  const std::string utf8Area = "1 - \xC3\x84rger \xE2\x96\x91\xE2\x96\x92\n";  // Ärger ░▒
  // The first of LC_ALL, LC_CTYPE and LANG that is set and not empty decides. With LC_ALL empty
  // and LC_CTYPE=POSIX the console stays CP437 although LANG names UTF-8; with both empty, LANG
  // decides.
  const struct {
    std::map<std::string, std::string> env;
    bool utf8;
  } cases[] = {
      {{{"LC_ALL", "C.UTF-8"}}, true},
      {{{"LC_ALL", "C"}}, false},
      {{}, false},
      {{{"LANG", "en_GB.utf8"}}, true},
      {{{"LC_CTYPE", "de_DE.UTF-8@euro"}}, true},
      {{{"LC_ALL", "C"}, {"LANG", "en_GB.UTF-8"}}, false},
      {{{"LC_ALL", ""}, {"LC_CTYPE", "POSIX"}, {"LANG", "en_GB.UTF-8"}}, false},
      {{{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", "en_GB.UTF-8"}}, true},
      {{{"LC_ALL", "en_GB.ISO-8859-1"}}, false},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& [k, v] : c.env) label += k + "=" + v + " ";
    SCOPED_TRACE(label);
    // A new board for each case keeps the ALL.TXT read below from being an earlier run's.
    FixtureBoard board;
    board.area(1,
               "\x8E"
               "rger \xB0\xB1",
               "FILES\\");
    RunOptions options;
    options.env = c.env;
    const auto result = board.run(options);
    ASSERT_EQ(result.status, 0);
    EXPECT_NE(result.err.find(c.utf8 ? utf8Banner : cp437Banner), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(c.utf8 ? utf8Area : cp437Area), std::string::npos) << result.err;
    // The expected bytes do not depend on c.utf8: \x8E stays one byte here even where the console
    // shows C3 84.
    const std::string all = board.read("ALL.TXT");
    EXPECT_NE(all.find("Directory: \x8E"
                       "rger \xB0\xB1\r\n"),
              std::string::npos);
    // UTF-8 would need several bytes for each \xF0, so 78 in a row cannot survive transcoding.
    EXPECT_NE(all.find(std::string(78, '\xF0')), std::string::npos);
  }
}

}  // namespace
