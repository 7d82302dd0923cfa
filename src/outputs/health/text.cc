/*
 * Lays out the findings of a run as the text report, its sections in a fixed order. Each section
 * appends lines to one shared buffer, which goes to the caller's write function whenever a
 * finished line brings it to the piece size. Lines already made during the run skip that buffer,
 * so whatever stands in it is handed on first; otherwise they would land ahead of their own title.
 * The same rule covers further sections and the direct copy onto a file.
 */
#include "outputs/healthreport.h"

#include <algorithm>
#include <vector>

#include "core/cp437.h"
#include "core/textutil.h"
#include "outputs/health/lines.h"

namespace dorantek {

namespace {

using health::LineFormat;

// Writes the report in pieces of about 64 KiB, so that a report of many lines
// never stands in memory whole.
class ReportText {
 public:
  using Write = std::function<void(std::string_view)>;
  // Only references and views are kept, so the findings, the write function, the file and the
  // further sections must outlive build().
  ReportText(const HealthFindings& findings, std::string_view lineEnd, const Write& write,
             const ReportFile* file, const std::vector<std::unique_ptr<ReportSection>>& further)
      : findings_(findings), lineEnd_(lineEnd), write_(write), file_(file), further_(further) {}

  void build() {
    out_.append("dorantek health report, ");
    health::appendDateTimeText(out_, findings_.compiled);
    out_.append(lineEnd_);
    lostSection();
    unlistedSection();
    caseSection();
    sameFileSection();
    leftOutSection();
    for (const std::unique_ptr<ReportSection>& section : further_) {
      // Sent through copied() because a section writes straight to the caller, past the buffer.
      copied([&](const auto& write) { section->writeSection(lineEnd_, write); });
    }
    totalsSection();
    write_(out_);
    out_.clear();
  }

 private:
  // A threshold, not a limit: end() looks at it only after a whole line, so a piece may run over
  // by a line's length, and copied() hands on shorter ones.
  static constexpr std::size_t kPiece = 64 * 1024;
  void title(std::string_view name, std::size_t count) {
    out_.append(lineEnd_).append(name).append(": ");
    appendDecimal(out_, static_cast<std::int64_t>(count), 0);
    out_.append(lineEnd_);
  }
  // A finding's line: begin, append its text to out_, end.
  void begin() { out_.append("  "); }
  void end() {
    out_.append(lineEnd_);
    if (out_.size() >= kPiece) {
      write_(out_);
      out_.clear();
    }
  }
  void line(std::string_view text) {
    begin();
    out_.append(text);
    end();
  }
  void host(std::string_view a, std::string_view b = {}) { format_.host(out_, a, b); }
  const std::string& area(int number) { return format_.area(number); }
  std::string areas(const std::vector<int>& numbers) {
    std::string out = numbers.size() == 1 ? "area " : "areas ";
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      if (i > 0) out.append(", ");
      // Drops the leading "area " (5 characters), since the list has its own: areas 3 and 7 give
      // "areas 3 (Games), 7 (Tools)". The text is appended at once because the next area() call
      // replaces it.
      out.append(std::string_view(area(numbers[i])).substr(5));
    }
    return out;
  }
  void record(const RecordPlace& place) { format_.record(out_, place); }
  // Lines made during the run, handed on after what stands in out_.
  void copied(const std::function<void(const std::function<void(std::string_view)>&)>& copy) {
    if (!out_.empty()) write_(out_);
    out_.clear();
    copy(write_);
  }
  // The case-only lines made during the run, from byte `from` to byte `to`:
  // copied onto the file by the host when they stand as they go there.
  void caseOnlyLines(const SpilledFindings& spilled, std::uint64_t from, std::uint64_t to) {
    // The kept lines end in "\n", so their bytes can be copied as they are only if the report uses
    // that line end too and there is a file to copy onto. Otherwise they go through write with
    // their ends replaced.
    if (file_ == nullptr || lineEnd_ != "\n") {
      copied([&](const auto& write) { spilled.writeCaseOnlyLines(from, to, lineEnd_, write); });
      return;
    }
    // The copy goes onto the end of the file, so the buffered text must have reached it by then.
    if (!out_.empty()) write_(out_);
    out_.clear();
    if (const int error = spilled.copyCaseOnlyLines(from, to, file_->file); error != kNoError) {
      file_->failed(error);
    }
  }

