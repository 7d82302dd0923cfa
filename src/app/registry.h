// The command line as one table: a row per option, and for each further output
// its row says what it plans, how it is made and where it runs. The option
// parsing, the usage text, the clash check and the construction of the outputs
// all read this table; adding an output is its own file and one row here.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"
#include "bbsdata/areascan.h"
#include "config/listconfig.h"
#include "lists/listrun.h"
#include "outputs/healthreport.h"
#include "platform/platform.h"
#include "publish/publication.h"
#include "run/sink.h"

namespace dorantek {

class CatalogueSection;

// What the factories of the outputs are given, and what they leave for the
// outputs made after them.
struct OutputMaking {
  Platform& platform;
  Publication& publication;
  const Options& options;
  const ListConfig& config;
  const AreaSet& areas;
  const ListFiles& lists;
  // The files the run writes (the lists and the outputs), which the board's
  // audit shows as the run's own.
  std::vector<OwnFile> ownFiles{};
  // The audit of the board, once an output has made it; its findings group is
  // the thread group it runs in.
  HealthAudit* findings = nullptr;
};

// Where an output's events are told.
enum class OutputThread {
  kOwn,            // on a thread of its own
  kOpensFindings,  // opens the findings group: made (and planned) before the others
  kJoinsFindings,  // in the findings group when there is one, else on a thread of its own
};

struct FurtherOutput {
  OutputThread thread = OutputThread::kOwn;
  // Its run ends on the run's own thread: it writes to the console there.
  bool endsOnCallingThread = false;
  // Plans every file it writes and every directory it makes, in the order it
  // creates them; returns what `make` needs of them.
  std::vector<PlannedId> (*plan)(const Options& options, const ListConfig& config,
                                 const AreaSet& areas, Publication& publication) = nullptr;
  // Appends its sinks to `group`, the thread group it runs in; `files` are what
  // `plan` returned.
  void (*make)(OutputMaking& making, std::span<const PlannedId> files,
               std::vector<std::unique_ptr<RunSink>>& group) = nullptr;
};

// What follows an option's name: "--name VALUE", "--name=VALUE", or "-xVALUE"
// for a short name.
enum class OptionValue {
  kNone,     // a switch; a value is an error
  kText,     // any text that does not read as another option
  kFile,     // the same, a host path, where "-" stands for the standard output
  kThreads,  // a number of threads, from 1 to 1024
  kUrl,      // an absolute http: or https: URL (isAbsoluteHttpUrl)
};

struct OptionRow {
  std::string_view name{};                 // "--jobs"
  std::array<std::string_view, 3> also{};  // other spellings: "-j"
  OptionValue value = OptionValue::kNone;
  // Where the option is noted: one of these.
  bool Options::*flag = nullptr;
  std::string Options::*text = nullptr;
  unsigned Options::*count = nullptr;
  // Or taken by the option itself, which checks it too: false with `why` set
  // when the value is malformed; the error says it needs `valueName`. An
  // option taken so may be given as often as wanted; any other that takes a
  // value, once.
  bool (*take)(Options& options, std::string_view value, std::string& why) = nullptr;
  std::string_view valueName{};
  // A switch that ends the parsing where it stands (--help, --version); its
  // part of the synopsis starts a line of its own.
  bool endsParsing = false;

  // The usage text: its part of the synopsis ("[--jobs N]"; empty when another
  // row's part names it), the option column of its help line ("-j N, --jobs N";
  // empty: no help line; one too wide for the column stands on a line of its
  // own), and the help, a line for each "\n".
  std::string_view synopsis{};
  std::string_view label{};
  std::string_view help{};

  // The further output it switches on, or null.
  const FurtherOutput* output = nullptr;

  // Whether `options` holds this option (a switch on, a text given).
  bool isSet(const Options& options) const;
  // Whether it is spelt `spelling`.
  bool isNamed(std::string_view spelling) const;
};

// Every option, in the order the usage text shows them.
std::span<const OptionRow> optionTable();

// The rows of the further outputs that `options` switches on, in the order they
// are made: those that open the findings group first, then as the table lists
// them.
std::vector<const OptionRow*> outputsAskedFor(const Options& options);

// Outputs told their events in turn, on a thread of their own.
struct OutputGroup {
  std::vector<const OptionRow*> rows;  // in the order they are made and told
  // Its run ends on the run's own thread: an output of the group writes to the
  // console there.
  bool endsOnCallingThread = false;
};

// The outputs that `options` switches on, in their thread groups, in the order
// they are made: the findings group (the outputs that open it, then those that
// join it), then a group for each other output.
std::vector<OutputGroup> groupOutputs(const Options& options);

}  // namespace dorantek
