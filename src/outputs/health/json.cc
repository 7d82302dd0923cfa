/*
 * Turns the health findings into one JSON object and hands it to a callback in pieces. build()
 * lays the members down in a fixed order; each list goes through array(), which sets the braces
 * and commas while a lambda fills in the fields of one item, and place(), host() and numbers()
 * write the parts that recur. Everything gathers in out_, which is handed on and emptied after an
 * item once it has reached 64 KiB, and a last time at the end of build(). The object ends without
 * a line end, and its indentation is that of a value nested in a larger document.
 */
#include "outputs/healthjson.h"

#include <string>
#include <vector>

#include "core/datetext.h"
#include "core/textutil.h"
#include "outputs/textescape.h"

namespace dorantek {

namespace {

// Builds the object and hands it on whenever a piece is full, after a whole
// finding.
class HealthJson {
 public:
  using Write = std::function<void(std::string_view)>;
  // Both arguments are kept by reference and must outlive the object; writeHealthJson() creates
  // and runs it within one expression.
  HealthJson(const HealthFindings& findings, const Write& write)
      : findings_(findings), write_(write) {}

  void build() {
    // This member has to come first: array() and the totals each begin with a comma, so they can
    // only follow something.
    out_.append("{\n    \"configuredLevel\": ");
    appendDecimal(out_, findings_.configuredLevel, 0);
    array("lost", lostCount(findings_), forEachLost, [this](const LostFile& lost) {
      place(lost.record);
      out_.append(", \"directory\": ");
      // An empty host path means that the directory does not exist. It becomes null rather than
      // "", and dosDirectory still tells where the file was expected.
      if (lost.directory.empty()) {
        out_.append("null");
      } else {
        host(lost.directory);
      }
      out_.append(", \"dosDirectory\": ");
      appendCp437AsJson(out_, lost.dosDirectory);
      out_.append(", \"description\": ");
      appendCp437AsJson(out_, lost.description);
    });
    array("notListed", findings_.unlisted, [this](const UnlistedFile& file) {
      out_.append("\"directory\": ");
      host(file.directory);
      out_.append(", \"areas\": ");
      numbers(file.areas);
      out_.append(", \"name\": ");
      host(file.name);
      // The run's own output gets neither size nor date. The return leaves only this lambda, so
      // array() still closes the object.
      if (file.kind == UnlistedKind::kRunsOwn) {
        out_.append(", \"writtenByThisRun\": true");
        return;
      }
      out_.append(", \"size\": ");
      appendUnsignedDecimal(out_, file.size, 0);
      const DateTime when = unpackStamp(file.stamp);
      out_.append(", \"date\": \"");
      appendIsoDate(out_, when);
      out_.append("\", \"time\": \"");
      appendIsoTime(out_, when);
      out_.push_back('"');
      if (file.kind == UnlistedKind::kUnnamable) out_.append(", \"unnamable\": true");
    });
    array("caseOnly", caseOnlyCount(findings_), forEachCaseOnly,
          [this](const CaseOnlyMatch& match) {
            place(match.record);
            out_.append(", \"nameOnDisk\": ");
            host(match.diskName);
            out_.append(", \"directory\": ");
            host(match.directory);
          });
    array("caseVariants", findings_.caseVariants, [this](const CaseVariants& variants) {
      out_.append("\"directory\": ");
      host(variants.directory);
      out_.append(", \"areas\": ");
      numbers(variants.areas);
      out_.append(", \"names\": [");
      for (std::size_t i = 0; i < variants.names.size(); ++i) {
        if (i != 0) out_.append(", ");
        host(variants.names[i]);
      }
      out_.push_back(']');
    });
    // Has to stay ahead of the next array, which is the first here to read findings_.sameFiles.
    waitForSameFiles(findings_);
    array("listedMoreThanOnce", findings_.sameFiles, [this](const SameFile& same) {
      out_.append("\"records\": [");
      for (std::size_t i = 0; i < same.records.size(); ++i) {
        // The braces are set here because place() writes bare members; array() wraps only the
        // outer object that holds "records".
        out_.append(i != 0 ? ", {" : "{");
        place(same.records[i].record);
        out_.append(", \"directory\": ");
        host(same.records[i].directory);
        out_.push_back('}');
      }
      out_.push_back(']');
    });
    array("areasLeftOut", findings_.leftOut, [this](const LeftOutArea& left) {
      out_.append("\"area\": ");
      appendDecimal(out_, left.area, 0);
      out_.append(", \"name\": ");
      appendCp437AsJson(out_, left.name);
      out_.append(", \"reason\": ");
      // The key "reason" is already written, so each case must supply its value, followed by the
      // members that only this reason has. A new reason needs a case here, or the object would
      // lack a value.
      switch (left.reason) {
        case LeftOutReason::kAboveLevel:
          out_.append("\"aboveLevel\", \"securityLevel\": ");
          appendDecimal(out_, left.level, 0);
          break;
        case LeftOutReason::kWithheld:
          out_.append("\"withheld\", \"withhold\": ");
          appendCp437AsJson(out_, left.withholdText);
          break;
        case LeftOutReason::kShortName:
          out_.append("\"shortName\"");
          break;
        case LeftOutReason::kUnnamed:
          out_.append("\"unnamed\"");
          break;
        case LeftOutReason::kNoDirectory:
          out_.append("\"noDirectory\", \"path\": ");
          appendCp437AsJson(out_, left.dosPath);
          break;
      }
    });
    const HealthTotals& totals = findings_.totals;
    out_.append(",\n    \"totals\": {\"areasListed\": ");
    appendDecimal(out_, totals.areasListed, 0);
    out_.append(", \"records\": ");
    appendDecimal(out_, totals.records, 0);
    out_.append(", \"filesFound\": ");
    appendDecimal(out_, totals.filesFound, 0);
    out_.append(", \"bytesFound\": ");
    appendUnsignedDecimal(out_, totals.bytesFound, 0);
    out_.append(", \"lost\": ");
    appendDecimal(out_, totals.lost, 0);
    out_.append(", \"notListed\": ");
    appendDecimal(out_, totals.notListed, 0);
    out_.append(", \"notListedBytes\": ");
    appendUnsignedDecimal(out_, totals.notListedBytes, 0);
    out_.append("}\n  }");
    // Hands on what is left since the last full piece. There is always something, as the totals
    // were just appended.
    write_(out_);
    out_.clear();
  }

