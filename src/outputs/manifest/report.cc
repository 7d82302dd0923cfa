/*
 * Turns what a ledger found into report text: three titled lists with their counts, one line per
 * file. Each list pulls its records from the ledger through a callback, and the small lambdas
 * append to one shared buffer. That buffer goes to the caller's writer whenever a finished file
 * line fills it, and what is left goes out at the end. The ledger must have its final counts and
 * lists before writing starts.
 */
#include "outputs/manifest/report.h"

#include <string>

#include "core/cp437.h"
#include "core/textutil.h"
#include "outputs/health/lines.h"

namespace dorantek {

namespace {

class ManifestSection final : public ReportSection {
 public:
  // Keeps a reference, so the ledger must outlive the section.
  explicit ManifestSection(const ManifestLedger& ledger) : ledger_(ledger) {}

  void writeSection(std::string_view lineEnd,
                    const std::function<void(std::string_view)>& write) const override {
    std::string out;
    const auto title = [&](std::string_view name, std::uint64_t count) {
      // The leading line end leaves a blank line after the last file of the list before.
      out.append(lineEnd).append(name).append(": ");
      appendUnsignedDecimal(out, count, 0);
      out.append(lineEnd);
    };
    // A line of a finding, handed on in pieces of about 64 KiB.
    const auto end = [&] {
      out.append(lineEnd);
      // Tested after whole lines, so a piece can run past 64 KiB but never splits a file's line.
      if (out.size() >= 64 * 1024) {
        write(out);
        out.clear();
      }
    };
    const auto area = [&](int number) {
      health::appendAreaText(out, number, ledger_.areaName(number));
    };
    const auto sizeAndDate = [&](std::uint64_t size, DosStamp stamp) {
      appendUnsignedDecimal(out, size, 0);
      out.append(" bytes, ").append(formatStampIso(stamp));
    };

    title("Arrived", ledger_.arrivedCount());
    ledger_.forEachArrived([&](const ArrivedFile& file) {
      out.append("  ");
      std::string areaText;
      health::appendAreaText(areaText, file.file.area, ledger_.areaName(file.file.area));
      health::appendRecordText(out, areaText, file.position, file.file.name);
      out.append(", ");
      sizeAndDate(file.file.size, file.file.stamp);
      if (file.updated) {
        out.append(", updated (was ");
        sizeAndDate(file.previousSize, file.previousStamp);
        out.append(")");
      }
      end();
    });

    title("Gone", ledger_.goneCount());
    ledger_.forEachGone([&](const ManifestFile& file) {
      out.append("  ");
      area(file.area);
      out.append(": ");
      appendCp437AsUtf8(out, file.name);
      // Size and stamp mean nothing for a record never found, so they are left out rather than
      // shown as zeros.
      if (!file.found) {
        out.append(", never found");
      } else {
        out.append(", ");
        sizeAndDate(file.size, file.stamp);
        if (file.firstFound) {
          out.append(", first found ");
          health::appendDateTimeText(out, unpackStamp(file.firstFound->stamp));
        }
      }
      end();
    });

    title("Moved", ledger_.movedCount());
    ledger_.forEachMoved([&](const MovedFile& file) {
      out.append("  ");
      area(file.from.area);
      out.append(": ");
      appendCp437AsUtf8(out, file.from.name);
      out.append(" -> ");
      area(file.to.area);
      out.append(": ");
      appendCp437AsUtf8(out, file.to.name);
      out.append(", ");
      // The size and date are those at the new place.
      sizeAndDate(file.to.size, file.to.stamp);
      end();
    });
    write(out);
  }

 private:
  const ManifestLedger& ledger_;
};

}  // namespace

std::unique_ptr<ReportSection> manifestReportSection(const ManifestLedger& ledger) {
  return std::make_unique<ManifestSection>(ledger);
}

}  // namespace dorantek
