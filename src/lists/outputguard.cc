/*
 * Remembers which host files the run reads and which lists it has made, and stops the run when a
 * new output would land on one of them. The constructor fills known_ with the inputs. create()
 * then checks each list against it before createList() touches anything, and adds the list for the
 * checks after it. Outputs created elsewhere use the same memory through refuseKnown() and
 * learn().
 */
#include "lists/outputguard.h"

#include <utility>

#include "bbsdata/arearecord.h"
#include "bbsdata/filerecord.h"
#include "core/stop.h"

namespace dorantek {

OutputGuard::OutputGuard(Platform& platform, const ListConfig& config, const AreaSet& areas)
    : platform_(platform) {
  learnPath("the input " + std::string(kConfigFileName), std::string(kConfigFileName));
  learnPath("the input " + std::string(kAreaDatabaseName), std::string(kAreaDatabaseName));
  for (int n = 1; n <= kMaxArea; ++n) {
    if (areas.isMarked(n)) learnPath("the input " + areaFileListName(n), areaFileListName(n));
  }
  if (!config.headerName.empty()) {
    learnPath("the header " + config.headerName, config.headerName);
  }
  if (!config.footerName.empty()) {
    learnPath("the footer " + config.footerName, config.footerName);
  }
}

void OutputGuard::learn(std::string description, const std::optional<HostIdentity>& identity) {
  // An input for which the host gives no identity is left out, so it blocks no output.
  if (identity) known_.push_back({std::move(description), *identity});
}

void OutputGuard::learnPath(std::string description, const std::string& dosPath) {
  learn(std::move(description), platform_.fileSystem.identify(dosPath));
}

void OutputGuard::refuseKnown(const std::optional<HostIdentity>& identity,
                              const std::string& shownName, const std::string& outputName,
                              FailedFile named) {
  // Writing to a character device (/dev/null) destroys nothing, however many
  // outputs go there.
  if (!identity || identity->isCharacterDevice) return;
  for (const Known& known : known_) {
    if (known.identity == *identity) {
      // ioFailureStop() ends the run, so the console line has to come first.
      platform_.console.write(shownName + " is the same file as " + known.description + ".\n");
      ioFailureStop(named, kAccessDenied, "create " + outputName,
                    "It is the same file as " + known.description);
    }
  }
}

std::unique_ptr<ListWriter> OutputGuard::create(const std::string& dosPath,
                                                std::unique_ptr<PendingReplacement>& pending) {
  // This look-up must precede createList(): it judges the file that stands at the path now, before
  // it is replaced or overwritten.
  refuseKnown(platform_.fileSystem.identify(dosPath), dosPath, dosPath);
  auto list = createList(platform_.fileSystem, dosPath, pending);
  // Created now, it is known by its own numbers.
  learnPath("the list " + dosPath, dosPath);
  return list;
}

}  // namespace dorantek
