#include "outputs/healthreport.h"

#include <utility>

#include "core/stop.h"

namespace dorantek {

HealthReport::HealthReport(Publication& publication, PlannedId file, const HealthAudit& audit,
                           std::string path)
    : publication_(publication), fileId_(file), audit_(audit), path_(std::move(path)) {}

HealthReport::~HealthReport() = default;

void HealthReport::runBegins(const RunStart& /*start*/) { file_ = &publication_.open(fileId_); }

void HealthReport::streamEnds() { write(); }

void HealthReport::runEnds(const RunEnd& /*end*/) { write(); }

void HealthReport::write() {
  if (written_) return;
  written_ = true;
  // The console ends the standard output's lines as the host does.
  const std::string_view lineEnd = path_ == "-" ? std::string_view("\n") : hostLineEnd();
  const auto failed = [&](int error) {
    ioFailureStop(file_->named(), error, "write " + file_->name());
  };
  // Pieces of 64 KiB and more go to the file as they are, in order with the
  // lines copied onto it directly.
  const auto write = [&](std::string_view piece) {
    if (const int error = file_->file().write(piece.data(), piece.size()); error != kNoError) {
      failed(error);
    }
  };
  const ReportFile file{file_->file(), failed};
  writeHealthReport(audit_.findings(), lineEnd, write, &file);
  file_->close();
}

}  // namespace dorantek
