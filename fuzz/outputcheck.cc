#include "outputcheck.h"

#include <expat.h>
#include <zlib.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/cp437.h"
#include "platform/dospath.h"
#include "publish/publication.h"
#include "publish/record.h"

namespace fuzzing {

namespace {

// Does not return, so code after a failed check can rely on it having passed, such as reading an
// optional without testing it again.
[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "fault: %s\n", what);
  std::abort();
}

// A total that has reached this value has stopped counting, so healthReport compares no kilobytes
// when it meets one.
constexpr std::uint64_t kSaturated = UINT64_MAX;

// The number at the start of `text` (after blanks), which it consumes.
std::optional<std::uint64_t> takeNumber(std::string_view& text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for 64 bits is refused as well: 18446744073709551615 is read, one more
  // gives nullopt. The blanks skipped before a failure stay consumed.
  if (error != std::errc() || end == text.data()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

// Reads `size` bytes, at most 4, lowest first: 34 12 gives 0x12, then 0x1234. It checks no bounds,
// so callers must first make sure that the bytes are there.
std::uint32_t little(std::string_view bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

std::string inflated(std::string_view deflated, std::size_t size) {
  std::string out(size, '\0');
  z_stream stream{};
  // Negative window bits select raw deflate data, which is what a zip member holds: no zlib header
  // and no checksum after it.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) fault("zlib would not start");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  stream.avail_in = static_cast<uInt>(deflated.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&stream, Z_FINISH);
  // The stream must end, fill the buffer exactly and use up its input, so a wrong size or stray
  // bytes after the stream fail too.
  const bool whole = result == Z_STREAM_END && stream.avail_out == 0 && stream.avail_in == 0;
  inflateEnd(&stream);
  if (!whole) fault("a zip member that does not inflate to its size");
  return out;
}

}  // namespace

bool isTemporaryName(std::string_view name) {
  return dorantek::isTemporaryName(name) || name == dorantek::kTemporariesRecord;
}

OutputCheck::OutputCheck(std::string_view summary) {
  // The last match counts, because the same words may stand earlier in the list's text.
  const std::size_t at = summary.rfind("\r\n Totals:");
  if (at == std::string_view::npos) fault("a summary without its totals");
  std::string_view row = summary.substr(at + 10);
  const auto files = takeNumber(row);
  const auto kilobytes = takeNumber(row);
  if (!files || !kilobytes || !row.starts_with("k\r\n")) fault("a summary's totals unreadable");
  files_ = *files;
  kilobytes_ = *kilobytes;
}

void OutputCheck::utf8List(std::string_view cp437, std::string_view utf8) const {
  std::string back;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The top bits of the lead byte give the length. Continuation bytes and leads of four-byte
    // forms get 0 and are refused.
    const std::size_t length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : 0;
    if (length == 0 || i + length > utf8.size()) fault("a UTF-8 list that is not UTF-8");
    char32_t point = length == 1 ? lead : length == 2 ? lead & 0x1F : lead & 0x0F;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      if (next >> 6 != 2) fault("a UTF-8 list that is not UTF-8");
      // Each continuation byte adds six bits: E2 96 88 goes from 0x2 to 0x96 to 0x2588.
      point = point << 6 | (next & 0x3F);
    }
    // C1 81 would decode to 0x41, which one byte can hold, so the two-byte form is refused.
    if ((length == 2 && point < 0x80) || (length == 3 && point < 0x800)) {
      fault("a UTF-8 list with an overlong form");
    }
    const auto byte = dorantek::unicodeToCp437(point);
    if (!byte) fault("a UTF-8 list with a character that CP437 has not");
    back.push_back(static_cast<char>(*byte));
    i += length;
  }
  if (back != cp437) fault("a UTF-8 list that is not its list");
}

void OutputCheck::zipArchive(std::string_view zip,
                             const std::map<std::string, std::string>& lists) const {
  // The central directory, from the end record (no comment is written).
  if (zip.size() < 22 || little(zip, zip.size() - 22, 4) != 0x06054b50) {
    fault("a zip archive without its end record");
  }
  const std::size_t end = zip.size() - 22;
  const std::uint32_t count = little(zip, end + 10, 2);
  std::size_t at = little(zip, end + 16, 4);
  if (count == 0) fault("an empty zip archive");
  for (std::uint32_t n = 0; n < count; ++n) {
    if (at + 46 > end || little(zip, at, 4) != 0x02014b50) fault("a zip directory entry broken");
    const std::uint32_t method = little(zip, at + 10, 2);
    const std::uint32_t crc = little(zip, at + 16, 4);
    const std::uint32_t packed = little(zip, at + 20, 4);
    const std::uint32_t size = little(zip, at + 24, 4);
    const std::uint32_t nameLength = little(zip, at + 28, 2);
    // The name, extra field and comment follow the 46 fixed bytes, and the next entry follows
    // them.
    const std::size_t next =
        at + 46 + nameLength + little(zip, at + 30, 2) + little(zip, at + 32, 2);
    const std::size_t local = little(zip, at + 42, 4);
    if (next > end) fault("a zip directory entry broken");
    const std::string name(zip.substr(at + 46, nameLength));
    if (local + 30 > zip.size() || little(zip, local, 4) != 0x04034b50) {
      fault("a zip member without its local header");
    }
    // The local header has name and extra lengths of its own, which may differ from the
    // directory's, so the data is located by these.
    const std::size_t data = local + 30 + little(zip, local + 26, 2) + little(zip, local + 28, 2);
    if (data + packed > zip.size()) fault("a zip member past the archive's end");
    const std::string_view bytes = zip.substr(data, packed);
    std::string member;
    if (method == 0) {
      member = std::string(bytes);
    } else if (method == 8) {
      member = inflated(bytes, size);
    } else {
      fault("a zip member of an unknown method");
    }
    if (member.size() != size) fault("a zip member of another size than its entry says");
    if (crc32(0, reinterpret_cast<const Bytef*>(member.data()), static_cast<uInt>(member.size())) !=
        crc) {
      fault("a zip member whose CRC is wrong");
    }
    // The keys of `lists` must already be folded, or a matching member would not be found.
    const auto list = lists.find(dorantek::foldCase(name));
    if (list == lists.end()) fault("a zip member that is no list of its archive");
    if (list->second != member) fault("a zip member that is not its list byte for byte");
    at = next;
  }
}

void OutputCheck::jsonCatalogue(std::string_view json, bool health) const {
  // With exceptions off, bad JSON comes back as a discarded value. A missing key still throws from
  // at() below.
  const nlohmann::json catalogue = nlohmann::json::parse(json, nullptr, false);
  if (catalogue.is_discarded()) fault("a JSON catalogue that does not parse");
  const auto number = [](const nlohmann::json& value) -> std::uint64_t {
    // 12 passes; -12 and 12.0 do not.
    if (!value.is_number_unsigned()) fault("a JSON total that is no unsigned number");
    return value.get<std::uint64_t>();
  };
  const nlohmann::json& totals = catalogue.at("totals");
  if (number(totals.at("files")) != files_ || number(totals.at("kilobytes")) != kilobytes_) {
    fault("the JSON catalogue's totals are not the summary's");
  }
  if (health && number(catalogue.at("health").at("totals").at("filesFound")) != files_) {
    fault("the JSON health member's files found are not the summary's");
  }
}

void OutputCheck::atomFeed(std::string_view xml) const {
  XML_Parser parser = XML_ParserCreate("UTF-8");
  const bool parsed =
      XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
  // The error must be read before the parser that holds it is freed.
  if (!parsed) {
    std::fprintf(stderr, "expat: %s at line %lu\n", XML_ErrorString(XML_GetErrorCode(parser)),
                 static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)));
  }
  XML_ParserFree(parser);
  if (!parsed) fault("an Atom feed that is not well-formed XML");
}

