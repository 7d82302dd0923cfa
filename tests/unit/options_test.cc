// The command line: the options of the further outputs and the job count, and the
// arguments that stay ignored.
#include "app/options.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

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
  // The last value counts: only one output is left on the standard output.
  EXPECT_TRUE(parse({"--atom", "-", "--atom", "feed.xml", "--report", "-"}, error));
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

}  // namespace
}  // namespace dorantek
