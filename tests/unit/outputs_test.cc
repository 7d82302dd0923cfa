// The pieces the further outputs are made of: escaping for markup and JSON, the
// UTF-8 form of list text, archive names, feed ids, the ZIP writer and the
// archives of the lists.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/cp437.h"
#include "lists/listrun.h"
#include "outputs/atomfeed.h"
#include "outputs/textescape.h"
#include "outputs/utf8lists.h"
#include "outputs/ziparchive.h"
#include "platform/host_platform.h"
#include "support/fakes.h"
#include "support/recodingtexts.h"

namespace dorantek {
namespace {

TEST(TextEscape, MarkupShowsEveryCharacterAsItself) {
  struct Case {
    std::string cp437;
    ControlBytes controls;
    std::string markup;
  };
  const Case cases[] = {
      {"<script>alert(1)</script> & \"quotes\"", ControlBytes::kAsGlyphs,
       "&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;quotes&quot;"},
      {"it's &amp;", ControlBytes::kAsGlyphs, "it&#39;s &amp;amp;"},
      {"Caf\x82 \x84nd\x94 \xC9\xCD\xBB", ControlBytes::kAsGlyphs,
       "Caf\u00E9 \u00E4nd\u00F6 \u2554\u2550\u2557"},
      {"\x01\x0D\x1B\x7F", ControlBytes::kAsGlyphs, "\u263A\u266A\u2190\u2302"},
      // The sysop's text keeps tabs; other control characters cannot stand in XML.
      {"a\tb\x1B[1m", ControlBytes::kAsIs, "a\tb\uFFFD[1m"},
      // DEL is no character of an HTML page: its glyph stands for it.
      {"a\x7F\x0C\x01z", ControlBytes::kAsIs, "a\u2302\uFFFD\uFFFDz"},
      {std::string("x\0y", 3), ControlBytes::kAsGlyphs, "x\uFFFDy"},
  };
  for (const Case& c : cases) {
    std::string out;
    appendCp437AsMarkup(out, c.cp437, c.controls);
    EXPECT_EQ(out, c.markup) << c.cp437;
  }
  std::string url;
  appendUtf8AsMarkup(url, "https://x.example/?a=1&b=\"\u00E9\"");
  EXPECT_EQ(url, "https://x.example/?a=1&amp;b=&quot;\u00E9&quot;");
}

// The code points of UTF-8 text; an empty result for text that is not UTF-8.
std::u32string decodeUtf8(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (i + length > text.size()) return {};
    char32_t cp = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return {};
      cp = (cp << 6) | (next & 0x3Fu);
    }
    out.push_back(cp);
    i += length;
  }
  return out;
}

