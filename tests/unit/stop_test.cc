/*
 * Checks how a run that stops early is described and reported: the text of each numbered message,
 * the line for a runtime error, the exit status derived from a Stop and what the console shows. A
 * stop travels as a thrown Stop, which the tests collect with stopOf and then examine by kind,
 * code and location. MemoryConsole takes the place of the console, and its fields are set by hand
 * to make a break or a termination pending before the next write.
 */
#include "core/stop.h"

#include <gtest/gtest.h>

#include <string>

#include "run/interrupts.h"
#include "support/fakes.h"

namespace dorantek {
namespace {

using testing_support::MemoryConsole;
using testing_support::stopOf;

TEST(FatalMessageText, HoldsTheSevenMessagesAndNothingElse) {
  const struct {
    int code;
    std::string want;
  } cases[] = {
      {1, "Filearea.bbs missing/corrupt.\n"},
      {2, "Header file missing/corrupt.\n"},
      {3, "Footer file missing/corrupt.\n"},
      {4, "Configuration file missing/corrupt.\n"},
      {5,
       "Security line in configuration file is invalid.\n"
       "It must be a number between 1 and 32000\n"},
      {6,
       "\x22Newfiles\x22 line in configuration file is invalid.\n"
       "It must be a number between 1 and 255\n"},
      {7, "Error while trying to find Filearea.??? files.\n"},
      {0, ""},
      {8, ""},
      {-1, ""},
  };
  // Codes 0, 8 and -1 lie just outside the range 1 to 7 and must give an empty text, not a
  // neighbour's message.
  for (const auto& c : cases) {
    EXPECT_EQ(fatalMessageText(c.code), c.want) << c.code;
    // A numbered message ends with 1; a code without a message with 0.
    EXPECT_EQ(exitStatusOf(Stop{StopKind::kFatal, c.code, {}, {}}), c.want.empty() ? 0 : 1)
        << c.code;
  }
}

TEST(RuntimeErrorLine, WritesTheNumberInThreeDigitsAndTheLocation) {
  const struct {
    int error;
    std::string location;
    std::string want;
  } cases[] = {
      {2, "open FILEAREA.7", "Runtime error 002 at open FILEAREA.7.\n"},
      {3, "create C:\\LISTS\\ALLFILES.TXT",
       "Runtime error 003 at create C:\\LISTS\\ALLFILES.TXT.\n"},
      {5, "open FILEAREA.12", "Runtime error 005 at open FILEAREA.12.\n"},
      {100, "read Filearea.bbs", "Runtime error 100 at read Filearea.bbs.\n"},
      {101, "write ALLFILES.TXT", "Runtime error 101 at write ALLFILES.TXT.\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runtimeErrorLine(c.error, c.location), c.want);
    // The error number itself is the exit status, so error 5 ends with 5; the padding to three
    // digits belongs to the text only.
    EXPECT_EQ(exitStatusOf(Stop{StopKind::kIoFailure, c.error, c.location, {}}), c.error);
  }
}

TEST(StopHelpers, ThrowTheStopThatMainTurnsIntoAStatus) {
  const Stop fatal = stopOf([] { fatalStop(kNoAreaFiles); });
  EXPECT_EQ(fatal.kind, StopKind::kFatal);
  EXPECT_EQ(fatal.code, 7);
  const Stop io = stopOf([] { ioFailureStop(100, "read FILEAREA.3"); });
  EXPECT_EQ(io.kind, StopKind::kIoFailure);
  EXPECT_EQ(io.code, 100);
  EXPECT_EQ(io.location, "read FILEAREA.3");
}

TEST(ConsoleWrite, APendingBreakWritesCaretCAndStopsWith255) {
  MemoryConsole console;
  consoleWrite(console, "Filearea: ");
  console.breakPending = true;
  // The pending break is noticed before the text goes out, so "1 - General" never appears and ^C
  // directly follows the earlier prompt.
  const Stop stop = stopOf([&] { consoleWrite(console, "1 - General"); });
  EXPECT_EQ(stop.kind, StopKind::kBreak);
  EXPECT_EQ(exitStatusOf(stop), 255);
  EXPECT_EQ(console.console, "Filearea: ^C\n");
  EXPECT_EQ(console.standardOutput, "");
}

TEST(CheckTermination, EndsTheRunWithTheLineAndStatusOfTheRequest) {
  const struct {
    Termination kind;
    // 128 plus the signal number, as shells report it: 15 for SIGTERM gives 143, 1 for SIGHUP
    // gives 129.
    int status;
    std::string line;
  } cases[] = {{Termination::kTerminate, 143, "Terminated."},
               {Termination::kHangup, 129, "Hangup."}};
  for (const auto& c : cases) {
    MemoryConsole console;
    checkTermination(console);  // nothing pending yet
    console.terminationAt = 1;
    console.terminationKind = c.kind;
    const Stop stop = stopOf([&] { consoleWrite(console, "1 - General"); });
    EXPECT_EQ(stop.kind, StopKind::kEnded);
    EXPECT_EQ(stop.location, c.line);
    EXPECT_EQ(exitStatusOf(stop), c.status);
    // Unlike a break, a termination writes nothing here; its line is carried in the stop's
    // location.
    EXPECT_EQ(console.console, "");
  }
}

TEST(InterruptionOf, ATerminationWinsOverABreakAndABreakShowsCaretC) {
  MemoryConsole console;
  console.breakPending = true;
  const Stop brk = interruptionOf(console);
  EXPECT_EQ(brk.kind, StopKind::kBreak);
  EXPECT_EQ(exitStatusOf(brk), 255);
  EXPECT_EQ(console.console, "^C\n");
  // Making the stop also uses up the break, which would otherwise stop the next console write as
  // well.
  EXPECT_FALSE(console.breakPending);

  // With both requests pending, status 143 and the absent ^C show that the break is passed over.
  MemoryConsole terminated;
  terminated.breakPending = true;
  terminated.terminationAt = 1;
  const Stop ended = interruptionOf(terminated);
  EXPECT_EQ(ended.kind, StopKind::kEnded);
  EXPECT_EQ(exitStatusOf(ended), 143);
  EXPECT_EQ(terminated.console, "");
}

}  // namespace
}  // namespace dorantek
