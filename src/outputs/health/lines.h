// The wording of the report's findings of records, shared by the lines made
// while the run goes on and the text made at its end.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "outputs/healthfindings.h"

namespace dorantek::health {

// "YYYY-MM-DD hh:mm"
void appendDateTimeText(std::string& out, const DateTime& when);

// Host bytes (a path or a name on disk) as UTF-8, appended to `out`.
void appendHostText(std::string& out, std::string_view bytes);

// "area N (name)", or "area N" for an area without a name.
void appendAreaText(std::string& out, int number, std::string_view name);

// "AREA, record N: NAME"
void appendRecordText(std::string& out, std::string_view areaText, std::uint32_t position,
                      std::string_view name);

// The line of a record that found its file only by letter case, without its
// end; `joined` is scratch.
void appendCaseOnlyLine(std::string& out, std::string_view areaText, std::uint32_t position,
                        std::string_view name, std::string_view directory,
                        std::string_view diskName, std::string& joined);

// The lines of the report's findings of records, without their line ends.
class LineFormat {
 public:
  explicit LineFormat(const std::map<int, std::string>& areaNames) : areaNames_(areaNames) {}

  // "area N (name)"; the text stands until the next call.
  const std::string& area(int number);
  void record(std::string& out, const RecordPlace& place);
  // Host bytes, the concatenation of `a` and `b`, as UTF-8.
  void host(std::string& out, std::string_view a, std::string_view b = {});
  void lost(std::string& out, const LostFile& lost);
  void caseOnly(std::string& out, const RecordPlace& place, std::string_view directory,
                std::string_view diskName);

 private:
  const std::map<int, std::string>& areaNames_;
  int areaNumber_ = 0;
  std::string areaText_;
  std::string joined_;
};

}  // namespace dorantek::health