  void lostSection() {
    // Counts the spilled files together with those in the list, as both are written below.
    title("Lost files", lostCount(findings_));
    if (findings_.spilled) {
      copied([&](const auto& write) { findings_.spilled->writeLostLines(lineEnd_, write); });
    }
    for (const LostFile& lost : findings_.lost) {
      format_.lost(out_, lost);
      end();
    }
  }

  void unlistedSection() {
    title("Files not listed", findings_.unlisted.size());
    for (const UnlistedFile& file : findings_.unlisted) {
      begin();
      out_.append(areas(file.areas)).append(": ");
      // The directory ends in a separator, so the two parts join into a path as they stand.
      host(file.directory, file.name);
      if (file.kind == UnlistedKind::kRunsOwn) {
        // Its size is the run's to change: none is given.
        out_.append(", written by this run");
      } else {
        out_.append(", ");
        appendUnsignedDecimal(out_, file.size, 0);
        out_.append(" bytes, ").append(formatStampIso(file.stamp));
        if (file.kind == UnlistedKind::kUnnamable) {
          out_.append(", a name in UTF-8 with a character that CP437 lacks");
        }
      }
      end();
    }
  }

  void caseVariantsLine(const CaseVariants& variants) {
    begin();
    out_.append(areas(variants.areas)).append(": ");
    host(variants.directory);
    out_.append(" holds ");
    for (std::size_t i = 0; i < variants.names.size(); ++i) {
      if (i > 0) out_.append(", ");
      host(variants.names[i]);
    }
    out_.append(", names that differ only in case");
    end();
  }

  void caseSection() {
    // Records and the directories' name groups together, by area; a directory's
    // groups follow the records of its first area.
    const std::vector<CaseVariants>& variants = findings_.caseVariants;
    // A group without areas counts as area 0 and so comes before the groups of higher areas.
    const auto firstArea = [](const CaseVariants& group) {
      return group.areas.empty() ? 0 : group.areas.front();
    };
    std::vector<std::size_t> order(variants.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts indexes because the findings are const; being stable, it keeps groups with the same
    // first area in their given order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return firstArea(variants[a]) < firstArea(variants[b]);
    });
    // Each group counts as one, as it takes one line.
    title("Case-only matches", caseOnlyCount(findings_) + variants.size());
    std::size_t next = 0;
    if (findings_.spilled) {
      // The lines made during the run, a directory's groups after the lines of
      // its first area.
      const SpilledFindings& spilled = *findings_.spilled;
      const auto areaStarts = spilled.caseOnlyAreas();
      // The kept text is written up to this byte. With areas 2, 5 and 9 starting at bytes 0, 300
      // and 700 of 1000, and groups of first areas 2 and 6, the order is bytes 0 to 300, the group
      // of 2, bytes 300 to 700, the group of 6, then 700 to 1000.
      std::uint64_t at = 0;
      for (std::size_t i = 0; i < areaStarts.size(); ++i) {
        std::size_t through = next;
        while (through < order.size() &&
               firstArea(variants[order[through]]) < areaStarts[i].first) {
          ++through;
        }
        // No group belongs before this area, so its lines join the next stretch and are copied
        // with it in one go.
        if (through == next) continue;
        const std::uint64_t to = areaStarts[i].second;
        caseOnlyLines(spilled, at, to);
        at = to;
        while (next < through) caseVariantsLine(variants[order[next++]]);
      }
      const std::uint64_t to = spilled.caseOnlyLinesSize();
      caseOnlyLines(spilled, at, to);
    }
    // `next` carries on from above: groups not yet placed are merged here by the same rule, and
    // those still left follow the last match.
    for (const CaseOnlyMatch& match : findings_.caseOnly) {
      while (next < order.size() && firstArea(variants[order[next]]) < match.record.area) {
        caseVariantsLine(variants[order[next++]]);
      }
      format_.caseOnly(out_, match.record, match.directory, match.diskName);
      end();
    }
    while (next < order.size()) caseVariantsLine(variants[order[next++]]);
  }

