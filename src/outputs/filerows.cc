/*
 * Builds the table rows as markup appended to the caller's string, one entry at a time. A file or
 * lost row is left open inside its description cell so that the continuations after it can add
 * lines there, and open_ carries that state from call to call. Any other entry ends the open row
 * first. After the last entry the caller has to call close, or the final row stays without its end
 * tags.
 */
#include "outputs/filerows.h"

#include "core/datetext.h"
#include "core/textutil.h"
#include "outputs/textescape.h"

namespace dorantek {

void appendFileAnchor(std::string& out, std::uint32_t position) {
  out.push_back('f');
  appendUnsignedDecimal(out, position, 0);
}

void appendFileRowStart(std::string& out, const FileCells& cells) {
  out.append(cells.isNew ? "<tr class=\"file new\"" : "<tr class=\"file\"");
  // Goes in without escaping, so the id must hold nothing special to markup, as "f12" does.
  if (!cells.id.empty()) out.append(" id=\"").append(cells.id).append("\"");
  out.append("><td class=\"name\">");
  if (!cells.href.empty()) out.append("<a href=\"").append(cells.href).append("\">");
  appendCp437AsMarkup(out, cells.name);
  if (!cells.href.empty()) out.append("</a>");
  out.append("</td><td class=\"num\">");
  appendUnsignedDecimal(out, cells.kb, 0);
  out.append("k</td><td class=\"date\"><time datetime=\"");
  appendIsoDate(out, cells.date);
  out.append("\">");
  appendListDate(out, cells.date);
  out.append("</time>");
  if (cells.isNew) out.append(" <span class=\"mark\" title=\"new\">*</span>");
  out.append("</td><td class=\"desc\">");
}

void FileRows::close(std::string& out) {
  if (!open_) return;
  out.append("</td></tr>\n");
  open_ = false;
}

void FileRows::append(std::string& out, const Entry& entry, std::string_view href) {
  const FileRecord& record = entry.record;
  if (entry.kind == EntryKind::kContinuation && open_) {
    out.append("<br>");
    appendCp437AsMarkup(out, record.description);
    return;
  }
  close(out);
  id_.clear();
  if (anchors_) appendFileAnchor(id_, entry.position);
  switch (entry.kind) {
    case EntryKind::kBlank:
      out.append("<tr class=\"blank\"><td colspan=\"4\"></td></tr>\n");
      break;
    case EntryKind::kComment:
    case EntryKind::kContinuation:  // with no file above it: shown as a comment
      out.append("<tr class=\"comment\"><td colspan=\"4\">");
      appendCp437AsMarkup(out, record.description);
      out.append("</td></tr>\n");
      break;
    case EntryKind::kLost:
      out.append("<tr class=\"file lost\"");
      if (!id_.empty()) out.append(" id=\"").append(id_).append("\"");
      out.append("><td class=\"name\">");
      appendCp437AsMarkup(out, recordFileName(record));
      // Spans the size and date columns, so the row still fills four.
      out.append("</td><td colspan=\"2\" class=\"lost\">(Lost in Space)</td><td class=\"desc\">");
      appendCp437AsMarkup(out, record.description);
      open_ = true;
      break;
    case EntryKind::kFile: {
      FileCells cells;
      cells.name = recordFileName(record);
      cells.kb = entry.kb;
      // A kFile entry must have found set; the lost row above never reads it.
      cells.date = unpackStamp(entry.found->stamp);
      cells.isNew = entry.isNew;
      // A view of id_, which must stay unchanged until appendFileRowStart has written it.
      cells.id = id_;
      cells.href = href;
      appendFileRowStart(out, cells);
      appendCp437AsMarkup(out, record.description);
      open_ = true;
      break;
    }
  }
}

}  // namespace dorantek