// No byte, in either treatment of control bytes, comes out as a code point that
// an HTML page or an XML document may not hold: C0 controls other than tab, line
// feed and carriage return, DEL, C1 controls, surrogates, U+FFFE and U+FFFF.
TEST(TextEscape, MarkupHoldsNoCharacterForbiddenInHtmlOrXml) {
  const auto forbidden = [](char32_t cp) {
    return (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || (cp >= 0x7F && cp <= 0x9F) ||
           (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF;
  };
  for (const ControlBytes controls : {ControlBytes::kAsGlyphs, ControlBytes::kAsIs}) {
    for (int byte = 0; byte < 256; ++byte) {
      std::string out;
      appendCp437AsMarkup(out, std::string(1, static_cast<char>(byte)), controls);
      const std::u32string decoded = decodeUtf8(out);
      ASSERT_FALSE(decoded.empty()) << byte;
      for (const char32_t cp : decoded) {
        EXPECT_FALSE(forbidden(cp))
            << "byte " << byte << " gives U+" << std::hex << static_cast<std::uint32_t>(cp);
      }
    }
  }
}

// Links are built of percent-encoded parts: names keep only the unreserved
// characters and "/", a URL given whole keeps its reserved characters and its
// escapes; every other byte is %XX, a byte that is no UTF-8 too.
TEST(TextEscape, UrlsArePercentEncoded) {
  struct Case {
    std::string text;
    std::string path;
    std::string url;
  };
  const Case cases[] = {
      {"files.html", "files.html", "files.html"},
      {"A-Z_a.z~09", "A-Z_a.z~09", "A-Z_a.z~09"},
      {"new files#1.html", "new%20files%231.html", "new%20files#1.html"},
      {"dir/a&b?.xml", "dir/a%26b%3F.xml", "dir/a&b?.xml"},
      {"caf\xC3\xA9 \xFF", "caf%C3%A9%20%FF", "caf%C3%A9%20%FF"},
      {"100%25 %zz %4", "100%2525%20%25zz%20%254", "100%25%20%25zz%20%254"},
      {"https://u@h.example:8080/p;x=1?q=a+b",
       "https%3A//u%40h.example%3A8080/p%3Bx%3D1%3Fq%3Da%2Bb",
       "https://u@h.example:8080/p;x=1?q=a+b"},
      {"<\"{|}\\^`>\x7F\x01", "%3C%22%7B%7C%7D%5C%5E%60%3E%7F%01",
       "%3C%22%7B%7C%7D%5C%5E%60%3E%7F%01"},
  };
  for (const Case& c : cases) {
    std::string path = "x/";
    appendUrlPath(path, c.text);
    EXPECT_EQ(path, "x/" + c.path) << c.text;
    std::string url;
    appendUrl(url, c.text);
    EXPECT_EQ(url, c.url) << c.text;
  }
}

// A URL a link may be made of: http: or https: in any case, "//" and a host,
// nothing a browser would take for the end of the link or would not fetch.
TEST(TextEscape, OnlyAbsoluteHttpUrlsAreTaken) {
  const struct {
    std::string url;
    bool taken;
  } cases[] = {
      {"http://bbs.example/", true},
      {"https://bbs.example", true},
      {"HTTPS://BBS.EXAMPLE/FILES", true},
      {"hTtP://h", true},
      {"http://h.example:8080/a%20b/?q=1#top", true},
      {"http://u:pw@h.example/", true},
      {"http://@h.example/", true},
      {"http://[::1]:80/", true},
      {"http://h.example:/", true},
      {"http://caf\xC3\xA9.example/\xFF", true},
      {"", false},
      {"bbs.example/files", false},
      {"/files/", false},
      {"//bbs.example/", false},
      {"ftp://bbs.example/", false},
      {"file:///srv/files/", false},
      {"javascript:alert(1)//", false},
      {"C:\\=javascript:alert(1)//", false},
      {"httpx://h/", false},
      {"http:", false},
      {"http:h.example", false},
      {"http:/h.example", false},
      {"http:\\\\h.example", false},
      {"http://", false},
      {"http:///files", false},
      {"http://?q", false},
      {"http://#x", false},
      {"http://\\h.example", false},
      {"http://u@/", false},
      {"http://:80/", false},
      {"http://h:8o/", false},
      {"http://[::1/", false},
      {"http://[]/", false},
      {"http://[::1]x/", false},
      {" http://h/", false},
      {"http://h/a b", false},
      {"http://h/\t", false},
      {"http://h/\r\n", false},
      {"http://h/\x7F", false},
      {std::string("http://h/\0x", 11), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isAbsoluteHttpUrl(c.url), c.taken) << testing::PrintToString(c.url);
  }
}

TEST(TextEscape, JsonStrings) {
  struct Case {
    std::string cp437;
    ControlBytes controls;
    std::string json;
  };
  const Case cases[] = {
      {"plain", ControlBytes::kAsGlyphs, "\"plain\""},
      {"say \"hi\" C:\\DOS\\", ControlBytes::kAsGlyphs, "\"say \\\"hi\\\" C:\\\\DOS\\\\\""},
      {"<\x84>", ControlBytes::kAsGlyphs, "\"<\u00E4>\""},
      {"\x01\x0D", ControlBytes::kAsGlyphs, "\"\u263A\u266A\""},
      {"a\tb\r\n\x1B", ControlBytes::kAsIs, "\"a\\tb\\r\\n\\u001b\""},
      {std::string("\0", 1), ControlBytes::kAsGlyphs, "\"\\u0000\""},
      {"", ControlBytes::kAsGlyphs, "\"\""},
  };
  for (const Case& c : cases) {
    std::string out;
    appendCp437AsJson(out, c.cp437, c.controls);
    EXPECT_EQ(out, c.json) << c.cp437;
  }
}

// Long texts go through the escapers' fast paths; each must give what escaping
// the text one byte at a time gives.
TEST(TextEscape, LongTextsEscapeAsTheirBytesDo) {
  using Escape = std::function<void(std::string&, std::string_view)>;
  const struct {
    const char* what;
    Escape escape;
  } escapers[] = {
      {"markup", [](std::string& out, std::string_view t) { appendCp437AsMarkup(out, t); }},
      {"markup, control bytes kept",
       [](std::string& out, std::string_view t) {
         appendCp437AsMarkup(out, t, ControlBytes::kAsIs);
       }},
      {"UTF-8 markup", [](std::string& out, std::string_view t) { appendUtf8AsMarkup(out, t); }},
      {"JSON", [](std::string& out, std::string_view t) { appendCp437AsJson(out, t); }},
      {"JSON, control bytes kept",
       [](std::string& out, std::string_view t) {
         appendCp437AsJson(out, t, ControlBytes::kAsIs);
       }},
      {"UTF-8 JSON", [](std::string& out, std::string_view t) { appendUtf8AsJson(out, t); }},
  };
  const std::vector<std::string> texts =
      recodingTexts(std::string("\0\t\n\r\x1B \"&'<>\\/\x7F\x80\xC3\xFF", 18));
  for (const auto& escaper : escapers) {
    for (const std::string& text : texts) {
      std::string expected;
      for (const char c : text) {
        std::string one;
        escaper.escape(one, std::string_view(&c, 1));
        // A JSON string's quotes come once around the whole.
        if (one.size() >= 2 && one.front() == '"' && one.back() == '"' &&
            std::string_view(escaper.what).find("JSON") != std::string_view::npos) {
          one = one.substr(1, one.size() - 2);
        }
        expected += one;
      }
      if (std::string_view(escaper.what).find("JSON") != std::string_view::npos) {
        expected = "\"" + expected + "\"";
      }
      std::string out;
      escaper.escape(out, text);
      ASSERT_EQ(out, expected) << escaper.what << ": " << ::testing::PrintToString(text);
    }
  }
}

// Only CR LF pairs stay line ends; any other control byte in a list line is text
// of a name or description and shows as its DOS glyph.
TEST(Utf8Lists, ListTextKeepsOnlyCrLfPairsAsLineEnds) {
  struct Case {
    std::string cp437;
    std::string utf8;
  };
  const Case cases[] = {
      {"a\r\nb\r\n", "a\r\nb\r\n"},
      {"lone\rcr\r\n", "lone\u266Acr\r\n"},
      {"lone\nlf\r\n", "lone\u25D9lf\r\n"},
      {"cr\r\r\n", "cr\u266A\r\n"},
      {"\xF0\xF0 \xE1\x01", "\u2261\u2261 \u00DF\u263A"},
      {"", ""},
      // Longer runs, with the edges of plain ASCII (0x20, 0x7E) and the bytes just
      // beyond them (0x1F, 0x7F) within eight-byte words.
      {"0123456789ABCDEF~ \x7F"
       "0123456\x1F\r\n",
       "0123456789ABCDEF~ \u2302"
       "0123456\u25BC\r\n"},
      {"~~~~~~~~        \r\n\r\n\x80\x80\x80\x80\x80\x80\x80\x80\r",
       "~~~~~~~~        \r\n\r\n\u00C7\u00C7\u00C7\u00C7\u00C7\u00C7\u00C7\u00C7\u266A"},
      {"abcdefg\r\nhijklmn\r", "abcdefg\r\nhijklmn\u266A"},
  };
  for (const Case& c : cases) {
    std::string out;
    appendListTextAsUtf8(out, c.cp437);
    EXPECT_EQ(out, c.utf8) << c.cp437;
  }
}

// On any text, the same as recoding byte by byte: a CR LF pair as it is, every
// other byte by the table with its glyph.
TEST(Utf8Lists, ListTextIsRecodedByteByByte) {
  std::mt19937 random(12);
  // Mostly plain text, with line ends and bytes of every other kind among it.
  const std::string bytes = std::string("abc XYZ~ 0123\r\n\r\n\n") + "\x01\x1F\x7F\x80\xC4\xFF";
  for (int round = 0; round < 2000; ++round) {
    std::string text(random() % 40, ' ');
    for (char& c : text) c = bytes[random() % bytes.size()];
    std::string expected;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
        expected.append("\r\n");
        ++i;
      } else {
        appendCp437AsUtf8(expected, text.substr(i, 1), ControlBytes::kAsGlyphs);
      }
    }
    std::string out;
    appendListTextAsUtf8(out, text);
    ASSERT_EQ(out, expected) << text;
  }
}

