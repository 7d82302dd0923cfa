// The health report's text and order, from findings built by hand, and the audit
// on the in-memory host.
#include "outputs/healthreport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/dosstamp.h"
#include "outputs/healthjson.h"
#include "platform/taskpool.h"
#include "support/fakes.h"
#include "support/run.h"

namespace {

using dorantek::HealthFindings;

dorantek::DosStamp stampOf(int year, int month, int day, int hour, int minute) {
  return dorantek::stampOfFileTime(dorantek::DateTime{year, month, day, hour, minute, 0});
}

TEST(HealthReportText, HostTextIsUtf8WithControlBytesAsGlyphs) {
  const struct {
    std::string bytes;
    std::string utf8;
  } cases[] = {
      {"PLAIN.ZIP", "PLAIN.ZIP"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},                // UTF-8 already
      {"UNZ\x8E.EXE", "UNZ\xC3\x84.EXE"},            // a CP437 byte on its own
      {"\xC3", "\xE2\x94\x9C"},                      // a cut sequence is CP437
      {"\xE0\x80\x80", "\xCE\xB1\xC3\x87\xC3\x87"},  // an overlong form is CP437
      {"a\nb",
       "a\xE2\x97\x99"
       "b"},  // a line end cannot break a line
      {"a\x7F", "a\xE2\x8C\x82"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dorantek::hostTextAsUtf8(c.bytes), c.utf8) << c.bytes;
  }
}

TEST(HealthReportText, StampsAsIsoDateAndMinute) {
  EXPECT_EQ(dorantek::formatStampIso(stampOf(1992, 3, 3, 10, 15)), "1992-03-03 10:15");
  EXPECT_EQ(dorantek::formatStampIso(stampOf(2107, 12, 31, 23, 59)), "2107-12-31 23:59");
  EXPECT_EQ(dorantek::formatStampIso(stampOf(1980, 1, 1, 0, 0)), "1980-01-01 00:00");
}

// Findings out of order come out by area, then position; a directory's case
// variants after the records of its first area.
TEST(HealthReportText, SectionsInReportOrder) {
  HealthFindings findings;
  findings.compiled = dorantek::DateTime{2026, 5, 4, 9, 8, 0};
  findings.configuredLevel = 100;
  findings.areaNames = {{1, "One"}, {2, "Two"}, {7, "Seven"}, {9, ""}};
  findings.lost.push_back({{2, 4, "B.ZIP"}, "", "B/", "B\\"});
  findings.lost.push_back({{1, 9, "A.ZIP"}, "Desc", "A/", "A\\"});
  findings.lost.push_back({{1, 2, "C.ZIP"}, "", "", "C:\\X\\"});
  findings.unlisted.push_back({"S/", {2}, "Z.ZIP", 5, stampOf(1993, 1, 2, 3, 4)});
  findings.unlisted.push_back({"S/", {1, 2}, "Y.ZIP", 6, stampOf(1993, 1, 2, 3, 4)});
  findings.unlisted.push_back({"S/", {1, 2}, "X.ZIP", 7, stampOf(1993, 1, 2, 3, 4)});
  findings.caseVariants.push_back({"S/", {1, 2}, {"A.ZIP", "a.zip"}});
  findings.caseOnly.push_back({{2, 1, "Q.ZIP"}, "q.zip", "B/"});
  findings.caseOnly.push_back({{1, 5, "P.ZIP"}, "p.zip", "S/"});
  findings.sameFiles.push_back({{{{2, 3, "D.ZIP"}, "B/"}, {{1, 8, "D.ZIP"}, "S/"}}});
  findings.sameFiles.push_back({{{{1, 1, "E.ZIP"}, "S/"}, {{1, 2, "E.ZIP"}, "S/"}}});
  findings.leftOut.push_back({9, "", dorantek::LeftOutReason::kUnnamed, 0, "", ""});
  findings.leftOut.push_back({7, "Seven", dorantek::LeftOutReason::kAboveLevel, 200, "", ""});
  findings.totals = {2, 30, 20, 4096, 3, 3, 18};
  dorantek::sortFindings(findings);

  EXPECT_EQ(dorantek::formatHealthReport(findings),
            "dorantek health report, 2026-05-04 09:08\n"
            "\n"
            "Lost files: 3\n"
            "  area 1 (One), record 2: C.ZIP, not in C:\\X\\ (no such directory)\n"
            "  area 1 (One), record 9: A.ZIP, not in A/ - Desc\n"
            "  area 2 (Two), record 4: B.ZIP, not in B/\n"
            "\n"
            "Files not listed: 3\n"
            "  areas 1 (One), 2 (Two): S/X.ZIP, 7 bytes, 1993-01-02 03:04\n"
            "  areas 1 (One), 2 (Two): S/Y.ZIP, 6 bytes, 1993-01-02 03:04\n"
            "  area 2 (Two): S/Z.ZIP, 5 bytes, 1993-01-02 03:04\n"
            "\n"
            "Case-only matches: 3\n"
            "  area 1 (One), record 5: P.ZIP found as S/p.zip\n"
            "  areas 1 (One), 2 (Two): S/ holds A.ZIP, a.zip, names that differ only in case\n"
            "  area 2 (Two), record 1: Q.ZIP found as B/q.zip\n"
            "\n"
            "Files listed more than once: 2\n"
            "  area 1 (One), record 1: E.ZIP in S/; area 1 (One), record 2: E.ZIP in S/\n"
            "  area 1 (One), record 8: D.ZIP in S/; area 2 (Two), record 3: D.ZIP in B/\n"
            "\n"
            "Areas left out: 2\n"
            "  area 7 (Seven): security level 200, above 100\n"
            "  area 9: name field without an end, so no name\n"
            "\n"
            "Totals\n"
            "  areas listed: 2\n"
            "  records: 30\n"
            "  files found: 20, 4096 bytes\n"
            "  lost: 3\n"
            "  not listed: 3, 18 bytes\n");
}

// Every line, the blank ones too, ends with the line end asked for; a line end
// within a name or description cannot end a line.
TEST(HealthReportText, LinesEndWithTheLineEndAskedFor) {
  HealthFindings findings;
  findings.compiled = dorantek::DateTime{2026, 5, 4, 9, 8, 0};
  findings.areaNames = {{1, "One"}};
  findings.lost.push_back({{1, 2, "A.ZIP"}, "two\r\nlines", "S/", "S\\"});
  findings.unlisted.push_back({"S/", {1}, "B\r\n.ZIP", 5, stampOf(1993, 1, 2, 3, 4)});
  const std::string lf = dorantek::formatHealthReport(findings);
  const std::string crlf = dorantek::formatHealthReport(findings, "\r\n");
  EXPECT_EQ(lf.find('\r'), std::string::npos);
  EXPECT_NE(
      lf.find("  area 1 (One), record 2: A.ZIP, not in S/ - two\xE2\x99\xAA\xE2\x97\x99lines\n"),
      std::string::npos)
      << lf;
  std::string expected;
  for (const char c : lf) {
    if (c == '\n') expected.push_back('\r');
    expected.push_back(c);
  }
  EXPECT_EQ(crlf, expected);
  EXPECT_TRUE(
      crlf.starts_with("dorantek health report, 2026-05-04 09:08\r\n\r\nLost files: 1\r\n"));
  EXPECT_TRUE(crlf.ends_with("  not listed: 0, 0 bytes\r\n"));
}

// The audit on the in-memory host: a record naming a file through a
// subdirectory of another area's directory counts for that area's stock.
TEST(HealthAudit, ANameWithAPathCountsForTheDirectoryItNames) {
  testing_support::MemoryFileSystem fileSystem;
  fileSystem.addFile("ONE\\SUB\\A.ZIP", "aaaa");
  fileSystem.addFile("ONE\\SUB\\B.ZIP", "bb");
  fileSystem.addFile("ONE\\X.ZIP", "x");
  dorantek::HealthAudit audit(fileSystem);
  audit.runBegins({});

  const auto runArea = [&](int number, const std::string& path, const std::string& name) {
    dorantek::AreaInfo area{number, {}};
    area.record.areaName = "Area";
    area.record.areaPath = path;
    audit.areaBegins(area);
    dorantek::Entry entry;
    entry.area = number;
    entry.position = 1;
    entry.record.fileName = name + std::string(12 - name.size(), ' ');
    entry.found = fileSystem.findFirst(dorantek::lookUpPath(path, entry.record));
    entry.kind = entry.found ? dorantek::EntryKind::kFile : dorantek::EntryKind::kLost;
    audit.entry(entry);
    audit.areaEnds(area, {});
  };
  runArea(1, "ONE\\", "SUB\\A.ZIP");  // the subdirectory is no area's yet
  runArea(2, "ONE\\", "X.ZIP");
  runArea(3, "ONE\\SUB\\", "b.zip");  // takes stock of it: A.ZIP was named
  audit.runEnds({});

  const HealthFindings& findings = audit.findings();
  waitForSameFiles(findings);
  EXPECT_TRUE(findings.unlisted.empty()) << findings.unlisted.front().name;
  std::vector<dorantek::CaseOnlyMatch> caseOnly;
  dorantek::forEachCaseOnly(
      findings, [&](const dorantek::CaseOnlyMatch& match) { caseOnly.push_back(match); });
  ASSERT_EQ(caseOnly.size(), 1u);
  EXPECT_EQ(dorantek::caseOnlyCount(findings), 1u);
  EXPECT_EQ(caseOnly[0].diskName, "B.ZIP");
  EXPECT_EQ(caseOnly[0].record.area, 3);
  EXPECT_EQ(findings.totals.filesFound, 3);
  EXPECT_EQ(findings.totals.bytesFound, 7u);
  EXPECT_TRUE(findings.sameFiles.empty());
}

// Byte totals past 2^64 stop at the largest value instead of wrapping, and the
// text and the JSON both show them unsigned: two files of 2^63 - 1 bytes found,
// and two not listed.
TEST(HealthAudit, ByteTotalsSaturateInsteadOfWrapping) {
  constexpr std::uint64_t kHuge = 0x7FFFFFFFFFFFFFFFu;
  testing_support::MemoryFileSystem fileSystem;
  fileSystem.addFile("ONE\\A.ZIP", "a");
  dorantek::HealthAudit audit(fileSystem);
  audit.runBegins({});
  dorantek::AreaInfo area{1, {}};
  area.record.areaName = "Area";
  area.record.areaPath = "ONE\\";
  audit.areaBegins(area);
  for (std::uint32_t position = 1; position <= 3; ++position) {
    dorantek::Entry entry;
    entry.area = 1;
    entry.position = position;
    entry.record.fileName = "A.ZIP       ";
    entry.found = fileSystem.findFirst("ONE\\A.ZIP");
    ASSERT_TRUE(entry.found);
    entry.found->size = kHuge;
    entry.kind = dorantek::EntryKind::kFile;
    audit.entry(entry);
  }
  audit.areaEnds(area, {});
  audit.runEnds({});
  const HealthFindings& findings = audit.findings();
  waitForSameFiles(findings);
  EXPECT_EQ(findings.totals.bytesFound, UINT64_MAX);

  HealthFindings totals;
  totals.compiled = dorantek::DateTime{2026, 5, 4, 9, 8, 0};
  totals.totals = {1, 4, 2, UINT64_MAX, 0, 2, UINT64_MAX};
  const std::string text = dorantek::formatHealthReport(totals);
  EXPECT_NE(text.find("  files found: 2, 18446744073709551615 bytes\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  not listed: 2, 18446744073709551615 bytes\n"), std::string::npos);
  std::string json;
  dorantek::writeHealthJson(totals, [&](std::string_view piece) { json.append(piece); });
  EXPECT_NE(json.find("\"bytesFound\": 18446744073709551615,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"notListedBytes\": 18446744073709551615}"), std::string::npos);
}

// Files named by several records: areas sharing one directory, some files
// named by two or three of them, one of the areas numbered past what a byte
// holds.
TEST(HealthAudit, FilesNamedTwiceAreFoundAcrossAreasSharingADirectory) {
  testing_support::MemoryFileSystem memory;
  for (int i = 0; i < 50; ++i) memory.addFile("ONE\\F" + std::to_string(i) + ".ZIP", "x");
  dorantek::HealthAudit audit(memory);
  audit.runBegins({});
  const auto runArea = [&](int number, int first, int last) {
    dorantek::AreaInfo area{number, {}};
    area.record.areaName = "Area";
    area.record.areaPath = "ONE\\";
    audit.areaBegins(area);
    std::uint32_t position = 0;
    for (int i = first; i <= last; ++i) {
      dorantek::Entry entry;
      entry.area = number;
      entry.position = ++position;
      const std::string name = "F" + std::to_string(i) + ".ZIP";
      entry.record.fileName = name + std::string(12 - name.size(), ' ');
      entry.found = memory.findFirst(dorantek::lookUpPath(area.record.areaPath, entry.record));
      entry.kind = dorantek::EntryKind::kFile;
      audit.entry(entry);
    }
    audit.areaEnds(area, {});
  };
  runArea(1, 0, 49);
  runArea(2, 10, 19);
  runArea(300, 15, 15);
  audit.runEnds({});
  const HealthFindings& findings = audit.findings();
  waitForSameFiles(findings);
  ASSERT_EQ(findings.sameFiles.size(), 10u);
  EXPECT_EQ(findings.sameFiles[0].records.size(), 2u);
  ASSERT_EQ(findings.sameFiles[5].records.size(), 3u);  // F15.ZIP
  EXPECT_EQ(findings.sameFiles[5].records[1].record.position, 6u);
  EXPECT_EQ(findings.sameFiles[5].records[2].record.area, 300);
  const std::string text = dorantek::formatHealthReport(findings);
  // The directory as the host spells it, ending in its separator.
  const std::string one = "one" + std::string(1, dorantek::hostSeparators().front());
  EXPECT_NE(text.find("  area 1 (Area), record 16: F15.ZIP in " + one +
                      "; area 2 (Area), record 6: F15.ZIP in " + one +
                      "; area 300 (Area), record 1: F15.ZIP in " + one + "\n"),
            std::string::npos)
      << text;
}

// An audit dropped before the run's end (a stopped run) waits for the tasks it
// handed to the helpers, which read what it holds: here the pool's one thread
// is held up, with the area's match behind it, until after a while.
TEST(HealthAudit, AnAuditDroppedMidwayWaitsForItsHelpers) {
  testing_support::MemoryFileSystem memory;
  for (int i = 0; i < 20; ++i) memory.addFile("ONE\\F" + std::to_string(i) + ".ZIP", "x");
  dorantek::TaskPool helpers(1);
  std::promise<void> open;
  std::atomic<bool> opened{false};
  helpers.add([held = open.get_future()] { held.wait(); });
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    opened = true;
    open.set_value();
  });
  {
    dorantek::HealthAudit audit(memory, &helpers);
    audit.runBegins({});
    dorantek::AreaInfo area{1, {}};
    area.record.areaName = "Area";
    area.record.areaPath = "ONE\\";
    audit.areaBegins(area);
    for (std::uint32_t i = 0; i < 10; ++i) {
      dorantek::Entry entry;
      entry.area = 1;
      entry.position = i + 1;
      const std::string name = "f" + std::to_string(i) + ".zip";
      entry.record.fileName = name + std::string(12 - name.size(), ' ');
      entry.found = memory.findFirst(dorantek::lookUpPath(area.record.areaPath, entry.record));
      entry.kind = dorantek::EntryKind::kFile;
      audit.entry(entry);
    }
    audit.areaEnds(area, {});
  }
  EXPECT_TRUE(opened);
  opener.join();
}

