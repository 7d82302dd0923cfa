#include "app/compilelists.h"

#include "app/diagnostics.h"
#include "bbsdata/arearecord.h"
#include "core/stop.h"
#include "lists/listrun.h"
#include "run/entrystream.h"

namespace dorantek {

ListTotals compileLists(Platform& platform, const ListConfig& config, const AreaSet& areas,
                        const CompileSettings& settings) {
  int error = kNoError;
  const auto database = openAreaDatabase(platform.fileSystem, &error);
  if (!database) fatalStop(kAreaDatabaseMissing, kAreaDatabaseName, error);

  ClassicLists classic(platform, config, areas);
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
  if (settings.outputs != nullptr) {
    end.footerLines = classic.footerLines();
    settings.outputs->listsComplete(end);
  }
  classic.close();
  // The lists are complete: they take their names before the outputs end, which
  // read them back by name (the archives).
  classic.publish();
  if (settings.outputs != nullptr) settings.outputs->runEnds(end);
  return end.totals;
}

}  // namespace dorantek
