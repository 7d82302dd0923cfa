/*
 * Writes JSON as the calls of a run arrive, building each piece in text_ and writing it at once.
 * Since nothing written is revisited, a comma goes in front of an item, and firstArea_ and
 * firstEntry_ tell when to leave it out. entryOpen_ marks a file whose description array still
 * lacks its closing brackets; closeEntry supplies them before the next entry or the area's end.
 * The calls must nest, runBegins around areas and areas around entries, or the brackets will not
 * match.
 */
#include "outputs/jsoncatalogue.h"

#include <algorithm>
#include <utility>

#include "core/datetext.h"
#include "core/textutil.h"
#include "core/version.h"
#include "outputs/textescape.h"

namespace dorantek {

namespace {

// The header and footer lines the catalogue carries; a longer text is cut
// there, while the lists and the page have it whole.
constexpr std::size_t kCarriedTextLines = 4096;

void appendTextLines(std::string& out, const std::vector<std::string>& lines) {
  out.push_back('[');
  // Of 5000 lines the first 4096 are written, with nothing in the document to mark the cut.
  const std::size_t carried = std::min(lines.size(), kCarriedTextLines);
  for (std::size_t i = 0; i < carried; ++i) {
    if (i != 0) out.push_back(',');
    out.append("\n    ");
    // The sysop's own text keeps its control bytes, as in the UTF-8 lists.
    appendCp437AsJson(out, lines[i], ControlBytes::kAsIs);
  }
  // No lines give "[]" on one line; otherwise the bracket stands on a line of its own.
  out.append(lines.empty() ? "]" : "\n  ]");
}

void appendDateTime(std::string& out, const DateTime& when) {
  out.push_back('"');
  appendIsoDateTime(out, when);
  out.push_back('"');
}

}  // namespace

JsonCatalogue::JsonCatalogue(Publication& publication, PlannedId file)
    : publication_(publication), file_(file) {}

JsonCatalogue::~JsonCatalogue() = default;

void JsonCatalogue::runBegins(const RunStart& start) {
  out_ = &publication_.open(file_);
  const ListConfig& config = *start.config;
  text_.assign("{\n  \"generator\": \"dorantek ").append(kClassicVersion);
  text_.append("\",\n  \"compiled\": ");
  appendDateTime(text_, start.today);
  text_.append(",\n  \"newFiles\": ");
  if (config.newFilesOn) {
    text_.append("{\"days\": ");
    appendDecimal(text_, config.newDays, 0);
    text_.append(", \"referenceTime\": ");
    appendDateTime(text_, unpackStamp(start.referenceStamp));
    text_.append("}");
  } else {
    // The member is written even when the window is off, as null, so a reader can count on finding
    // it.
    text_.append("null");
  }
  text_.append(",\n  \"header\": ");
  appendTextLines(text_, start.headerLines);
  text_.append(",\n  \"areas\": [");
  out_->write(text_);
}

void JsonCatalogue::areaBegins(const AreaInfo& area) {
  text_.assign(firstArea_ ? "\n    {\"number\": " : ",\n    {\"number\": ");
  firstArea_ = false;
  // Each area has its own entries array, so the comma rule starts afresh here.
  firstEntry_ = true;
  appendDecimal(text_, area.number, 0);
  text_.append(", \"name\": ");
  appendCp437AsJson(text_, area.record.areaName);
  text_.append(", \"path\": ");
  appendCp437AsJson(text_, area.record.areaPath);
  text_.append(", \"securityLevel\": ");
  appendDecimal(text_, area.record.securityLevel, 0);
  text_.append(",\n     \"entries\": [");
  out_->write(text_);
}

// Ends the description array and the file's object. It does nothing when no file is open, so
// callers need not check first.
void JsonCatalogue::closeEntry() {
  if (!entryOpen_) return;
  out_->write("]}");
  entryOpen_ = false;
}

void JsonCatalogue::entry(const Entry& entry) {
  const FileRecord& record = entry.record;
  prefetchText(record.description);
  text_.clear();
  // A file described as "A" with a continuation "B" is written as ["A" and then ,"B"; the brackets
  // stay open for more. This must return before closeEntry, which would end the file too early.
  if (entry.kind == EntryKind::kContinuation && entryOpen_) {
    text_.push_back(',');
    appendCp437AsJson(text_, record.description);
    out_->write(text_);
    return;
  }
  // This writes straight to out_, while the new entry waits in text_ until the end of the method,
  // so the brackets come first.
  closeEntry();
  text_.append(firstEntry_ ? "\n      " : ",\n      ");
  firstEntry_ = false;
  switch (entry.kind) {
    case EntryKind::kBlank:
      text_.append("{\"kind\": \"blank\"}");
      break;
    case EntryKind::kComment:
    case EntryKind::kContinuation:  // with no file above it: a comment
      text_.append("{\"kind\": \"comment\", \"text\": ");
      appendCp437AsJson(text_, record.description);
      text_.push_back('}');
      break;
    // A lost file has the same members as a found one, with null for what only the disk could
    // tell. It stays open too, as continuations may follow.
    case EntryKind::kLost:
      text_.append("{\"kind\": \"file\", \"name\": ");
      appendCp437AsJson(text_, recordFileName(record));
      text_.append(
          ", \"nameOnDisk\": null, \"size\": null, \"kilobytes\": null, \"date\": null, "
          "\"time\": null, \"new\": false, \"lost\": true, \"description\": [");
      appendCp437AsJson(text_, record.description);
      entryOpen_ = true;
      break;
    // Only this case reads entry.found, which must be set for a file.
    case EntryKind::kFile: {
      const DateTime date = unpackStamp(entry.found->stamp);
      text_.append("{\"kind\": \"file\", \"name\": ");
      appendCp437AsJson(text_, recordFileName(record));
      text_.append(", \"nameOnDisk\": ");
      appendCp437AsJson(text_, entry.found->name);
      text_.append(", \"size\": ");
      appendDecimal(text_, static_cast<std::int64_t>(entry.found->size), 0);
      text_.append(", \"kilobytes\": ");
      appendUnsignedDecimal(text_, entry.kb, 0);
      text_.append(", \"date\": \"");
      appendIsoDate(text_, date);
      text_.append("\", \"time\": \"");
      appendIsoTime(text_, date);
      // The leading quote ends the time string begun above.
      text_.append(entry.isNew ? "\", \"new\": true" : "\", \"new\": false");
      text_.append(", \"lost\": false, \"description\": [");
      appendCp437AsJson(text_, record.description);
      entryOpen_ = true;
      break;
    }
  }
  out_->write(text_);
}

void JsonCatalogue::areaEnds(const AreaInfo& /*area*/, const AreaTally& tally) {
  closeEntry();
  // An area without entries still has its bracket on the same line and becomes "entries": [].
  // After closeEntry, firstEntry_ still tells whether there were any.
  text_.assign(firstEntry_ ? "],\n     \"fileCount\": " : "\n     ],\n     \"fileCount\": ");
  appendUnsignedDecimal(text_, tally.fileCount, 0);
  text_.append(", \"kilobytes\": ");
  appendUnsignedDecimal(text_, tally.kbTotal, 0);
  text_.append(", \"newCount\": ");
  appendUnsignedDecimal(text_, tally.newCount, 0);
  text_.append(", \"newKilobytes\": ");
  appendUnsignedDecimal(text_, tally.newKbTotal, 0);
  text_.push_back('}');
  out_->write(text_);
}

void JsonCatalogue::runEnds(const RunEnd& end) {
  text_.assign(firstArea_ ? "],\n  \"totals\": {\"files\": "
                          : "\n  ],\n  \"totals\": {\"files\": ");
  appendUnsignedDecimal(text_, end.totals.totalFiles, 0);
  text_.append(", \"kilobytes\": ");
  appendUnsignedDecimal(text_, end.totals.totalKB, 0);
  text_.append("},\n  \"footer\": ");
  appendTextLines(text_, end.footerLines);
  out_->write(text_);
  // Each section brings its own leading comma, which is right even for the first because the
  // footer member stands before it.
  for (const std::unique_ptr<CatalogueSection>& section : sections_) {
    text_.assign(",\n  ");
    appendUtf8AsJson(text_, section->memberName());
    text_.append(": ");
    out_->write(text_);
    // The section's pieces go directly to out_, so its name and colon must have been written
    // before this call.
    section->writeValue([this](std::string_view piece) { out_->write(piece); });
  }
  out_->write("\n}\n");
  out_->close();
}

}  // namespace dorantek