TEST(Utf8Lists, ListFileName) {
  EXPECT_EQ(listFileName("C:\\LISTS\\ALLFILES.TXT"), "ALLFILES.TXT");
  EXPECT_EQ(listFileName("LISTS/new.txt"), "new.txt");
  EXPECT_EQ(listFileName("D:SUM.TXT"), "SUM.TXT");
  EXPECT_EQ(listFileName("DIR.TXT"), "DIR.TXT");
}

TEST(ZipArchives, ArchiveNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\LISTS\\ALLFILES.TXT", "C:\\LISTS\\ALLFILES.ZIP"},
      {"LISTS\\NOEXT", "LISTS\\NOEXT.ZIP"},
      {"A.B\\LIST", "A.B\\LIST.ZIP"},  // a dot in a directory is no extension
      {"two.dots.txt", "two.dots.ZIP"},
  };
  for (const auto& [list, archive] : cases) EXPECT_EQ(zipPathOf(list), archive) << list;
}

TEST(AtomFeed, StableUrnIsAVersionEightUuidOfItsKey) {
  const std::string a = stableUrn("file\n\n12\ngame.zip");
  EXPECT_EQ(a, stableUrn("file\n\n12\ngame.zip"));
  EXPECT_NE(a, stableUrn("file\n\n13\ngame.zip"));
  EXPECT_NE(a, stableUrn("file\n\n12\ngame.zi"));
  ASSERT_EQ(a.size(), 45u);
  EXPECT_EQ(a.substr(0, 9), "urn:uuid:");
  EXPECT_EQ(a[9 + 14], '8') << a;                                          // version
  EXPECT_NE(std::string("89ab").find(a[9 + 19]), std::string::npos) << a;  // variant
}

