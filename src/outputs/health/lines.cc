/*
 * Words the findings as UTF-8, appended to the caller's string without a line end. Text from
 * records is converted from CP437 outright, while host bytes go through appendHostText(), which
 * first works out their encoding. The free functions share no state, so CaseOnlyBatch::format()
 * can use them on a helper thread. LineFormat puts a remembered area text and a scratch string on
 * top of them, so one LineFormat must not serve two threads at once.
 */
#include "outputs/health/lines.h"

#include <algorithm>

#include "core/cp437.h"
#include "core/datetext.h"
#include "core/textutil.h"
#include "core/utf8.h"
#include "outputs/healthreport.h"

namespace dorantek {

namespace health {

namespace {

// Host bytes, the concatenation of `a` and `b`, as UTF-8; `joined` is scratch.
void appendJoinedHostText(std::string& out, std::string_view a, std::string_view b,
                          std::string& joined) {
  // A single part needs no copy. Two parts are joined before conversion because the encoding is
  // judged on the whole: one name that is not UTF-8 makes the full path count as CP437.
  if (b.empty()) {
    appendHostText(out, a);
    return;
  }
  joined.assign(a).append(b);
  appendHostText(out, joined);
}

}  // namespace

void appendHostText(std::string& out, std::string_view bytes) {
  // Most names are printable ASCII, which stands as it is.
  const bool printable = std::all_of(bytes.begin(), bytes.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7F;
  });
  if (printable) {
    out.append(bytes);
    return;
  }
  // A lone byte 0x82, for example, is not valid UTF-8, so the whole text is read as CP437, where
  // it is "é".
  if (!isValidUtf8(bytes)) {
    appendCp437AsUtf8(out, bytes);
    return;
  }
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Control bytes are valid UTF-8 too, but are replaced by what cp437ToUnicode() gives for them.
    // Bytes from 0x80 up belong to longer sequences and must pass unchanged.
    if (byte < 0x20 || byte == 0x7F) {
      appendUtf8(out, cp437ToUnicode(byte));
    } else {
      out.push_back(c);
    }
  }
}

void appendDateTimeText(std::string& out, const DateTime& when) {
  appendIsoDate(out, when);
  out.push_back(' ');
  appendTwoDigits(out, when.hour);
  out.push_back(':');
  appendTwoDigits(out, when.minute);
}

void appendAreaText(std::string& out, int number, std::string_view name) {
  out.append("area ");
  appendDecimal(out, number, 0);
  if (!name.empty()) {
    out.append(" (");
    appendCp437AsUtf8(out, name);
    out.append(")");
  }
}

void appendRecordText(std::string& out, std::string_view areaText, std::uint32_t position,
                      std::string_view name) {
  out.append(areaText).append(", record ");
  appendUnsignedDecimal(out, position, 0);
  out.append(": ");
  appendCp437AsUtf8(out, name);
}

void appendCaseOnlyLine(std::string& out, std::string_view areaText, std::uint32_t position,
                        std::string_view name, std::string_view directory,
                        std::string_view diskName, std::string& joined) {
  out.append("  ");
  appendRecordText(out, areaText, position, name);
  out.append(" found as ");
  appendJoinedHostText(out, directory, diskName, joined);
}

const std::string& LineFormat::area(int number) {
  // Findings in area order mostly ask for the same area again. The test for an empty text matters
  // at the start: areaNumber_ is 0 then, and area 0 would otherwise match before its text was
  // made.
  if (number == areaNumber_ && !areaText_.empty()) return areaText_;
  areaNumber_ = number;
  areaText_.clear();
  const auto it = areaNames_.find(number);
  appendAreaText(areaText_, number, it != areaNames_.end() ? it->second : std::string_view());
  return areaText_;
}

void LineFormat::record(std::string& out, const RecordPlace& place) {
  appendRecordText(out, area(place.area), place.position, place.name);
}

void LineFormat::host(std::string& out, std::string_view a, std::string_view b) {
  appendJoinedHostText(out, a, b, joined_);
}

void LineFormat::lost(std::string& out, const LostFile& lost) {
  out.append("  ");
  record(out, lost.record);
  out.append(", not in ");
  // Without a host directory the line shows the DOS path instead, or "." if that is empty as well.
  if (lost.directory.empty()) {
    appendCp437AsUtf8(out, lost.dosDirectory.empty() ? "." : lost.dosDirectory);
    out.append(" (no such directory)");
  } else {
    host(out, lost.directory);
  }
  if (!lost.description.empty()) {
    out.append(" - ");
    appendCp437AsUtf8(out, lost.description);
  }
}

void LineFormat::caseOnly(std::string& out, const RecordPlace& place, std::string_view directory,
                          std::string_view diskName) {
  appendCaseOnlyLine(out, area(place.area), place.position, place.name, directory, diskName,
                     joined_);
}

}  // namespace health

std::string hostTextAsUtf8(std::string_view bytes) {
  std::string out;
  // A starting size only: text converted from CP437 can grow beyond it.
  out.reserve(bytes.size());
  health::appendHostText(out, bytes);
  return out;
}

std::string formatStampIso(DosStamp stamp) {
  std::string out;
  health::appendDateTimeText(out, unpackStamp(stamp));
  return out;
}

}  // namespace dorantek