  void sameFileSection() {
    // Must come before the list's size is read, since a helper thread may still be filling it. An
    // exception from that work is raised here, after the earlier sections were built.
    waitForSameFiles(findings_);
    title("Files listed more than once", findings_.sameFiles.size());
    for (const SameFile& same : findings_.sameFiles) {
      begin();
      for (std::size_t i = 0; i < same.records.size(); ++i) {
        if (i > 0) out_.append("; ");
        record(same.records[i].record);
        out_.append(" in ");
        host(same.records[i].directory);
      }
      end();
    }
  }

  void leftOutSection() {
    title("Areas left out", findings_.leftOut.size());
    for (const LeftOutArea& left : findings_.leftOut) {
      std::string text = area(left.area) + ": ";
      switch (left.reason) {
        case LeftOutReason::kAboveLevel:
          text.append("security level ")
              .append(formatDecimal(left.level, 0))
              .append(", above ")
              .append(formatDecimal(findings_.configuredLevel, 0));
          break;
        case LeftOutReason::kWithheld:
          // The withhold text and the stored path are CP437 bytes, while the report is UTF-8.
          text.append("withheld: ").append(cp437ToUtf8(left.withholdText));
          break;
        case LeftOutReason::kShortName:
          text.append("name under two characters");
          break;
        case LeftOutReason::kUnnamed:
          text.append("name field without an end, so no name");
          break;
        case LeftOutReason::kNoDirectory:
          text.append("listed, but its directory ")
              .append(cp437ToUtf8(left.dosPath))
              .append(" does not exist");
          break;
      }
      line(text);
    }
  }

  // Takes the figures as the run counted them, not from the lists. The heading carries no count,
  // so title() does not serve here.
  void totalsSection() {
    const HealthTotals& totals = findings_.totals;
    out_.append(lineEnd_).append("Totals").append(lineEnd_);
    line("areas listed: " + formatDecimal(totals.areasListed, 0));
    line("records: " + formatDecimal(totals.records, 0));
    line("files found: " + formatDecimal(totals.filesFound, 0) + ", " +
         formatUnsignedDecimal(totals.bytesFound, 0) + " bytes");
    line("lost: " + formatDecimal(totals.lost, 0));
    line("not listed: " + formatDecimal(totals.notListed, 0) + ", " +
         formatUnsignedDecimal(totals.notListedBytes, 0) + " bytes");
  }

  const HealthFindings& findings_;
  std::string_view lineEnd_;
  const Write& write_;
  // When null, all text goes through write_.
  const ReportFile* file_;
  const std::vector<std::unique_ptr<ReportSection>>& further_;
  std::string out_;
  // Must stay declared after findings_: members are initialised in order of declaration, and this
  // one reads it.
  LineFormat format_{findings_.areaNames};
};

}  // namespace

void writeHealthReport(const HealthFindings& findings, std::string_view lineEnd,
                       const std::function<void(std::string_view)>& write, const ReportFile* file,
                       const std::vector<std::unique_ptr<ReportSection>>& further) {
  ReportText(findings, lineEnd, write, file, further).build();
}

// Gathers the pieces into one string, so here the whole report does stand in memory. It passes no
// file and no further sections.
std::string formatHealthReport(const HealthFindings& findings, std::string_view lineEnd) {
  std::string text;
  writeHealthReport(findings, lineEnd, [&](std::string_view piece) { text.append(piece); });
  return text;
}

}  // namespace dorantek