std::uint32_t le32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}
std::uint16_t le16(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                    (static_cast<unsigned char>(s[at + 1]) << 8));
}

std::string inflateRaw(std::string_view data) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, -MAX_WBITS), Z_OK);
  std::string out(1 << 20, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return out;
}

// Two members, one of them empty, read back field by field from the central
// directory as an unzip program finds them.
TEST(ZipArchives, WriterFramesEachMemberForTheCentralDirectory) {
  std::string archive;
  ZipWriter zip([&](std::string_view bytes) { archive.append(bytes); });
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "LINE " + std::to_string(i) + " \xE1\r\n";
  const DosStamp stamp =
      (static_cast<DosStamp>((1992 - 1980) << 9 | 3 << 5 | 5) << 16) | (10 << 11 | 15 << 5 | 4);
  zip.beginMember("ALLFILES.TXT", stamp);
  ASSERT_TRUE(zip.addData(text.substr(0, 1000)));
  ASSERT_TRUE(zip.addData(text.substr(1000)));
  ASSERT_TRUE(zip.endMember());
  zip.beginMember("EMPTY.TXT", stamp);
  ASSERT_TRUE(zip.endMember());
  ASSERT_TRUE(zip.finish());

  const std::size_t end = archive.size() - 22;
  ASSERT_EQ(le32(archive, end), 0x06054B50u);
  ASSERT_EQ(le16(archive, end + 10), 2);
  std::size_t at = le32(archive, end + 16);
  EXPECT_EQ(at + le32(archive, end + 12), end);
  const std::string contents[] = {text, ""};
  const std::string names[] = {"ALLFILES.TXT", "EMPTY.TXT"};
  for (int m = 0; m < 2; ++m) {
    SCOPED_TRACE(names[m]);
    ASSERT_EQ(le32(archive, at), 0x02014B50u);
    EXPECT_EQ(le16(archive, at + 10), 8);  // deflated
    EXPECT_EQ(le16(archive, at + 12), stamp & 0xFFFF);
    EXPECT_EQ(le16(archive, at + 14), stamp >> 16);
    const std::uint32_t crc = le32(archive, at + 16);
    const std::uint32_t packed = le32(archive, at + 20);
    EXPECT_EQ(le32(archive, at + 24), contents[m].size());
    const std::uint16_t nameLength = le16(archive, at + 28);
    EXPECT_EQ(archive.substr(at + 46, nameLength), names[m]);
    const std::size_t local = le32(archive, at + 42);
    ASSERT_EQ(le32(archive, local), 0x04034B50u);
    const std::size_t data = local + 30 + le16(archive, local + 26) + le16(archive, local + 28);
    EXPECT_EQ(inflateRaw(std::string_view(archive).substr(data, packed)), contents[m]);
    EXPECT_EQ(crc, crc32(0, reinterpret_cast<const Bytef*>(contents[m].data()),
                         static_cast<uInt>(contents[m].size())));
    // The data descriptor after the data repeats the checksum and sizes.
    EXPECT_EQ(le32(archive, data + packed), 0x08074B50u);
    EXPECT_EQ(le32(archive, data + packed + 4), crc);
    at += 46 + nameLength;
  }
  EXPECT_LT(archive.size(), text.size() / 4) << "deflated";
}

