#include "outputs/textescape.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "core/textutil.h"

namespace dorantek {

namespace {

constexpr char32_t kReplacement = U'\uFFFD';

bool isControl(char32_t cp) { return cp < 0x20 || cp == 0x7F; }

// Appends one code point of markup text.
void appendMarkupCodePoint(std::string& out, char32_t cp) {
  switch (cp) {
    case '&':
      out.append("&amp;");
      return;
    case '<':
      out.append("&lt;");
      return;
    case '>':
      out.append("&gt;");
      return;
    case '"':
      out.append("&quot;");
      return;
    case '\'':
      out.append("&#39;");
      return;
    case '\t':
    case '\n':
    case '\r':
      out.push_back(static_cast<char>(cp));
      return;
    default:
      break;
  }
  // DEL is allowed in XML but forbidden in HTML: it shows as its glyph, as
  // everywhere else in the lists' text.
  if (cp == 0x7F) {
    cp = cp437ToUnicode(0x7F);
  } else if (isControl(cp)) {
    cp = kReplacement;
  }
  appendUtf8(out, cp);
}

void appendJsonCodePoint(std::string& out, char32_t cp) {
  switch (cp) {
    case '"':
      out.append("\\\"");
      return;
    case '\\':
      out.append("\\\\");
      return;
    case '\n':
      out.append("\\n");
      return;
    case '\r':
      out.append("\\r");
      return;
    case '\t':
      out.append("\\t");
      return;
    default:
      break;
  }
  if (cp < 0x20) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.append("\\u00");
    out.push_back(kHex[cp >> 4]);
    out.push_back(kHex[cp & 0xF]);
    return;
  }
  appendUtf8(out, cp);
}

void appendTwoDigits(std::string& out, int value) {
  if (value >= 0 && value < 10) out.push_back('0');
  appendDecimal(out, value, 0);
}

char32_t unicodeOf(unsigned char byte, ControlBytes controls) {
  if (controls == ControlBytes::kAsIs && (byte < 0x20 || byte == 0x7F)) return byte;
  return cp437ToUnicode(byte);
}

}  // namespace

void appendCp437AsMarkup(std::string& out, std::string_view cp437, ControlBytes controls) {
  static const ByteRecoding kGlyphs([](std::string& text, unsigned char byte) {
    appendMarkupCodePoint(text, unicodeOf(byte, ControlBytes::kAsGlyphs));
  });
  static const ByteRecoding kAsIs([](std::string& text, unsigned char byte) {
    appendMarkupCodePoint(text, unicodeOf(byte, ControlBytes::kAsIs));
  });
  (controls == ControlBytes::kAsIs ? kAsIs : kGlyphs).append(out, cp437);
}

void appendUtf8AsMarkup(std::string& out, std::string_view utf8) {
  static const ByteRecoding kUtf8([](std::string& text, unsigned char byte) {
    if (byte >= 0x80) {
      text.push_back(static_cast<char>(byte));  // a part of a multi-byte character
    } else {
      appendMarkupCodePoint(text, byte);
    }
  });
  kUtf8.append(out, utf8);
}

bool isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    char32_t code = lead;
    if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0x80) {
      return false;
    }
    if (length > text.size() - i) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
      return false;
    }
    i += length;
  }
  return true;
}

void appendArgumentAsMarkup(std::string& out, std::string_view text) {
  if (isValidUtf8(text)) {
    appendUtf8AsMarkup(out, text);
  } else {
    appendCp437AsMarkup(out, text);
  }
}

void appendCp437AsJson(std::string& out, std::string_view cp437, ControlBytes controls) {
  static const ByteRecoding kGlyphs([](std::string& text, unsigned char byte) {
    appendJsonCodePoint(text, unicodeOf(byte, ControlBytes::kAsGlyphs));
  });
  static const ByteRecoding kAsIs([](std::string& text, unsigned char byte) {
    appendJsonCodePoint(text, unicodeOf(byte, ControlBytes::kAsIs));
  });
  out.push_back('"');
  (controls == ControlBytes::kAsIs ? kAsIs : kGlyphs).append(out, cp437);
  out.push_back('"');
}

