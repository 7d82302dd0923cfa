// An output written under a temporary name beside its own and given its own
// name only when it is complete, so that a run stopped part way leaves the
// previous output in place. The run's outputs rename through a file system that
// holds the renames until the whole run has completed (app/deferredrenames.h).
// An output on the standard output ("-") is held in memory instead and written
// there whole when it is complete, so that a stopped run writes none of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/stop.h"
#include "lists/listwriter.h"
#include "platform/platform.h"

namespace dorantek {

// How an output's path is spelled: in the host's own spelling (named on the
// command line) or as a DOS path (beside a classic list).
enum class PathKind { kHost, kDos };

// How a failure names a file of that kind.
inline FailedFile failedFileOf(PathKind kind) {
  return kind == PathKind::kHost ? FailedFile::kHostPath : FailedFile::kDosPath;
}

class StagedOutput {
 public:
  // Creates its temporary file (temporaryPathOf), new, never through a link. A
  // failure ends the run (ioFailureStop, "create <path>"). With
  // `standardOutput`, a `path` of "-" is that console's standard output.
  StagedOutput(FileSystem& fileSystem, std::string path, PathKind kind,
               Console* standardOutput = nullptr);
  // Not committed: the temporary file goes, and the older output stays.
  ~StagedOutput();
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;

  // Buffered; a failed write ends the run (ioFailureStop, "write <path>").
  void write(std::string_view bytes) { writer_->write(bytes); }
  // Writes out what is buffered, closes the file and renames it to its own name,
  // replacing an older one at once (on the standard output: writes it there). A
  // failure ends the run (ioFailureStop, "write <path>", "close <path>" or
  // "rename <path>") and leaves the older one in place. Nothing may be written
  // after it.
  void commit();
  // Writes `bytes` at `offset`, over what was written before (buffered bytes are
  // written out first). False when the file cannot be written so; a failed write
  // ends the run (ioFailureStop, "write <path>").
  bool writeAt(std::uint64_t offset, std::string_view bytes);
  // Writes out what is buffered and closes the file, which keeps its temporary
  // name until this object goes. A failure ends the run as commit()'s does.
  void close();

  const std::string& path() const { return path_; }
  const std::string& temporaryPath() const { return temporaryPath_; }

 private:
  FileSystem& fileSystem_;
  std::string path_;
  std::string temporaryPath_;
  PathKind kind_;
  Console* standardOutput_ = nullptr;  // set when the output goes there
  std::shared_ptr<std::string> held_;  // the document for the standard output
  std::unique_ptr<ListWriter> writer_;
  bool committed_ = false;
};

// The temporary name of the output at `path`: hidden, beside it
// (".NAME.dorantek-new"). The name is fixed, so that what a killed run left
// there is found and removed by the next run.
std::string temporaryPathOf(std::string_view path, PathKind kind = PathKind::kHost);

// `directory` and `name` joined by "/" (the host's separator on every host dorantek
// runs on), or `name` alone when `directory` is empty.
std::string joinHostPath(std::string_view directory, std::string_view name);

}  // namespace dorantek
