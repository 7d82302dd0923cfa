#include "outputs/healthreport.h"

#include <utility>

#include "core/stop.h"
#include "outputs/stagedoutput.h"

namespace dorantek {

HealthReport::HealthReport(Platform& platform, const HealthAudit& audit, std::string path)
    : platform_(platform), audit_(audit), path_(std::move(path)) {}

HealthReport::~HealthReport() {
  // Stopped before the report was complete: its temporary file goes.
  if (!file_ || inPlace_) return;
  file_.reset();
  platform_.fileSystem.removeHost(temporaryPathOf(path_));
}

void HealthReport::runBegins(const RunStart& /*start*/) {
  if (path_ == "-") return;
  // Written under a temporary name and given its own when complete, as every
  // output is (one left by a stopped run goes first); a device is written as it
  // goes.
  const auto identity = platform_.fileSystem.identifyHost(path_);
  inPlace_ = identity && identity->isCharacterDevice;
  int error = kNoError;
  file_ = inPlace_ ? platform_.fileSystem.createHost(path_, error)
                   : platform_.fileSystem.createHostFresh(temporaryPathOf(path_), error);
  if (!file_) ioFailureStop(FailedFile::kHostPath, error, "create " + path_);
}

void HealthReport::streamEnds() {
  // The standard output is written at the run's end, on the run's own thread.
  if (path_ != "-") write();
}

void HealthReport::runEnds(const RunEnd& /*end*/) { write(); }

void HealthReport::write() {
  if (written_) return;
  written_ = true;
  // The console ends the standard output's lines as the host does.
  const std::string_view lineEnd = path_ == "-" ? std::string_view("\n") : hostLineEnd();
  const auto failed = [&](int error) {
    ioFailureStop(path_ == "-" ? FailedFile::kStandardOutputStream : FailedFile::kHostPath, error,
                  "write " + path_);
  };
  const auto write = [&](std::string_view piece) {
    const int error = path_ == "-" ? platform_.console.writeStandardOutputUtf8(piece)
                                   : file_->write(piece.data(), piece.size());
    if (error != kNoError) failed(error);
  };
  if (path_ == "-") {
    writeHealthReport(audit_.findings(), lineEnd, write);
    return;
  }
  const ReportFile file{*file_, failed};
  writeHealthReport(audit_.findings(), lineEnd, write, &file);
  if (const int error = file_->close(); error != kNoError) {
    ioFailureStop(FailedFile::kHostPath, error, "close " + path_);
  }
  file_.reset();
  if (inPlace_) return;
  const int error = platform_.fileSystem.renameHost(temporaryPathOf(path_), path_);
  if (error != kNoError) ioFailureStop(FailedFile::kHostPath, error, "rename " + path_);
}

}  // namespace dorantek
