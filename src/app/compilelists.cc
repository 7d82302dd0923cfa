/*
 * Runs one compilation of the lists from planning to publishing. compileLists registers the inputs
 * and the lists with one Publication, has them checked, and begins it before compileRun writes.
 * compileRun opens the area database, then feeds one stream of entries through a fan of sinks to
 * the classic lists and, when set, the further outputs. The totals of that stream go into the
 * RunEnd that closes both.
 */
#include "app/compilelists.h"

#include <memory>
#include <utility>

#include "app/diagnostics.h"
#include "bbsdata/arearecord.h"
#include "bbsdata/filerecord.h"
#include "core/stop.h"
#include "run/entrystream.h"

namespace dorantek {

void planInputs(Publication& publication, const ListConfig& config, const AreaSet& areas) {
  publication.planInput("the input " + std::string(kConfigFileName), kConfigFileName);
  publication.planInput("the input " + std::string(kAreaDatabaseName), kAreaDatabaseName);
  // Area numbers start at 1 and kMaxArea itself is included; only marked areas have a list to
  // protect.
  for (int n = 1; n <= kMaxArea; ++n) {
    if (areas.isMarked(n)) {
      publication.planInput("the input " + areaFileListName(n), areaFileListName(n));
    }
  }
  if (!config.headerName.empty()) {
    publication.planInput("the header " + config.headerName, config.headerName);
  }
  if (!config.footerName.empty()) {
    publication.planInput("the footer " + config.footerName, config.footerName);
  }
}

ListTotals compileRun(Platform& platform, const ListConfig& config, const AreaSet& areas,
                      Publication& publication, const ListFiles& lists,
                      const CompileSettings& settings) {
  int error = kNoError;
  const auto database = openAreaDatabase(platform.fileSystem, &error);
  if (!database) fatalStop(kAreaDatabaseMissing, kAreaDatabaseName, error);

  ClassicLists classic(platform, config, publication, lists);
  // Tapped before open(), which already writes the opening parts; a later tap would miss those
  // bytes.
  if (settings.outputs != nullptr && settings.outputs->wantsListBytes()) {
    classic.tapLists(*settings.outputs);
  }
  const RunStart start = classic.open();
  tellUnmappedDrives(platform);
  SinkFan sinks;
  sinks.add(classic);
  if (settings.outputs != nullptr) {
    settings.outputs->runBegins(start);
    sinks.add(*settings.outputs);
  }

  StreamSettings stream{config, start.referenceStamp, settings.jobs};
  RunEnd end;
  end.totals = streamAreas(platform, *database, areas, stream, sinks);
  if (settings.outputs != nullptr) settings.outputs->streamEnds();

  // The order matters: complete() is handed the totals, so they are set first, and the footer
  // lines are taken after it but before close().
  classic.complete(end);
  if (settings.outputs != nullptr) end.footerLines = classic.footerLines();
  classic.close();
  // The outputs that read the lists back (the archives) read their new
  // versions: the lists take their names only once every output is complete too.
  if (settings.outputs != nullptr) settings.outputs->runEnds(end);
  return end.totals;
}

ListTotals compileLists(Platform& platform, const ListConfig& config, const AreaSet& areas,
                        const CompileSettings& settings) {
  Publication publication(platform);
  planInputs(publication, config, areas);
  const ListFiles lists = planClassicLists(publication, config);
  publication.check();
  publication.begin();
  const ListTotals totals = compileRun(platform, config, areas, publication, lists, settings);
  // A stop in compileRun leaves by exception, so commit() is not reached.
  publication.commit();
  return totals;
}

}  // namespace dorantek
