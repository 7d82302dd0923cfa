// Text of the board in the forms the web outputs need: UTF-8 with the markup
// characters of HTML and XML as character references, and JSON strings.
//
// The board's text is CP437; each function transcodes it on the way (see
// core/cp437.h) and escapes what the target format would otherwise read as its
// own syntax, so that a description holding "<script>" or "&" shows as those
// characters and nothing else.
#pragma once

#include <string>
#include <string_view>

#include "bbsdata/filerecord.h"
#include "core/cp437.h"

namespace dorantek {

// Appends CP437 text as UTF-8 fit for HTML and XML text and attribute values
// alike: & < > " ' become character references. Control bytes follow `controls`;
// a control character that XML 1.0 does not allow in a document (every one but
// tab, line feed and carriage return, and U+0000 always) becomes U+FFFD, and DEL,
// which HTML does not allow, its glyph U+2302.
void appendCp437AsMarkup(std::string& out, std::string_view cp437,
                         ControlBytes controls = ControlBytes::kAsGlyphs);

// The same for text that is UTF-8 already (a URL from the command line).
void appendUtf8AsMarkup(std::string& out, std::string_view utf8);

// Appends text from the command line (a title): UTF-8 as it is where it is
// valid UTF-8, else CP437, escaped as appendCp437AsMarkup does.
void appendArgumentAsMarkup(std::string& out, std::string_view text);

// Appends a path of host bytes as part of a URL: the unreserved characters of
// RFC 3986 (letters, digits, "-", ".", "_", "~") and the "/" between segments
// stay, every other byte becomes %XX (a name in UTF-8 thus becomes its
// percent-encoded UTF-8 bytes).
void appendUrlPath(std::string& out, std::string_view bytes);

// Appends a URL given whole (from the command line): the characters a URI may
// hold stay, "%" too where two hexadecimal digits follow; every other byte, one
// of a character beyond ASCII or no UTF-8 at all included, becomes %XX. The
// result is plain ASCII.
void appendUrl(std::string& out, std::string_view url);

// Whether `url` is an absolute http: or https: URL: the scheme in any letter
// case, "//", an authority whose host is not empty (after any "user@" and
// before any ":port", whose port is digits), and no blank or control byte
// anywhere. Bytes beyond ASCII may stand anywhere; appendUrl encodes them.
bool isAbsoluteHttpUrl(std::string_view url);

// Appends CP437 text as a JSON string in UTF-8, with its quotes: " and \ are
// escaped, control characters (with `controls` kAsIs, or U+0000) become \uXXXX.
void appendCp437AsJson(std::string& out, std::string_view cp437,
                       ControlBytes controls = ControlBytes::kAsGlyphs);

// The same for text that is UTF-8 already.
void appendUtf8AsJson(std::string& out, std::string_view utf8);

// Asks the processor to fetch `text` into its cache while other work goes on:
// the text of an entry was written by another thread, on another core, and
// reading it is a wait that can overlap with formatting the rest of the entry.
inline void prefetchText(std::string_view text) {
  __builtin_prefetch(text.data());
  if (text.size() > 64) __builtin_prefetch(text.data() + 64);
}

// The file name of a record without the blanks that pad it to 12 characters.
std::string_view recordFileName(const FileRecord& record);

}  // namespace dorantek
