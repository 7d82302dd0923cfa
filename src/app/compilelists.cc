/*
 * Carries one run from the area database to finished lists that still wait for their names.
 * compileRun feeds a fan of sinks from one entry stream: the classic lists, joined by the further
 * outputs when there are any. Each step needs the one before: opening yields the stamp the stream
 * takes, and the stream yields the totals that complete() and runEnds() are given. A stop on the
 * way skips publish().
 */
#include "app/compilelists.h"

#include <memory>
#include <utility>

#include "app/diagnostics.h"
#include "bbsdata/arearecord.h"
#include "core/stop.h"
#include "run/entrystream.h"

namespace dorantek {

CompiledRun compileRun(Platform& platform, const ListConfig& config, const AreaSet& areas,
                       const CompileSettings& settings) {
  int error = kNoError;
  const auto database = openAreaDatabase(platform.fileSystem, &error);
  if (!database) fatalStop(kAreaDatabaseMissing, kAreaDatabaseName, error);

  // On the heap, so that `classic` stays valid when ownership passes to the caller, who publishes.
  auto lists = std::make_unique<ClassicLists>(platform, config, areas);
  ClassicLists& classic = *lists;
  // Tapped before open(), which already writes the lists' opening parts.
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

  classic.complete(end);
  if (settings.outputs != nullptr) end.footerLines = classic.footerLines();
  classic.close();
  // The outputs that read the lists back by name (the archives) read their new
  // versions: the lists take their names only once every output is complete too.
  if (settings.outputs != nullptr) settings.outputs->runEnds(end);
  return CompiledRun{end.totals, std::move(lists)};
}

ListTotals compileLists(Platform& platform, const ListConfig& config, const AreaSet& areas,
                        const CompileSettings& settings) {
  CompiledRun run = compileRun(platform, config, areas, settings);
  run.lists->publish();
  return run.totals;
}

}  // namespace dorantek
