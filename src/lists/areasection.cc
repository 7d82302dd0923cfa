/*
 * Builds the text that stands around an area's entries and the area's row in the summary; the
 * caller does the writing. The row comes in two halves because its counts are known only after the
 * entries, and the halves must be written in order with nothing between them.
 */
#include "lists/areasection.h"

#include "core/textutil.h"
#include "publish/outputfile.h"

namespace dorantek {

namespace {

constexpr std::size_t kSummaryNameWidth = 41;
constexpr char kRuleByte = '\xF0';

}  // namespace

std::string areaHeading(std::size_t ruleWidth, std::string_view name, int level) {
  const std::string rule(ruleWidth, kRuleByte);
  std::string out;
  out.append(kCrLf).append(kCrLf).append(rule).append(kCrLf);
  out.append("Directory: ").append(name).append(kCrLf);
  out.append("Security Level: ").append(formatDecimal(level, 0)).append(kCrLf);
  out.append(rule).append(kCrLf);
  return out;
}

std::string areaFooter(std::uint64_t count, std::uint64_t kilobytes) {
  std::string out(kCrLf);
  out.append(" -- ").append(formatUnsignedDecimal(count, 0)).append(" file(s) for ");
  out.append(formatUnsignedDecimal(kilobytes, 0)).append("K.").append(kCrLf);
  return out;
}

std::string summaryRowStart(std::string_view name) {
  std::string out(" ");
  out.append(name);
  // A longer name stays whole and pushes the counts right; without the test the subtraction would
  // wrap to a huge count.
  if (name.size() < kSummaryNameWidth) out.append(kSummaryNameWidth - name.size(), ' ');
  out.append("  ");
  return out;
}

std::string summaryRowEnd(const AreaTally& tally) {
  std::string out;
  appendUnsignedDecimal(out, tally.fileCount, 7);
  out.push_back(' ');
  appendUnsignedDecimal(out, tally.kbTotal, 7);
  out.append("k").append(kCrLf);
  return out;
}

}  // namespace dorantek
