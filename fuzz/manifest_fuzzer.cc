// Reads arbitrary bytes as a manifest, three ways that must agree: the check of
// the whole file in blocks (as the run does before anything is created), the
// reading row by row (as the run does area by area), and the reading by the
// full rules alone (without the short way for plain names). A manifest they
// take is written back byte for byte as it was.
//
// The first byte sets the size of the reads (and of the check's blocks).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "outputs/manifest/format.h"
#include "support/memoryhost.h"

namespace {

using dorantek::Moment;
using dorantek::manifest::FormatError;
using dorantek::manifest::Row;

bool same(const std::optional<FormatError>& a, const std::optional<FormatError>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->line == b->line && a->what == b->what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t step = 1 + data[0] * 16u;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  // Row by row, and written back as read.
  testing_support::MemoryReadableFile file(bytes, step);
  dorantek::manifest::ManifestReader reader(file);
  std::optional<FormatError> byRows;
  int error = dorantek::kNoError;
  Moment run;
  std::string again;
  if (reader.readHeader(run, error, byRows)) {
    dorantek::manifest::appendHeader(again, run);
    Row row;
    std::string folded;
    while (reader.next(row, folded, error, byRows)) dorantek::manifest::appendRow(again, row);
  }
  if (error != dorantek::kNoError) std::abort();
  if (!byRows && again != bytes) std::abort();

  // The whole file in blocks.
  testing_support::MemoryReadableFile whole(bytes, step);
  Moment checkedRun;
  const std::optional<FormatError> checked =
      dorantek::manifest::checkManifest(whole, nullptr, checkedRun, error, step);
  if (error != dorantek::kNoError || !same(checked, byRows)) std::abort();
  if (!checked && !(checkedRun == run)) std::abort();

  // Each row by the full rules alone.
  dorantek::manifest::RowParser quick;
  dorantek::manifest::RowParser full(false);
  std::uint64_t line = 0;
  Moment ignored;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t lf = bytes.find('\n', at);
    if (lf == std::string::npos) break;
    const std::string_view text(bytes.data() + at, lf - at);
    at = lf + 1;
    if (++line <= 2) {
      if (quick.header(line, text, ignored)) break;
      full.header(line, text, ignored);
      continue;
    }
    if (text.size() > dorantek::manifest::kMaxLineSize) break;
    Row a;
    Row b;
    std::string foldedA;
    std::string foldedB;
    const std::optional<FormatError> ea = quick.row(line, text, a, foldedA);
    const std::optional<FormatError> eb = full.row(line, text, b, foldedB);
    if (!same(ea, eb)) std::abort();
    if (ea) break;
    std::string rowA;
    std::string rowB;
    dorantek::manifest::appendRow(rowA, a);
    dorantek::manifest::appendRow(rowB, b);
    if (rowA != rowB || foldedA != foldedB) std::abort();
  }
  return 0;
}