void appendUtf8AsJson(std::string& out, std::string_view utf8) {
  static const ByteRecoding kUtf8([](std::string& text, unsigned char byte) {
    if (byte >= 0x80) {
      text.push_back(static_cast<char>(byte));
    } else {
      appendJsonCodePoint(text, byte);
    }
  });
  out.push_back('"');
  kUtf8.append(out, utf8);
  out.push_back('"');
}

namespace {

bool isUnreserved(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

void appendPercentByte(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0xF]);
}

}  // namespace

void appendUrlPath(std::string& out, std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (isUnreserved(byte) || c == '/') {
      out.push_back(c);
    } else {
      appendPercentByte(out, byte);
    }
  }
}

void appendUrl(std::string& out, std::string_view url) {
  // The reserved characters keep their meaning in a URL given whole.
  static constexpr std::string_view kReserved = ":/?#[]@!$&'()*+,;=";
  for (std::size_t i = 0; i < url.size(); ++i) {
    const char c = url[i];
    const auto byte = static_cast<unsigned char>(c);
    const bool escape =
        c == '%' && i + 2 < url.size() && isHexDigit(url[i + 1]) && isHexDigit(url[i + 2]);
    if (isUnreserved(byte) || kReserved.find(c) != std::string_view::npos || escape) {
      out.push_back(c);
    } else {
      appendPercentByte(out, byte);
    }
  }
}

std::string_view recordFileName(const FileRecord& record) {
  const std::string_view name = record.fileName;
  const std::size_t end = name.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : name.substr(0, end + 1);
}

namespace {

// "00" to "99".
constexpr std::array<char, 200> kTwoDigits = [] {
  std::array<char, 200> digits{};
  for (std::size_t i = 0; i < 100; ++i) {
    digits[2 * i] = static_cast<char>('0' + i / 10);
    digits[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return digits;
}();

bool isTwoDigits(int value) { return value >= 0 && value < 100; }
bool isFourDigits(int value) { return value >= 1000 && value < 10000; }

char* putTwoDigits(char* at, int value) {
  std::memcpy(at, &kTwoDigits[static_cast<std::size_t>(value) * 2], 2);
  return at + 2;
}

char* putFourDigits(char* at, int value) {
  return putTwoDigits(putTwoDigits(at, value / 100), value % 100);
}

}  // namespace

// Each date of a file comes through here: the usual values are put together
// from a table of digit pairs and appended at once; any other value goes the
// long way, with the same result.
void appendIsoDate(std::string& out, const DateTime& when) {
  if (isFourDigits(when.year) && isTwoDigits(when.month) && isTwoDigits(when.day)) {
    char text[10];
    char* at = putFourDigits(text, when.year);
    *at++ = '-';
    at = putTwoDigits(at, when.month);
    *at++ = '-';
    putTwoDigits(at, when.day);
    out.append(text, sizeof text);
    return;
  }
  appendDecimal(out, when.year, 4);
  out.push_back('-');
  appendTwoDigits(out, when.month);
  out.push_back('-');
  appendTwoDigits(out, when.day);
}

void appendIsoTime(std::string& out, const DateTime& when) {
  if (isTwoDigits(when.hour) && isTwoDigits(when.minute) && isTwoDigits(when.second)) {
    char text[8];
    char* at = putTwoDigits(text, when.hour);
    *at++ = ':';
    at = putTwoDigits(at, when.minute);
    *at++ = ':';
    putTwoDigits(at, when.second);
    out.append(text, sizeof text);
    return;
  }
  appendTwoDigits(out, when.hour);
  out.push_back(':');
  appendTwoDigits(out, when.minute);
  out.push_back(':');
  appendTwoDigits(out, when.second);
}

void appendListDate(std::string& out, const DateTime& when) {
  if (isFourDigits(when.year) && isTwoDigits(when.month) && isTwoDigits(when.day)) {
    char text[10];
    char* at = putTwoDigits(text, when.month);
    *at++ = '-';
    at = putTwoDigits(at, when.day);
    *at++ = '-';
    putFourDigits(at, when.year);
    out.append(text, sizeof text);
    return;
  }
  appendTwoDigits(out, when.month);
  out.push_back('-');
  appendTwoDigits(out, when.day);
  out.push_back('-');
  appendDecimal(out, when.year, 2);
}

}  // namespace dorantek
