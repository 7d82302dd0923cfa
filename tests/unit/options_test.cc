// The command line: the options of the further outputs and the job count, and the
// arguments that stay ignored.
#include "app/options.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/registry.h"

namespace dorantek {
namespace {

std::optional<Options> parse(std::vector<std::string_view> args, std::string& error) {
  return parseOptions(args, error);
}

TEST(Options, ValuesInBothSpellings) {
  std::string error;
  const auto options = parse({"--jobs", "3", "--html=page.html", "--json", "run.json", "stray",
                              "--zip", "--report", "-", "--utf8", "u8"},
                             error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->jobs, 3u);
  EXPECT_EQ(options->htmlPath, "page.html");
  EXPECT_EQ(options->jsonPath, "run.json");
  EXPECT_EQ(options->reportPath, "-");
  EXPECT_EQ(options->utf8Directory, "u8");
  EXPECT_TRUE(options->zip);
  EXPECT_EQ(options->ignored, std::vector<std::string>{"stray"});
  EXPECT_TRUE(parse({"-j", "8"}, error).value().jobs == 8u);
  EXPECT_TRUE(parse({"--jobs=12"}, error).value().jobs == 12u);
  EXPECT_EQ(parse({}, error).value().jobs, 0u);
}

TEST(Options, BadValuesAreUsageErrors) {
  const std::vector<std::vector<std::string_view>> cases = {
      {"--jobs", "0"}, {"--jobs", "x"}, {"-j"},     {"--jobs=-2"},
      {"--jobs=4k"},   {"-j", ""},      {"--html"}, {"--json", "--zip"},
  };
  for (const auto& args : cases) {
    std::string error;
    EXPECT_FALSE(parse(args, error)) << args.front() << " " << (args.size() > 1 ? args[1] : "");
    EXPECT_FALSE(error.empty());
  }
}

// "-" is a value like any other, and the standard output for one single-file
// output; the UTF-8 lists' directory may be called "-" beside it.
TEST(Options, ADashValueIsTheStandardOutputForOneOutput) {
  std::string error;
  const auto options = parse({"-j4", "--json=-", "--utf8", "-", "--html", "page.html"}, error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->jobs, 4u);
  EXPECT_EQ(options->jsonPath, "-");
  EXPECT_EQ(options->utf8Directory, "-");
  EXPECT_TRUE(options->usesStandardOutput());
  EXPECT_FALSE(parse({"--utf8", "-", "--report", "out.txt"}, error).value().usesStandardOutput());
  EXPECT_FALSE(parse({"--atom", "-", "--report", "-"}, error));
  EXPECT_EQ(
      error,
      "options \"--atom\" and \"--report\" cannot both write to the standard output (\"-\").");
}

TEST(Options, DownloadUrlsAreRepeatedAndChecked) {
  std::string error;
  const auto options =
      parse({"--download-url", "C:\\FILES=http://a/", "--download-url=D:=http://b/"}, error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->downloadLinks.urlFor("C:\\FILES\\X\\", "f"), "http://a/X/f");
  EXPECT_EQ(options->downloadLinks.urlFor("D:\\", "f"), "http://b/f");
  EXPECT_TRUE(parse({}, error).value().downloadLinks.empty());
  for (const std::vector<std::string_view>& args :
       std::vector<std::vector<std::string_view>>{{"--download-url"},
                                                  {"--download-url", "C:\\FILES"},
                                                  {"--download-url=C:\\="},
                                                  {"--download-url", "--zip"}}) {
    error.clear();
    EXPECT_FALSE(parse(args, error)) << args.back();
    EXPECT_TRUE(error.starts_with("option \"--download-url\" needs ")) << error;
  }
}

TEST(Options, HelpAndVersionEndTheParsing) {
  std::string error;
  EXPECT_TRUE(parse({"/?", "--jobs", "0"}, error).value().help);
  EXPECT_TRUE(parse({"anything", "--version"}, error).value().version);
}

// What each kind of mistake is told, word for word: the name as it was
// written, a value only where the option takes one, a short name's value
// straight after it.
TEST(Options, EachMistakeIsToldInItsOwnWords) {
  const struct {
    std::vector<std::string_view> args;
    std::string error;
  } cases[] = {
      {{"--zip=1"}, "option \"--zip\" takes no value."},
      {{"--help=me"}, "option \"--help\" takes no value."},
      {{"--version=2"}, "option \"--version\" takes no value."},
      {{"-h5"}, "unknown option \"-h5\"."},
      {{"--utf"}, "unknown option \"--utf\"."},
      {{"--colour=red"}, "unknown option \"--colour=red\"."},
      {{"-j"}, "option \"-j\" needs a value."},
      {{"--jobs="}, "option \"--jobs\" needs a value."},
      {{"-j=5"}, "option \"-j\" needs a number of threads from 1 to 1024, not \"=5\"."},
      {{"--jobs", "--zip"},
       "option \"--jobs\" needs a number of threads from 1 to 1024, not \"--zip\"."},
      {{"-j1025"}, "option \"-j\" needs a number of threads from 1 to 1024, not \"1025\"."},
      {{"--utf8=--zip"}, "option \"--utf8\" needs a value."},
      {{"--base-url", "--atom", "feed.xml"}, "option \"--base-url\" needs a value."},
      {{"--report"}, "option \"--report\" needs a value."},
      {{"--download-url", "C:\\FILES"},
       "option \"--download-url\" needs DOSPREFIX=URL: no \"=\" between the DOS prefix and the "
       "URL in \"C:\\FILES\"."},
      {{"--html", "-", "--json=-"},
       "options \"--html\" and \"--json\" cannot both write to the standard output (\"-\")."},
      // An option of one value, given twice, in any of its spellings.
      {{"--html", "a.html", "--html", "b.html"},
       "option \"--html\" is given twice: \"a.html\" and \"b.html\"."},
      {{"--json", "-", "--json=x.json"}, "option \"--json\" is given twice: \"-\" and \"x.json\"."},
      {{"--jobs=2", "-j3"}, "option \"-j\" is given twice: \"2\" and \"3\"."},
      {{"--title", "Board", "--title", "Board"},
       "option \"--title\" is given twice: \"Board\" and \"Board\"."},
      {{"--utf8", "u8", "--site", "web", "--utf8", "u8"},
       "option \"--utf8\" is given twice: \"u8\" and \"u8\"."},
      // A value that is wrong is told before a repeat is.
      {{"--report", "r.txt", "--report", "--zip"}, "option \"--report\" needs a value."},
      {{"-j", "2", "--jobs", "0"},
       "option \"--jobs\" needs a number of threads from 1 to 1024, not \"0\"."},
      {{"--base-url", "bbs.example/files"},
       "option \"--base-url\" needs an absolute http: or https: URL, not \"bbs.example/files\"."},
      {{"--base-url=-x"},
       "option \"--base-url\" needs an absolute http: or https: URL, not \"-x\"."},
      {{"--base-url", "https://a.example/", "--base-url", "https://b.example/"},
       "option \"--base-url\" is given twice: \"https://a.example/\" and \"https://b.example/\"."},
      {{"--download-url", "C:\\=javascript:alert(1)//"},
       "option \"--download-url\" needs DOSPREFIX=URL: the URL \"javascript:alert(1)//\" is not an "
       "absolute http: or https: URL."},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(parse(c.args, error)) << c.args.front();
    EXPECT_EQ(error, c.error) << c.args.front();
  }
  // A value that begins with one dash is a value.
  std::string error;
  const auto options = parse({"--utf8", "-u8", "--title=-x", "-j", "2"}, error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->utf8Directory, "-u8");
  EXPECT_EQ(options->title, "-x");
  // A switch given twice is still on; --download-url is given as often as wanted.
  const auto repeated = parse({"--zip", "--zip", "--download-url", "C:\\A=http://a/",
                               "--download-url", "C:\\B=http://b/", "--base-url", "HTTPS://X"},
                              error);
  ASSERT_TRUE(repeated) << error;
  EXPECT_TRUE(repeated->zip);
  EXPECT_EQ(repeated->downloadLinks.prefixes(), (std::vector<std::string>{"C:\\A", "C:\\B"}));
  EXPECT_EQ(repeated->baseUrl, "HTTPS://X");
}

// The table that the parsing, the usage text and the outputs read: a spelling
// names one option, an output says how it is planned and made, and an option
// shown in the usage text says what it does.
TEST(OptionTable, EverySpellingIsOneOptionAndEveryOutputIsComplete) {
  std::set<std::string_view> spellings;
  for (const OptionRow& row : optionTable()) {
    EXPECT_TRUE(spellings.insert(row.name).second) << row.name;
    for (const std::string_view other : row.also) {
      if (!other.empty()) {
        EXPECT_TRUE(spellings.insert(other).second) << other;
      }
    }
    const int targets = (row.flag != nullptr) + (row.text != nullptr) + (row.count != nullptr) +
                        (row.take != nullptr);
    EXPECT_EQ(targets, 1) << row.name;
    EXPECT_EQ(row.flag != nullptr, row.value == OptionValue::kNone) << row.name;
    EXPECT_EQ(row.count != nullptr, row.value == OptionValue::kThreads) << row.name;
    EXPECT_EQ(row.label.empty(), row.help.empty()) << row.name;
    if (row.output != nullptr) {
      EXPECT_NE(row.output->plan, nullptr) << row.name;
      EXPECT_NE(row.output->make, nullptr) << row.name;
    }
  }
}

// Where each output runs: the report's audit opens a group that the catalogue
// joins (it writes the findings once the audit has been told of the run's
// end); every other output has a thread of its own. A group whose output
// writes to the console ends on the run's own thread (marked "*"); one on the
// standard output does not, since its document goes there once the run is
// published.
TEST(OptionTable, OutputsRunInTheirGroupsInTheOrderTheyAreMade) {
  const struct {
    std::vector<std::string_view> args;
    std::string groups;
  } cases[] = {
      {{}, ""},
      {{"--jobs", "2", "--base-url", "https://bbs.example/"}, ""},
      {{"--json", "run.json"}, "--json | "},
      {{"--zip", "--json", "run.json", "--report", "r.txt", "--utf8", "u8"},
       "--report --json | --utf8 | --zip* | "},
      {{"--report", "-", "--html", "p.html"}, "--report | --html | "},
      {{"--json=-", "--atom", "a.xml", "--report", "r.txt"}, "--report --json | --atom | "},
      {{"--atom", "-", "--html", "p.html", "--utf8", "u8"}, "--utf8 | --html | --atom | "},
      {{"--title", "Board", "--site", "web", "--report", "-", "--download-url", "C:\\=http://x/"},
       "--report | --site | "},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto options = parse(c.args, error);
    ASSERT_TRUE(options) << error;
    std::string shown;
    for (const OutputGroup& group : groupOutputs(*options)) {
      for (const OptionRow* row : group.rows) {
        if (row != group.rows.front()) shown += ' ';
        shown += row->name;
      }
      shown += group.endsOnCallingThread ? "* | " : " | ";
    }
    EXPECT_EQ(shown, c.groups) << c.groups;
  }
}

}  // namespace
}  // namespace dorantek
