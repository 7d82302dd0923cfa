// mkboard DESCRIPTION DIR: builds the board that DESCRIPTION describes in DIR and
// prints the drive variables to set (NAME=dir, one a line). The directories are
// absolute, so that the variables hold wherever the board is run from.
// mkboard --help prints the description format.
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>

#include "boardkit.h"

namespace {

constexpr std::string_view kUsage = "usage: mkboard DESCRIPTION DIR\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::cout << kUsage
              << "Builds in DIR the board that the file DESCRIPTION describes and prints the\n"
                 "drive variables to set, one a line.\n\n"
              << boardkit::kDescriptionFormat;
    return 0;
  }
  if (argc != 3) {
    std::cerr << kUsage << "mkboard --help describes the description format.\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "mkboard: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  try {
    std::filesystem::path root = std::filesystem::absolute(argv[2]).lexically_normal();
    if (!root.has_filename() && root.has_relative_path()) root = root.parent_path();
    std::cout << boardkit::buildBoard(text.str(), root.string(), std::time(nullptr));
  } catch (const std::exception& e) {
    std::cerr << "mkboard: " << argv[1] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