// A member deflated beforehand, in the same pieces, frames the same archive
// byte for byte as one deflated as it is added.
TEST(ZipArchives, AMemberDeflatedBeforehandIsTheSame) {
  std::string text;
  for (int i = 0; i < 40000; ++i) text += "FILE" + std::to_string(i * 7919 % 100003) + ".ZIP\r\n";
  ASSERT_GT(text.size(), 3u * 64 * 1024) << "several pieces";
  const DosStamp stamp = (static_cast<DosStamp>((2001 - 1980) << 9 | 7 << 5 | 9) << 16) | 0x1234;
  const auto pieces = [&](const std::function<void(std::string_view)>& add) {
    for (std::size_t at = 0; at < text.size(); at += 64 * 1024) {
      add(std::string_view(text).substr(at, 64 * 1024));
    }
  };

  std::string asAdded;
  ZipWriter added([&](std::string_view bytes) { asAdded.append(bytes); });
  added.beginMember("ALLFILES.TXT", stamp);
  pieces([&](std::string_view piece) { ASSERT_TRUE(added.addData(piece)); });
  ASSERT_TRUE(added.endMember());
  added.beginMember("EMPTY.TXT", stamp);
  ASSERT_TRUE(added.endMember());
  ASSERT_TRUE(added.finish());

  std::string deflatedData;
  MemberDeflater deflater;
  ASSERT_TRUE(deflater.ready());
  const auto keep = [&](std::string_view bytes) { deflatedData.append(bytes); };
  pieces([&](std::string_view piece) { deflater.add(piece, keep); });
  deflater.finish(keep);
  EXPECT_EQ(deflater.size(), text.size());
  EXPECT_EQ(deflater.compressedSize(), deflatedData.size());
  MemberDeflater empty;
  std::string emptyData;
  empty.finish([&](std::string_view bytes) { emptyData.append(bytes); });

  std::string beforehand;
  ZipWriter framed([&](std::string_view bytes) { beforehand.append(bytes); });
  ASSERT_TRUE(
      framed.addDeflatedMember("ALLFILES.TXT", stamp, deflater, [&](const ZipWriter::Output& out) {
        // In pieces other than the deflater's.
        for (std::size_t at = 0; at < deflatedData.size(); at += 1000) {
          out(std::string_view(deflatedData).substr(at, 1000));
        }
      }));
  ASSERT_TRUE(framed.addDeflatedMember("EMPTY.TXT", stamp, empty,
                                       [&](const ZipWriter::Output& out) { out(emptyData); }));
  ASSERT_TRUE(framed.finish());
  EXPECT_TRUE(beforehand == asAdded) << beforehand.size() << " against " << asAdded.size();
}