void OutputCheck::healthReport(std::string_view report) const {
  const std::size_t at = report.find("\n  files found: ");
  if (at == std::string_view::npos) fault("a report without its files found");
  std::string_view row = report.substr(at + 16);
  const auto files = takeNumber(row);
  if (!files || !row.starts_with(", ")) fault("a report's files found unreadable");
  row.remove_prefix(2);
  const auto bytes = takeNumber(row);
  if (!bytes || !row.starts_with(" bytes")) fault("a report's bytes found unreadable");
  if (*files != files_) fault("the report's files found are not the summary's");
  // Each file counts its whole kilobytes, and one when it is smaller.
  if (*bytes == kSaturated || kilobytes_ == kSaturated) return;
  const std::uint64_t whole = *bytes / 1024;
  // Rounding moves each file by less than one kilobyte down or at most one up. Files of 100, 1500
  // and 3400 bytes count 1 + 1 + 3 = 5, and their 5000 bytes make `whole` 4, so 2 to 7 is
  // accepted. The lower bound is written as a sum because a subtraction could wrap below zero.
  if (files_ == 0 ? (*bytes != 0 || kilobytes_ != 0)
                  : (kilobytes_ > whole + files_ || kilobytes_ + files_ < whole + 1)) {
    fault("the report's bytes found do not agree with the summary's kilobytes");
  }
}

}  // namespace fuzzing
