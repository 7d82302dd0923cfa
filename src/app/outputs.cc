#include "app/outputs.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/registry.h"
#include "core/stop.h"
#include "lists/outputguard.h"
#include "outputs/jsoncatalogue.h"
#include "platform/dospath.h"
#include "run/threadedsinks.h"

namespace dorantek {

namespace {

// Every file the outputs of `options` touch, output by output in the order they
// are made, but for those planned first (the UTF-8 lists' directory): no output
// may be a file where one is to be.
std::vector<PlannedOutput> planOutputs(const Options& options, const ListConfig& config,
                                       const AreaSet& areas) {
  std::vector<PlannedOutput> plan;
  for (const OptionRow* row : outputsAskedFor(options)) {
    row->output->plan(options, config, areas, plan);
  }
  std::stable_partition(plan.begin(), plan.end(),
                        [](const PlannedOutput& output) { return output.plannedFirst; });
  return plan;
}

// The directory part of an identity of a file not there yet whose directory is
// missing too ("u8" of "u8/all.txt"), or nothing when its directory exists.
std::string_view missingDirectoryOf(const HostIdentity& identity) {
  const std::size_t slash = identity.newName.rfind('/');
  if (slash == std::string::npos) return {};
  return std::string_view(identity.newName).substr(0, slash);
}

// Stops the run when a file of the planned outputs is an input, a list, or a
// file of an output planned before it, or an existing directory; then, when an
// output's directory does not exist (but for the UTF-8 lists in the directory
// they make), with error 3 as its create would. The lists are not created yet:
// those that exist are known by their file numbers, the others by where they
// will be. Returns the host's identities of the files the run writes: the lists,
// the outputs and their temporary files.
std::vector<HealthAudit::OwnFile> refuseClashes(Platform& platform, const Options& options,
                                                const ListConfig& config, const AreaSet& areas) {
  std::vector<HealthAudit::OwnFile> own;
  const auto lastName = [](const std::string& path, const char* separators) {
    const std::size_t at = path.find_last_of(separators);
    return at == std::string::npos ? path : path.substr(at + 1);
  };
  FileSystem& fileSystem = platform.fileSystem;
  const std::vector<PlannedOutput> plan = planOutputs(options, config, areas);
  if (plan.empty() && options.reportPath.empty()) return own;
  std::vector<std::pair<std::string, std::optional<HostIdentity>>> lists;
  for (const ListFile& listFile : config.lists()) {
    const std::string list(listFile.path);
    lists.emplace_back(list, fileSystem.identify(list));
    if (!lists.back().second) continue;
    HealthAudit::OwnFile file{*lists.back().second, lastName(list, "/\\:")};
    // For the report, a list is written anew under its name, which its
    // directory holds throughout: known by the two, whatever file the name
    // stands for.
    const std::optional<std::string> host =
        file.identity.newName.empty() && !options.reportPath.empty() ? fileSystem.hostPathOf(list)
                                                                     : std::nullopt;
    if (const std::size_t slash = host ? host->find_last_of("/\\") : std::string::npos;
        slash != std::string::npos) {
      const auto folder =
          fileSystem.identifyHost(slash == 0 ? host->substr(0, 1) : host->substr(0, slash));
      if (folder && folder->isDirectory) {
        file.name = host->substr(slash + 1);
        file.identity = HostIdentity{folder->device, folder->number, foldCase(file.name)};
      }
    }
    own.push_back(std::move(file));
  }
  if (plan.empty()) return own;
  OutputGuard guard(platform, config, areas);
  for (const auto& [list, identity] : lists) guard.learn("the list " + list, identity);
  std::vector<std::vector<std::optional<HostIdentity>>> identified;
  for (const PlannedOutput& output : plan) {
    std::vector<std::optional<HostIdentity>>& identities = identified.emplace_back();
    const FailedFile named = failedFileOf(output.files.front().kind);
    for (const PlannedFile& file : output.files) {
      identities.push_back(file.kind == PathKind::kHost ? fileSystem.identifyHost(file.path)
                                                        : fileSystem.identify(file.path));
      const std::optional<HostIdentity>& identity = identities.back();
      guard.refuseKnown(identity, file.path, output.name, named);
      if (identity && identity->isDirectory != file.directory && identity->newName.empty() &&
          !identity->isCharacterDevice) {
        platform.console.write(
            file.path + (file.directory ? " is a file, not a directory.\n" : " is a directory.\n"));
        ioFailureStop(named, kAccessDenied, "create " + output.name);
      }
    }
    for (std::size_t i = 0; i < output.files.size(); ++i) {
      guard.learn(output.files[i].description, identities[i]);
      const PlannedFile& file = output.files[i];
      if (file.directory || !identities[i]) continue;
      own.push_back({*identities[i],
                     lastName(file.path, file.kind == PathKind::kHost ? "/\\" : "/\\:"),
                     file.temporary});
      if (!file.temporary) continue;
      // One left by a stopped run is made anew: known by where it is as well.
      if (file.kind != PathKind::kHost || !identities[i]->newName.empty()) continue;
      const std::size_t slash = file.path.find_last_of("/\\");
      const std::string directory = slash == std::string::npos ? std::string(".")
                                    : slash == 0               ? file.path.substr(0, 1)
                                                               : file.path.substr(0, slash);
      if (const auto folder = fileSystem.identifyHost(directory); folder && folder->isDirectory) {
        own.push_back({HostIdentity{folder->device, folder->number, file.path.substr(slash + 1),
                                    false, false},
                       file.path.substr(slash + 1), true});
      }
    }
  }
  // The directories the run makes (the UTF-8 lists', the site's) in a directory
  // that exists.
  std::vector<HostIdentity> made;
  for (std::size_t n = 0; n < plan.size(); ++n) {
    if (!plan[n].files.front().directory) continue;
    const std::optional<HostIdentity>& directory = identified[n].front();
    if (directory && !directory->newName.empty() && missingDirectoryOf(*directory).empty()) {
      made.push_back(*directory);
    }
  }
  const auto inMade = [&](const HostIdentity& identity, std::string_view missing) {
    for (const HostIdentity& directory : made) {
      if (directory.device == identity.device && directory.number == identity.number &&
          directory.newName == missing) {
        return true;
      }
    }
    return false;
  };
  for (std::size_t n = 0; n < plan.size(); ++n) {
    for (const std::optional<HostIdentity>& identity : identified[n]) {
      if (!identity) continue;
      const std::string_view missing = missingDirectoryOf(*identity);
      if (missing.empty()) continue;
      if (plan[n].inMadeDirectory && inMade(*identity, missing)) continue;
      ioFailureStop(failedFileOf(plan[n].files.front().kind), kPathNotFound,
                    "create " + plan[n].name);
    }
  }
  return own;
}

}  // namespace

std::unique_ptr<RunSink> makeOutputs(Platform& platform, const Options& options,
                                     const ListConfig& config, const AreaSet& areas) {
  std::vector<HealthAudit::OwnFile> own = refuseClashes(platform, options, config, areas);
  // Each group is told every event on a thread of its own (an output that
  // reads another's findings joins that one's group).
  auto outputs = std::make_unique<ThreadedSinks>();
  OutputMaking making{platform, options, config, areas};
  making.ownFiles = std::move(own);
  making.standardOutput = &platform.console;

  for (const OutputGroup& group : groupOutputs(options)) {
    std::vector<std::unique_ptr<RunSink>> sinks;
    for (const OptionRow* row : group.rows) row->output->make(making, sinks);
    outputs->addOwnedGroup(std::move(sinks), group.endsOnCallingThread ? RunEndsOn::kCallingThread
                                                                       : RunEndsOn::kOwnThread);
  }
  if (outputs->empty()) return nullptr;
  return outputs;
}

}  // namespace dorantek
