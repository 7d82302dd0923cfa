// mkboard DESCRIPTION DIR: builds the board that DESCRIPTION describes in DIR and
// prints the drive variables to set (NAME=dir, one a line). The directories are
// absolute, so that the variables hold wherever the board is run from.
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "boardkit.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: mkboard DESCRIPTION DIR\n";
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
    std::cerr << "mkboard: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
