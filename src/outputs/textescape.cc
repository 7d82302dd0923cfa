/*
 * Turns text in CP437 or UTF-8 into markup text, JSON strings and URLs, and checks which URLs
 * count as absolute web addresses. The markup and JSON functions hand each byte to a per-format
 * code point function through a ByteRecoding table object, built once for each mode. CP437 bytes
 * are mapped to Unicode first, while UTF-8 bytes of 0x80 and up pass through unchanged. All the
 * append functions add to `out` and leave what it already holds.
 */
#include "outputs/textescape.h"

#include <cstddef>

#include "core/textutil.h"
#include "core/utf8.h"

namespace dorantek {

namespace {

// Stands in for control characters that XML 1.0 cannot carry, not even as character references.
constexpr char32_t kReplacement = U'\uFFFD';

bool isControl(char32_t cp) { return cp < 0x20 || cp == 0x7F; }

// Appends one code point of markup text.
void appendMarkupCodePoint(std::string& out, char32_t cp) {
  // Quotes are escaped too, so the same text fits inside an attribute value in either kind of
  // quote.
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
    // Tab, line feed and carriage return have returned above, so only the forbidden controls get
    // here.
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

char32_t unicodeOf(unsigned char byte, ControlBytes controls) {
  // As is, byte 0x0A stays a line feed that the callers can escape; as a glyph it becomes the
  // CP437 picture character.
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

void appendArgumentAsMarkup(std::string& out, std::string_view text) {
  // The choice is made for the whole text: a single invalid sequence makes every byte be read as
  // CP437.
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
      // Multi-byte characters may stand unescaped in JSON, so their bytes are copied one by one
      // and the input must already be valid UTF-8.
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

// Explicit ASCII ranges keep the answer independent of the locale, which isalnum() would not.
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
    // A percent sign is encoded as well, so the input must be a plain path: "a b" gives "a%20b",
    // but "a%20b" would give "a%2520b".
    if (isUnreserved(byte) || c == '/') {
      out.push_back(c);
    } else {
      appendPercentByte(out, byte);
    }
  }
}

bool isAbsoluteHttpUrl(std::string_view url) {
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return false;
  }
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (scheme != "http" && scheme != "https") return false;
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return false;
  rest.remove_prefix(2);
  // A browser ends the authority of an http: URL at a backslash too.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
  // What precedes the last '@' is user information, and its colon must not be taken for the one
  // before the port.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  // An IPv6 address has colons of its own, so its host ends at the bracket: "[::1]:80" gives host
  // "[::1]" and port "80".
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':') return false;
    if (!after.empty()) port = after.substr(1);
  } else if (const std::size_t at = authority.find(':'); at != std::string_view::npos) {
    host = authority.substr(0, at);
    port = authority.substr(at + 1);
  }
  if (host.empty() || host == "[]") return false;
  for (const char c : port) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

void appendUrl(std::string& out, std::string_view url) {
  // The reserved characters keep their meaning in a URL given whole.
  static constexpr std::string_view kReserved = ":/?#[]@!$&'()*+,;=";
  for (std::size_t i = 0; i < url.size(); ++i) {
    const char c = url[i];
    const auto byte = static_cast<unsigned char>(c);
    // A percent sign stays only when two hex digits follow, so existing escapes are not encoded
    // twice: "%20" is kept, while "5% off" becomes "5%25%20off".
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
  // The result is a view and owns no characters, so the text it points into must outlive it.
  return trimTrailingBlanks(record.fileName);
}

}  // namespace dorantek
