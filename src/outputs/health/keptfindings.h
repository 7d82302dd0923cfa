// The lost files and the case-only matches, kept in spill buffers as they come
// (in report order; a board may hold hundreds of thousands): each as the
// report's line, "\n" ending it, so that the report's longest sections are
// copied out at the end, and as values for the catalogue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "outputs/health/lines.h"
#include "outputs/health/spillbuffer.h"
#include "outputs/healthfindings.h"

namespace dorantek::health {

// The index of no directory: a lost file whose directory does not exist.
inline constexpr std::uint32_t kNoDirectoryIndex = UINT32_MAX;

// Case-only matches of one area, in record order as they came; their report
// lines and catalogue values are made on a helper thread.
struct CaseOnlyBatch {
  struct Match {
    std::uint32_t position = 0;
    std::uint32_t directory = 0;  // its index
    const std::string* directoryPath = nullptr;
    std::uint32_t nameAt = 0;  // in `names`: the record's name, then the name on disk
    std::uint16_t nameSize = 0;
    std::uint16_t diskNameSize = 0;
  };
  int area = 0;
  std::string areaText;  // "area N (name)"
  std::vector<Match> matches;
  std::string names;
  // Made by format():
  std::string lines;   // the report's lines, each ending in "\n"
  std::string values;  // as KeptFindings keeps them for the catalogue

  void clear();
  void format();
};

class KeptFindings final : public SpilledFindings {
 public:
  KeptFindings(FileSystem& fileSystem, const std::map<int, std::string>& areaNames);

  void addLost(const LostFile& lost, std::uint32_t directory);
  // A batch of case-only matches of one area, in record order, its lines and
  // values made. The batches come one at a time, in order, perhaps each on
  // another thread; nothing else here touches what they fill until the run's end.
  void addCaseOnly(const CaseOnlyBatch& batch);

  // Whether the findings came in report order.
  bool inOrder() const { return inOrder_ && caseOnlyInOrder_; }
  // The directories' paths, by index, once all are known.
  void setDirectories(std::vector<std::string> paths) { paths_ = std::move(paths); }

  std::size_t lostCount() const override { return lostCount_; }
  std::size_t caseOnlyCount() const override { return caseOnlyCount_; }
  void forEachLost(const std::function<void(const LostFile&)>& each) const override;
  void forEachCaseOnly(const std::function<void(const CaseOnlyMatch&)>& each) const override;
  void writeLostLines(std::string_view lineEnd,
                      const std::function<void(std::string_view)>& write) const override;
  std::vector<std::pair<int, std::uint64_t>> caseOnlyAreas() const override {
    return caseOnlyAreas_;
  }
  std::uint64_t caseOnlyLinesSize() const override { return caseOnlyLines_.size(); }
  void writeCaseOnlyLines(std::uint64_t from, std::uint64_t to, std::string_view lineEnd,
                          const std::function<void(std::string_view)>& write) const override;
  int copyCaseOnlyLines(std::uint64_t from, std::uint64_t to, WritableFile& file) const override {
    return caseOnlyLines_.copyTo(from, to, file);
  }

 private:
  struct Place {
    int area = 0;
    std::uint32_t position = 0;
    bool operator<(const Place& other) const;
  };
  void directory(std::uint32_t index, std::string& out) const;

  SpillBuffer lost_;
  SpillBuffer caseOnly_;
  SpillBuffer lostLines_;
  SpillBuffer caseOnlyLines_;
  std::vector<std::pair<int, std::uint64_t>> caseOnlyAreas_;  // where each area's lines begin
  LineFormat format_;
  std::string line_;
  std::string encoded_;
  std::size_t lostCount_ = 0;
  std::size_t caseOnlyCount_ = 0;
  bool inOrder_ = true;          // the lost files
  bool caseOnlyInOrder_ = true;  // the case-only matches
  Place lastLost_;
  Place lastCaseOnly_;
  std::vector<std::string> paths_;
};

}  // namespace dorantek::health