// Lost files and case-only matches are kept aside as they come: whether a scratch file holds them,
// none can be made, or one stops taking writes, the findings are the same, in
// report order, also when the areas do not come in order, and with helper
// threads or without.
TEST(HealthAudit, FindingsKeptAsideComeBackTheSameWhateverTheScratchFile) {
  testing_support::MemoryFileSystem memory;
  for (int i = 0; i < 300; ++i) {
    memory.addFile("ONE\\f" + std::to_string(i) + ".zip", "x");
  }
  memory.addFile("TWO\\SAME.ZIP", "same");
  const auto runAudit = [&](dorantek::FileSystem& fileSystem, const std::vector<int>& order,
                            dorantek::TaskPool* helpers) {
    dorantek::HealthAudit audit(fileSystem, helpers);
    audit.runBegins({});
    for (const int number : order) {
      dorantek::AreaInfo area{number, {}};
      area.record.areaName = "Area";
      area.record.areaPath = number == 1 ? "ONE\\" : "TWO\\";
      audit.areaBegins(area);
      const auto record = [&](std::uint32_t position, const std::string& name) {
        dorantek::Entry entry;
        entry.area = number;
        entry.position = position;
        entry.record.fileName = name + std::string(12 - name.size(), ' ');
        entry.record.description = std::string(200, 'd') + std::to_string(position);
        entry.found = memory.findFirst(dorantek::lookUpPath(area.record.areaPath, entry.record));
        entry.kind = entry.found ? dorantek::EntryKind::kFile : dorantek::EntryKind::kLost;
        audit.entry(entry);
      };
      // Enough lost files to fill several blocks of the scratch file.
      for (std::uint32_t i = 1; i <= 3000; ++i) {
        if (number == 1 && i <= 300) {
          record(i, "F" + std::to_string(i - 1) + ".ZIP");
        } else {
          record(i, "L" + std::to_string(i) + ".ZIP");
        }
      }
      if (number == 2) {
        record(3001, "SAME.ZIP");
        record(3002, "same.zip");
      }
      audit.areaEnds(area, {});
    }
    audit.runEnds({});
    const HealthFindings& findings = audit.findings();
    waitForSameFiles(findings);
    EXPECT_EQ(dorantek::lostCount(findings), 2u * 3000 - 300);
    EXPECT_EQ(dorantek::caseOnlyCount(findings), 301u);
    EXPECT_EQ(findings.sameFiles.size(), 1u);
    std::string json;
    dorantek::writeHealthJson(findings, [&](std::string_view piece) { json.append(piece); });
    // Every piece of the text ends with a whole line, in either line end.
    const std::string text = dorantek::formatHealthReport(findings);
    std::string crlf;
    dorantek::writeHealthReport(findings, "\r\n", [&](std::string_view piece) {
      EXPECT_TRUE(piece.ends_with("\r\n"));
      crlf.append(piece);
    });
    EXPECT_EQ(testing_support::withLfLineEnds(crlf), text);
    EXPECT_EQ(std::count(crlf.begin(), crlf.end(), '\n'),
              std::count(crlf.begin(), crlf.end(), '\r'));
    return text + json;
  };

  dorantek::FileSystem& plain = memory;
  const std::string expected = runAudit(plain, {1, 2}, nullptr);
  EXPECT_NE(expected.find("Lost files: 5700\n  area 1 (Area), record 301: L301.ZIP"),
            std::string::npos);
  // The directories as the host spells them, ending in its separator.
  const std::string separator(1, dorantek::hostSeparators().front());
  const std::string one = "one" + separator;
  const std::string two = "two" + separator;
  EXPECT_NE(expected.find("\n  area 2 (Area), record 3000: L3000.ZIP, not in " + two + " - ddd"),
            std::string::npos);
  EXPECT_NE(
      expected.find("Case-only matches: 301\n  area 1 (Area), record 1: F0.ZIP found as " + one +
                    "f0.zip\n  area 1 (Area), record 2: F1.ZIP found as " + one + "f1.zip\n"),
      std::string::npos);
  EXPECT_NE(expected.find("Files listed more than once: 1\n  area 2 (Area), record 3001: SAME.ZIP "
                          "in " +
                          two + "; area 2 (Area), record 3002: same.zip in " + two + "\n"),
            std::string::npos)
      << expected.substr(expected.find("Files listed"), 300);

  const struct {
    const char* what;
    bool noScratch;
    long writesBeforeFailure;
    std::vector<int> order;
  } cases[] = {
      {"no scratch file", true, -1, {1, 2}},
      {"a scratch file that fails at once", false, 0, {1, 2}},
      {"a scratch file that fails later", false, 2, {1, 2}},
      {"areas out of order", false, -1, {2, 1}},
  };
  // The same again with the directories read and the lines made on helpers.
  dorantek::TaskPool helpers(3);
  EXPECT_EQ(runAudit(plain, {1, 2}, &helpers), expected);
  for (const auto& c : cases) {
    testing_support::FaultyFileSystem faulty(memory);
    faulty.noScratch = c.noScratch;
    faulty.scratchWritesBeforeFailure = c.writesBeforeFailure;
    EXPECT_EQ(runAudit(faulty, c.order, &helpers), expected) << c.what;
  }
}

}  // namespace