 private:
  // A threshold, not a limit: an item is never split, so a piece can be longer by up to the item
  // that crossed it.
  static constexpr std::size_t kPiece = 64 * 1024;

  // `name` and an array of one object per item, each on a line of its own.
  template <typename Item, typename Fields>
  void array(std::string_view name, const std::vector<Item>& items, Fields fields) {
    // Wraps the vector as a forEach, so that both kinds of list share one layout. The findings
    // argument is ignored, as the items are already at hand.
    array(
        name, items.size(),
        [&](const HealthFindings&, const auto& each) {
          for (const Item& item : items) each(item);
        },
        fields);
  }
  // The same for the `count` items that `forEach(findings, each)` hands out.
  template <typename ForEach, typename Fields>
  void array(std::string_view name, std::size_t count, ForEach forEach, Fields fields) {
    // The comma ends the member before this one, which is why no caller writes a trailing comma.
    out_.append(",\n    \"").append(name).append("\": [");
    bool first = true;
    forEach(findings_, [&](const auto& item) {
      out_.append(first ? "\n      {" : ",\n      {");
      first = false;
      fields(item);
      out_.push_back('}');
      // Checked only after the closing brace. With 65,000 bytes gathered nothing happens; an item
      // that brings them to 66,000 sends all 66,000 on and leaves out_ empty for the next.
      if (out_.size() >= kPiece) {
        write_(out_);
        out_.clear();
      }
    });
    // An empty list closes at once as "[]"; otherwise the bracket goes on its own line. The count
    // decides nothing but this, so it must agree with forEach on whether there are items.
    out_.append(count == 0 ? "]" : "\n    ]");
  }

  // Writes members without braces or a leading comma, so it must come first in its object; the
  // caller adds further members after it.
  void place(const RecordPlace& place) {
    out_.append("\"area\": ");
    appendDecimal(out_, place.area, 0);
    out_.append(", \"areaName\": ");
    const auto it = findings_.areaNames.find(place.area);
    // An area without an entry in the map gets an empty name, so the member is present in every
    // record.
    appendCp437AsJson(out_, it != findings_.areaNames.end() ? it->second : std::string());
    out_.append(", \"record\": ");
    appendUnsignedDecimal(out_, place.position, 0);
    out_.append(", \"name\": ");
    appendCp437AsJson(out_, place.name);
  }

  // Two steps in this order: host bytes may be in either of two encodings and are made UTF-8
  // first, then escaped for JSON.
  void host(std::string_view bytes) { appendUtf8AsJson(out_, hostTextAsUtf8(bytes)); }

  // No values give "[]"; 1 and 5 give "[1, 5]".
  void numbers(const std::vector<int>& values) {
    out_.push_back('[');
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i != 0) out_.append(", ");
      appendDecimal(out_, values[i], 0);
    }
    out_.push_back(']');
  }

  const HealthFindings& findings_;
  const Write& write_;
  std::string out_;
};

}  // namespace

// Calls `write` one or more times before it returns. Each view points into a buffer that is
// emptied right after the call, so `write` must use or copy the bytes at once.
void writeHealthJson(const HealthFindings& findings,
                     const std::function<void(std::string_view)>& write) {
  HealthJson(findings, write).build();
}

}  // namespace dorantek
