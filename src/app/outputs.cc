/*
 * Turns the options that ask for further outputs into planned files, then into one sink that
 * drives them all. Planning registers each output's files with the publication and keeps the
 * returned ids under the output's table row. Making walks the thread groups, hands each factory
 * the ids of its row, and passes every finished group to the threaded sinks.
 */
#include "app/outputs.h"

#include <utility>

#include "outputs/jsoncatalogue.h"
#include "run/threadedsinks.h"

namespace dorantek {

PlannedOutputs planOutputs(Publication& publication, const Options& options,
                           const ListConfig& config, const AreaSet& areas) {
  PlannedOutputs planned;
  for (const OptionRow* row : outputsAskedFor(options)) {
    planned.emplace_back(row, row->output->plan(options, config, areas, publication));
  }
  return planned;
}

std::unique_ptr<RunSink> makeOutputs(Platform& platform, Publication& publication,
                                     const Options& options, const ListConfig& config,
                                     const AreaSet& areas, const ListFiles& lists,
                                     const PlannedOutputs& planned) {
  if (planned.empty()) return nullptr;
  // Each group is told every event on a thread of its own (an output that
  // reads another's findings joins that one's group).
  auto outputs = std::make_unique<ThreadedSinks>();
  // One object serves all factories, so a pointer left by an earlier one, such as the audit,
  // reaches those made later.
  OutputMaking making{platform, publication, options, config, areas, lists};
  making.ownFiles = publication.ownFiles();
  // Looked up by row because the group order can differ from the planned order: report, html, json
  // is planned so, but grouped as report with json, then html.
  const auto filesOf = [&planned](const OptionRow* row) -> const std::vector<PlannedId>& {
    for (const auto& [planning, files] : planned) {
      if (planning == row) return files;
    }
    // Static, since the lambda returns a reference that must outlive the call.
    static const std::vector<PlannedId> kNone;
    return kNone;
  };
  for (const OutputGroup& group : groupOutputs(options)) {
    std::vector<std::unique_ptr<RunSink>> sinks;
    for (const OptionRow* row : group.rows) row->output->make(making, filesOf(row), sinks);
    outputs->addOwnedGroup(std::move(sinks), group.endsOnCallingThread ? RunEndsOn::kCallingThread
                                                                       : RunEndsOn::kOwnThread);
  }
  if (outputs->empty()) return nullptr;
  return outputs;
}

}  // namespace dorantek
