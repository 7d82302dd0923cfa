// A board built by mkboard's description format in a scratch directory, with
// the environment its drive mappings need, for end-to-end runs of the real
// binary.
#pragma once

#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "boardkit.h"
#include "support/run.h"

namespace testing_support {

class BuiltBoard {
 public:
  explicit BuiltBoard(const std::string& description) {
    std::istringstream lines(boardkit::buildBoard(description, dir_.path(), std::time(nullptr)));
    for (std::string line; std::getline(lines, line);) {
      const auto eq = line.find('=');
      env_[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  RunResult run(std::vector<std::string> args, const std::string& input = {},
                const std::map<std::string, std::string>& moreEnv = {}) const {
    RunOptions options;
    options.args = std::move(args);
    options.env = env_;
    for (const auto& [name, value] : moreEnv) options.env[name] = value;
    options.input = input;
    return runDorantek(dir_.path(), options);
  }
  std::string read(const std::string& name) const { return readFile(dir_ / name); }
  std::string path(const std::string& name) const { return dir_ / name; }
  const std::string& root() const { return dir_.path(); }

 private:
  ScratchDir dir_;
  std::map<std::string, std::string> env_;
};

}  // namespace testing_support
