#include "lists/outputguard.h"

#include <utility>

#include "bbsdata/arearecord.h"
#include "bbsdata/filerecord.h"
#include "core/stop.h"

namespace dorantek {

OutputGuard::OutputGuard(Platform& platform, const ListConfig& config, const AreaSet& areas)
    : platform_(platform) {
  learn("the input " + std::string(kConfigFileName), std::string(kConfigFileName));
  learn("the input " + std::string(kAreaDatabaseName), std::string(kAreaDatabaseName));
  for (int n = 1; n <= kMaxArea; ++n) {
    if (areas.isMarked(n)) learn("the input " + areaFileListName(n), areaFileListName(n));
  }
  if (!config.headerName.empty()) learn("the header " + config.headerName, config.headerName);
  if (!config.footerName.empty()) learn("the footer " + config.footerName, config.footerName);
}

void OutputGuard::learn(std::string description, const std::string& dosPath) {
  if (auto identity = platform_.fileSystem.identify(dosPath)) {
    known_.push_back({std::move(description), std::move(*identity)});
  }
}

std::unique_ptr<ListWriter> OutputGuard::create(const std::string& dosPath) {
  const auto identity = platform_.fileSystem.identify(dosPath);
  // Writing to a character device (/dev/null) destroys nothing, however many
  // lists go there.
  if (identity && !identity->isCharacterDevice) {
    for (const Known& known : known_) {
      if (known.identity == *identity) {
        platform_.console.write(dosPath + " is the same file as " + known.description + ".\n");
        ioFailureStop(kAccessDenied, "create " + dosPath);
      }
    }
  }
  auto list = createList(platform_.fileSystem, dosPath);
  // Created now, it is known by its own numbers.
  learn("the list " + dosPath, dosPath);
  return list;
}

}  // namespace dorantek