// Raw deflate data inflated, or "(bad: ...)" when it is not one whole deflate
// stream that ends exactly where the data ends.
std::string inflateWhole(std::string_view data) {
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return "(bad: init)";
  std::string out;
  std::string buffer(64 * 1024, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  int status = Z_OK;
  do {
    stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
    stream.avail_out = static_cast<uInt>(buffer.size());
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer.data(), buffer.size() - stream.avail_out);
  } while (status == Z_OK);
  const uInt left = stream.avail_in;
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return "(bad: status " + std::to_string(status) + ")";
  if (left != 0) return "(bad: " + std::to_string(left) + " bytes after the end)";
  return out;
}

// List-like text of `size` bytes: lines that repeat in part, as a list's do.
std::string listText(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) {
    text += "F" + std::to_string(100000 + i * 7919 % 90000) + ".ZIP  " +
            std::to_string(i * 37 % 4000) + "k 03-0" + std::to_string(i % 9 + 1) +
            "-1993  File number " + std::to_string(i) + " \xE1\r\n";
  }
  text.resize(size);
  return text;
}

struct Deflated {
  std::string bytes;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::uint64_t compressedSize = 0;
};

// `data` deflated by a MemberDeflater on `pool` (none: on this thread), handed
// over in pieces of `piece` bytes.
Deflated deflateMember(std::string_view data, TaskPool* pool, std::size_t piece) {
  Deflated out;
  MemberDeflater deflater(pool);
  const auto keep = [&](std::string_view bytes) { out.bytes.append(bytes); };
  for (std::size_t at = 0; at < data.size(); at += piece)
    deflater.add(data.substr(at, piece), keep);
  deflater.finish(keep);
  EXPECT_FALSE(deflater.failed());
  out.crc = deflater.crc();
  out.size = deflater.size();
  out.compressedSize = deflater.compressedSize();
  return out;
}

// A member deflated block by block on several threads is one deflate stream of
// its data, with the data's checksum, at every size around the block's.
TEST(ZipArchives, AMemberDeflatedOnThreadsInflatesToItsData) {
  constexpr std::size_t kBlock = MemberDeflater::kBlockSize;
  std::string noise(2 * kBlock + 99, '\0');
  std::uint32_t seed = 12345;
  for (char& c : noise) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  struct Case {
    const char* what;
    std::string data;
  };
  const Case cases[] = {
      {"empty", ""},
      {"one byte", "x"},
      {"less than the window", listText(1000)},
      {"exactly one block", listText(kBlock)},
      {"a block and one byte", listText(kBlock + 1)},
      {"several blocks, not a multiple of 32 KiB", listText(5 * kBlock + 32 * 1024 * 3 + 17)},
      {"exactly several blocks", listText(4 * kBlock)},
      {"data that does not deflate", noise},
  };
  TaskPool pool(4);
  ASSERT_EQ(pool.threads(), 4u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Deflated deflated = deflateMember(c.data, &pool, 7777);
    EXPECT_TRUE(inflateWhole(deflated.bytes) == c.data)
        << inflateWhole(deflated.bytes).substr(0, 80);
    EXPECT_EQ(deflated.crc, crc32(0, reinterpret_cast<const Bytef*>(c.data.data()),
                                  static_cast<uInt>(c.data.size())));
    EXPECT_EQ(deflated.size, c.data.size());
    EXPECT_EQ(deflated.compressedSize, deflated.bytes.size());
  }
}

