// corruptboard: copies a board and damages it, for the corruption run
// (scripts/corrupt-run).
//
//   corruptboard SEED FROM TO
//
// Copies the board in FROM to TO, then mutates the bytes of one to three of its
// files (Filearea.bbs, a FILEAREA.<n>, Dorantek.cfg, the header, the footer):
// bytes overwritten, inserted or deleted, the file cut short or grown. SEED makes
// the damage repeatable. Prints the outputs that the damaged Dorantek.cfg names,
// one a line, as host paths relative to TO in lower case (drive C: is TO/drive_c,
// other drives are unmapped and print nothing); prints nothing when the
// configuration stops the run. A mutation that would send an output outside TO
// (a path from the root, or through "..") is drawn again, so that a run never
// writes outside its board.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "config/listconfig.h"
#include "core/stop.h"
#include "platform/dospath.h"

namespace {

namespace fs = std::filesystem;

class BytesFile final : public dorantek::ReadableFile {
 public:
  explicit BytesFile(std::string data) : data_(std::move(data)) {}
  std::ptrdiff_t read(char* buffer, std::size_t size, int& /*error*/) override {
    const std::size_t n = std::min(size, data_.size() - pos_);
    std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return static_cast<std::ptrdiff_t>(n);
  }
  std::ptrdiff_t readAt(std::uint64_t, char*, std::size_t, int& error) override {
    error = dorantek::kReadError;
    return -1;
  }

 private:
  std::string data_;
  std::size_t pos_ = 0;
};

std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The host path, relative to the board, that `dosPath` writes to; nullopt when
// it leaves the board. An empty text for an unmapped drive (nothing is written).
std::optional<std::string> boardPath(const std::string& dosPath) {
  // The host takes a name up to its first 0x00 byte, as DOS did.
  const std::string name = dosPath.substr(0, dosPath.find('\0'));
  const dorantek::DosPath parsed = dorantek::parseDosPath(name);
  std::string out;
  if (parsed.drive != 0) {
    if (parsed.drive != 'C') return std::string();
    out = "drive_c";
  } else if (parsed.fromRoot) {
    return std::nullopt;
  }
  for (const std::string_view component : parsed.components) {
    if (component == "..") return std::nullopt;
    if (component == ".") continue;
    if (!out.empty()) out.push_back('/');
    out.append(dorantek::foldCase(component));
  }
  return out;
}

// The outputs the configuration names, or nullopt when one would leave the board.
std::optional<std::vector<std::string>> configuredOutputs(const std::string& configText) {
  dorantek::DosTextReader reader(std::make_unique<BytesFile>(configText), "Dorantek.cfg");
  std::vector<std::string> outputs;
  try {
    const dorantek::ListConfig config = dorantek::parseConfig(reader);
    std::vector<const std::string*> paths{&config.allFilesPath, &config.summaryPath,
                                          &config.directoryListPath};
    if (config.newFilesOn) paths.push_back(&config.newFilesPath);
    for (const std::string* path : paths) {
      const auto host = boardPath(*path);
      if (!host) return std::nullopt;
      if (!host->empty()) outputs.push_back(*host);
    }
  } catch (const dorantek::Stop&) {
    // Messages 5 and 6 stop the run before any output is created.
  }
  return outputs;
}

void mutate(std::string& bytes, std::mt19937& random) {
  const auto pick = [&random](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  const auto byte = [&random] {
    static const char kInteresting[] = {'\0', ' ', '\r', '\n', '\x1a', '\\', '/',   ':',
                                        '*',  '?', '.',  '$',  '-',    '9',  '\xff'};
    if (std::uniform_int_distribution<int>(0, 1)(random) == 0) {
      return kInteresting[std::uniform_int_distribution<std::size_t>(
          0, sizeof kInteresting - 1)(random)];
    }
    return static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
  };
  const std::size_t edits = 1 + pick(8);
  for (std::size_t i = 0; i < edits; ++i) {
    switch (pick(6)) {
      case 0:
      case 1:
      case 2:
        if (!bytes.empty()) bytes[pick(bytes.size())] = byte();
        break;
      case 3:
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(pick(bytes.size() + 1)), byte());
        break;
      case 4:
        if (!bytes.empty()) bytes.erase(pick(bytes.size()), 1 + pick(4));
        break;
      case 5:
        if (pick(2) == 0) {
          bytes.resize(pick(bytes.size() + 1));
        } else {
          for (std::size_t n = 1 + pick(200); n > 0; --n) bytes.push_back(byte());
        }
        break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: corruptboard SEED FROM TO\n";
    return 2;
  }
  const auto seed = static_cast<std::uint32_t>(std::stoul(argv[1]));
  const fs::path from = argv[2];
  const fs::path to = argv[3];

  std::vector<fs::path> targets;
  for (const auto& entry : fs::directory_iterator(from)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = dorantek::foldCase(entry.path().filename().string());
    if (name.rfind("filearea.", 0) == 0 || name == "dorantek.cfg" || name == "header.txt" ||
        name == "footer.txt") {
      targets.push_back(entry.path().filename());
    }
  }
  if (targets.empty()) {
    std::cerr << "corruptboard: no board files in " << from << "\n";
    return 2;
  }
  std::sort(targets.begin(), targets.end());

  std::mt19937 random(seed);
  for (int attempt = 0;; ++attempt) {
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const std::size_t files = 1 + std::uniform_int_distribution<std::size_t>(0, 2)(random);
    for (std::size_t i = 0; i < files; ++i) {
      const fs::path& target =
          targets[std::uniform_int_distribution<std::size_t>(0, targets.size() - 1)(random)];
      std::string bytes = readBytes(to / target);
      mutate(bytes, random);
      writeBytes(to / target, bytes);
    }
    const auto outputs = configuredOutputs(readBytes(to / "Dorantek.cfg"));
    if (!outputs) {
      if (attempt < 100) continue;
      std::cerr << "corruptboard: every mutation left the board\n";
      return 2;
    }
    for (const std::string& output : *outputs) std::cout << output << "\n";
    return 0;
  }
}
