#include "outputs/stagedoutput.h"

#include <utility>

#include "core/stop.h"

namespace dorantek {

namespace {

// A file in memory: what an output for the standard output holds until it is
// complete.
class HeldFile final : public WritableFile {
 public:
  explicit HeldFile(std::shared_ptr<std::string> bytes) : bytes_(std::move(bytes)) {}
  int write(const char* data, std::size_t size) override {
    bytes_->append(data, size);
    return kNoError;
  }
  bool writeAt(std::uint64_t offset, const char* data, std::size_t size, int& error) override {
    error = kNoError;
    if (offset > bytes_->size() || size > bytes_->size() - offset) return false;
    bytes_->replace(static_cast<std::size_t>(offset), size, data, size);
    return true;
  }
  std::optional<DosStamp> lastWriteStamp() override { return std::nullopt; }
  int close() override { return kNoError; }

 private:
  std::shared_ptr<std::string> bytes_;
};

}  // namespace

StagedOutput::StagedOutput(FileSystem& fileSystem, std::string path, PathKind kind,
                           Console* standardOutput)
    : fileSystem_(fileSystem),
      path_(std::move(path)),
      temporaryPath_(temporaryPathOf(path_, kind)),
      kind_(kind) {
  if (standardOutput != nullptr && path_ == "-") {
    standardOutput_ = standardOutput;
    held_ = std::make_shared<std::string>();
    writer_ = std::make_unique<ListWriter>(std::make_unique<HeldFile>(held_), path_,
                                           FailedFile::kStandardOutputStream);
    return;
  }
  // A temporary file left by a killed run goes first, so that the new one is a
  // file of this run's own and never written through a link left there.
  int error = kNoError;
  auto file = kind_ == PathKind::kHost ? fileSystem_.createHostFresh(temporaryPath_, error)
                                       : fileSystem_.createFresh(temporaryPath_, error);
  if (!file) ioFailureStop(failedFileOf(kind_), error, "create " + path_);
  writer_ = std::make_unique<ListWriter>(std::move(file), path_, failedFileOf(kind_));
}

StagedOutput::~StagedOutput() {
  if (committed_ || standardOutput_ != nullptr) return;
  writer_.reset();  // closed first: some hosts cannot remove a file that is open
  if (kind_ == PathKind::kHost) {
    fileSystem_.removeHost(temporaryPath_);
  } else if (const auto host = fileSystem_.hostPathOf(temporaryPath_)) {
    fileSystem_.removeHost(*host);
  }
}

void StagedOutput::commit() {
  // Closed, and the close checked, before the rename: some hosts cannot rename a
  // file that is open, and some report a full disk only at the close; a file that
  // did not close cleanly must not take the place of the previous output.
  close();
  committed_ = true;  // the rename that follows owns the temporary file
  if (standardOutput_ != nullptr) {
    const int error = standardOutput_->writeStandardOutputUtf8(*held_);
    held_.reset();
    if (error != kNoError)
      ioFailureStop(FailedFile::kStandardOutputStream, error, "write " + path_);
    return;
  }
  const int error = kind_ == PathKind::kHost ? fileSystem_.renameHost(temporaryPath_, path_)
                                             : fileSystem_.rename(temporaryPath_, path_);
  if (error != kNoError) ioFailureStop(failedFileOf(kind_), error, "rename " + path_);
}

bool StagedOutput::writeAt(std::uint64_t offset, std::string_view bytes) {
  int error = kNoError;
  if (!writer_->file().writeAt(offset, bytes.data(), bytes.size(), error)) return false;
  if (error != kNoError) ioFailureStop(failedFileOf(kind_), error, "write " + path_);
  return true;
}

void StagedOutput::close() {
  writer_->close();
  writer_.reset();
}

std::string temporaryPathOf(std::string_view path, PathKind kind) {
#ifdef _WIN32
  constexpr std::string_view kHostSeparators = "/\\:";
#else
  constexpr std::string_view kHostSeparators = "/";
#endif
  const std::size_t cut = path.find_last_of(kind == PathKind::kDos ? "\\/:" : kHostSeparators);
  const std::size_t base = cut == std::string_view::npos ? 0 : cut + 1;
  std::string out(path.substr(0, base));
  out.push_back('.');
  out.append(path.substr(base));
  out.append(".dorantek-new");
  return out;
}

std::string joinHostPath(std::string_view directory, std::string_view name) {
  std::string out(directory);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

}  // namespace dorantek