// The deflated bytes are the data's alone: the same with no thread, one or
// many, whatever the pieces the data comes in; and blocks primed with the data
// before them deflate nearly as well as one stream.
TEST(ZipArchives, AMembersBytesDependOnItsDataAlone) {
  const std::string text = listText(9 * MemberDeflater::kBlockSize + 4321);
  const Deflated here = deflateMember(text, nullptr, text.size());
  TaskPool one(1);
  TaskPool many(8);
  ASSERT_EQ(many.threads(), 8u);
  struct Case {
    const char* what;
    TaskPool* pool;
    std::size_t piece;
  };
  const Case cases[] = {
      {"here, in pieces of 1000", nullptr, 1000},
      {"one thread, whole", &one, text.size()},
      {"one thread, in pieces of 1000", &one, 1000},
      {"many threads, whole", &many, text.size()},
      {"many threads, in pieces of a block and one", &many, MemberDeflater::kBlockSize + 1},
      {"many threads, in pieces of 1", &many, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Deflated deflated = deflateMember(text, c.pool, c.piece);
    EXPECT_TRUE(deflated.bytes == here.bytes)
        << deflated.bytes.size() << " against " << here.bytes.size();
    EXPECT_EQ(deflated.crc, here.crc);
  }
  EXPECT_TRUE(inflateWhole(here.bytes) == text);

  // One stream at the same level, for comparison.
  z_stream stream{};
  ASSERT_EQ(deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY),
            Z_OK);
  std::string single(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(single.data());
  stream.avail_out = static_cast<uInt>(single.size());
  ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  single.resize(stream.total_out);
  deflateEnd(&stream);
  EXPECT_LT(here.bytes.size(), single.size() + single.size() / 200) << "within 0.5% of one stream";
}

// A member left unfinished (a stopped run) takes its blocks back from the pool,
// which goes on deflating the members that follow.
TEST(ZipArchives, AMemberLeftUnfinishedLeavesThePoolSound) {
  TaskPool pool(1);
  const std::string text = listText(20 * MemberDeflater::kBlockSize);
  {
    // Its last blocks are still queued or being deflated when it goes.
    MemberDeflater left(&pool);
    left.add(text, [](std::string_view) {});
  }
  const std::string next = listText(2 * MemberDeflater::kBlockSize + 3);
  EXPECT_TRUE(inflateWhole(deflateMember(next, &pool, 4096).bytes) == next);
}

// An archive whose members are deflated on a pool is byte for byte the archive
// framed without one.
TEST(ZipArchives, AnArchiveIsTheSameDeflatedOnThreadsOrNot) {
  const std::string text = listText(3 * MemberDeflater::kBlockSize + 5);
  const DosStamp stamp = (static_cast<DosStamp>((2001 - 1980) << 9 | 7 << 5 | 9) << 16) | 0x1234;
  const auto archiveOf = [&](TaskPool* pool) {
    std::string archive;
    ZipWriter zip([&](std::string_view bytes) { archive.append(bytes); }, pool);
    zip.beginMember("ALLFILES.TXT", stamp);
    for (std::size_t at = 0; at < text.size(); at += 64 * 1024) {
      EXPECT_TRUE(zip.addData(std::string_view(text).substr(at, 64 * 1024)));
    }
    EXPECT_TRUE(zip.endMember());
    zip.beginMember("EMPTY.TXT", stamp);
    EXPECT_TRUE(zip.endMember());
    EXPECT_TRUE(zip.finish());
    return archive;
  };
  TaskPool pool(6);
  const std::string onThreads = archiveOf(&pool);
  EXPECT_TRUE(onThreads == archiveOf(nullptr));
  EXPECT_NE(onThreads.find("ALLFILES.TXT"), std::string::npos);
}

// The archives made as the lists are written: a list whose file holds what the
// run wrote keeps the member deflated as it went, given the list's date; one
// whose file holds something else is read back; a list that shares the archive
// of another follows it. Every member holds its list as it lies on disk.
TEST(ZipArchives, EveryMemberHoldsItsListAsItLiesOnDisk) {
  struct Case {
    const char* what;
    std::size_t told;  // how much of the all-files list the run wrote
  };
  const std::string all = listText(3 * MemberDeflater::kBlockSize + 77);
  const Case cases[] = {
      {"as written", all.size()},
      {"the file holds more than the run wrote", all.size() - 1000},
      {"nothing written", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::CurrentScratchDir dir;
    TaskPool helpers(3);
    const auto fileSystem = makeHostFileSystem(&helpers);
    testing_support::MemoryConsole console;
    const auto clock = makeHostClock();
    Platform platform{*fileSystem, console, *clock, &helpers};
    ListConfig config;
    config.allFilesPath = "ALLFILES.TXT";
    config.summaryPath = "SUMMARY.TXT";
    config.directoryListPath = "ALLFILES.DIR";  // into ALLFILES.ZIP after ALLFILES.TXT
    const std::string summary = listText(5000);
    const std::string directories = listText(300);
    Publication publication(platform);
    const ListFiles lists = planClassicLists(publication, config);
    std::vector<PlannedId> archiveFiles;
    for (const std::string& archive : zipArchivePaths(config)) {
      archiveFiles.push_back(
          publication.planFile(archive, "the output " + archive, FailedFile::kDosPath));
    }
    publication.check();
    publication.begin();
    const auto list = [&](ClassicList which) -> OutputFile& {
      return publication.open(*lists[static_cast<std::size_t>(which)]);
    };
    {
      ZipArchives zips(platform, config, publication, lists, archiveFiles);
      OutputFile& allFiles = list(ClassicList::kAllFiles);
      OutputFile& summaryFile = list(ClassicList::kSummary);
      OutputFile& directoryFile = list(ClassicList::kDirectoryList);
      for (std::size_t at = 0; at < c.told; at += 70000) {
        zips.listWritten(
            ClassicList::kAllFiles,
            std::string_view(all).substr(at, std::min<std::size_t>(70000, c.told - at)));
      }
      zips.listWritten(ClassicList::kSummary, summary);
      zips.listWritten(ClassicList::kDirectoryList, directories);
      // The files as they lie on disk at the end.
      for (const auto& [file, bytes] : {std::pair<OutputFile*, const std::string*>{&allFiles, &all},
                                        {&summaryFile, &summary},
                                        {&directoryFile, &directories}}) {
        file->write(*bytes);
        file->close();
      }
      zips.runEnds(RunEnd{});
    }
    publication.commit();
    EXPECT_EQ(console.console, "");
    EXPECT_FALSE(std::filesystem::exists("ALLFILES.ZIP.tmp"));
    const auto found = fileSystem->newFinder()->findFirst("ALLFILES.TXT");
    ASSERT_TRUE(found);
    const std::pair<const char*, std::vector<std::pair<std::string, std::string>>> archives[] = {
        {"ALLFILES.ZIP", {{"ALLFILES.TXT", all}, {"ALLFILES.DIR", directories}}},
        {"SUMMARY.ZIP", {{"SUMMARY.TXT", summary}}}};
    for (const auto& [name, members] : archives) {
      SCOPED_TRACE(name);
      std::string archive(std::filesystem::file_size(name), '\0');
      std::ifstream(name, std::ios::binary)
          .read(archive.data(), static_cast<std::streamsize>(archive.size()));
      ASSERT_GT(archive.size(), 22u);
      const std::size_t end = archive.size() - 22;
      ASSERT_EQ(le32(archive, end), 0x06054B50u);
      ASSERT_EQ(le16(archive, end + 10), members.size());
      std::size_t at = le32(archive, end + 16);
      for (const auto& [member, contents] : members) {
        SCOPED_TRACE(member);
        ASSERT_EQ(le32(archive, at), 0x02014B50u);
        const std::uint16_t nameLength = le16(archive, at + 28);
        EXPECT_EQ(archive.substr(at + 46, nameLength), member);
        const std::size_t local = le32(archive, at + 42);
        ASSERT_EQ(le32(archive, local), 0x04034B50u);
        // The date in the local header is the one in the central directory.
        EXPECT_EQ(le32(archive, local + 10), le32(archive, at + 12));
        if (member == "ALLFILES.TXT") {
          EXPECT_EQ(le32(archive, at + 12), found->stamp);
        }
        const std::size_t data = local + 30 + le16(archive, local + 26) + le16(archive, local + 28);
        EXPECT_TRUE(inflateWhole(std::string_view(archive).substr(data, le32(archive, at + 20))) ==
                    contents);
        at += 46 + nameLength;
      }
    }
  }
}

}  // namespace
}  // namespace dorantek
