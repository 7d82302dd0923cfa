// The run as one JSON document (described field by field in docs/json.md): when
// it was compiled, the new-files window, the header and footer text, every
// listed area with its entries in list order and its counts, and the totals.
//
// The document is written as the run goes, entry by entry, so memory stays flat
// whatever the size of the board: an area's counts follow its entries, and a
// file's description lines (the record's own and its continuations) are closed
// only when the next entry begins. Text is UTF-8, transcoded as the UTF-8 lists
// are.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "publish/publication.h"
#include "run/sink.h"

namespace dorantek {

// A member of the catalogue's top-level object that another output contributes
// (the health report's findings, for one). Its value is written once, at the end
// of the run, after the totals: the output that contributes it must be told of
// the run's end before the catalogue is.
class CatalogueSection {
 public:
  virtual ~CatalogueSection() = default;
  // The member's name; a plain ASCII word, unique within the catalogue.
  virtual std::string_view memberName() const = 0;
  // Writes the member's value, one JSON value in UTF-8, through `write` in as
  // many pieces as suits it.
  virtual void writeValue(const std::function<void(std::string_view)>& write) = 0;
};

class JsonCatalogue final : public RunSink {
 public:
  // Writes the document into the file `file` of `publication`.
  JsonCatalogue(Publication& publication, PlannedId file);
  ~JsonCatalogue() override;

  // Adds `section` to the document.
  void addSection(std::unique_ptr<CatalogueSection> section) {
    sections_.push_back(std::move(section));
  }

  void runBegins(const RunStart& start) override;
  void areaBegins(const AreaInfo& area) override;
  void entry(const Entry& entry) override;
  void areaEnds(const AreaInfo& area, const AreaTally& tally) override;
  // Writes the totals, the footer and the contributed sections, and closes the
  // document.
  void runEnds(const RunEnd& end) override;

 private:
  void closeEntry();

  Publication& publication_;
  PlannedId file_;
  OutputFile* out_ = nullptr;
  std::vector<std::unique_ptr<CatalogueSection>> sections_;
  bool firstArea_ = true;
  bool firstEntry_ = true;
  bool entryOpen_ = false;  // a file's description lines that continuations extend
  std::string text_;        // scratch, reused
};

}  // namespace dorantek