namespace {

// The catalogue's "health" member: text escaped for JSON and transcoded, and a
// long list handed out in pieces that each end after a whole finding.
TEST(HealthJson, TextIsEscapedAndLongListsComeInPieces) {
  HealthFindings findings;
  findings.areaNames = {{1, "Caf\x82 \"one\""}};
  findings.lost.push_back({{1, 2, "A\\B.ZIP"}, "Tab\there", "", "X\\"});
  for (int i = 0; i < 3000; ++i) {
    findings.unlisted.push_back(
        {"S/", {1}, "file" + std::to_string(i) + "\xE9.zip", 5, stampOf(1993, 1, 2, 3, 4)});
  }
  std::vector<std::string> pieces;
  dorantek::writeHealthJson(findings, [&](std::string_view piece) { pieces.emplace_back(piece); });
  ASSERT_GT(pieces.size(), 1u);
  std::string whole;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_LE(pieces[i].size(), 65u * 1024) << i;
    if (i + 1 < pieces.size()) {
      EXPECT_TRUE(pieces[i].ends_with("}")) << i;
    }
    whole += pieces[i];
  }
  EXPECT_TRUE(
      whole.starts_with("{\n    \"configuredLevel\": 0,\n    \"lost\": [\n      "
                        "{\"area\": 1, \"areaName\": \"Caf\xC3\xA9 \\\"one\\\"\", "
                        "\"record\": 2, \"name\": \"A\\\\B.ZIP\", \"directory\": null, "
                        "\"dosDirectory\": \"X\\\\\", \"description\": \"Tab\xE2\x97\x8B"
                        "here\"}\n    ],\n"))
      << whole.substr(0, 400);
  // A name on disk that is no UTF-8 is read as CP437.
  EXPECT_NE(
      whole.find("{\"directory\": \"S/\", \"areas\": [1], \"name\": \"file2999\xCE\x98.zip\", "
                 "\"size\": 5, \"date\": \"1993-01-02\", \"time\": \"03:04:00\"}\n    ],"),
      std::string::npos);
  EXPECT_TRUE(whole.ends_with("\"notListedBytes\": 0}\n  }")) << whole.substr(whole.size() - 200);
}

}  // namespace
