// The four classic lists again, in UTF-8: the same lines with the same CR LF
// ends, under the same file names, in a directory named on the command line.
//
// A UTF-8 list is its classic list transcoded: the header and footer lines as
// they are, every other byte by the IBM PC table, the control bytes within names
// and descriptions as the glyphs DOS shows for them and only CR LF pairs kept as
// line ends. The areas' sections of the all-files list, by far the largest part,
// are transcoded from the list's own bytes as its file takes them: the classic
// lists hand the all-files list on whole after its opening and at the end of each
// area, so the pieces told between an area's beginning and its end are exactly
// its section. Everything else is built by the classic lists' own code and
// transcoded: the frames (lists/listframe.h), the new-files list's lines, the
// summary and the directory list.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "publish/publication.h"
#include "run/sink.h"

namespace dorantek {

class Utf8Lists final : public RunSink {
 public:
  // Writes the lists into the files of `publication` that `files` plan, by
  // ClassicList (planUtf8Lists).
  Utf8Lists(Publication& publication, std::array<std::optional<PlannedId>, 4> files);
  ~Utf8Lists() override;

  // Opens the lists (a failure ends the run) and writes their openings.
  void runBegins(const RunStart& start) override;
  void areaBegins(const AreaInfo& area) override;
  void entry(const Entry& entry) override;
  void areaEnds(const AreaInfo& area, const AreaTally& tally) override;
  // Writes the lists' ends and closes them.
  void runEnds(const RunEnd& end) override;
  // The areas' sections of the all-files list; every other piece is ignored.
  void listWritten(ClassicList list, std::string_view bytes) override;
  bool wantsListBytes() const override { return true; }

 private:
  class Utf8List;
  void write(OutputFile& list, std::string_view cp437);
  // Writes a piece of an area's section of the all-files list.
  void writeSectionPiece(std::string_view cp437);
  void writeText(OutputFile& list, const std::vector<std::string>& lines);

  Publication& publication_;
  std::array<std::optional<PlannedId>, 4> files_;
  const ListConfig* config_ = nullptr;
  OutputFile* allFiles_ = nullptr;
  OutputFile* newFiles_ = nullptr;  // null when the new-files list is off
  OutputFile* summary_ = nullptr;
  OutputFile* directoryList_ = nullptr;
  std::string line_;     // the CP437 line, reused
  std::string encoded_;  // its UTF-8 form, reused
  bool inArea_ = false;  // between an area's beginning and its end
  // The last piece of the all-files list ended in a CR, held back in case the
  // next one begins with its LF.
  bool heldCr_ = false;
};

// Appends CP437 list text as UTF-8: control bytes as their DOS glyphs, except
// that a CR LF pair stays a line end.
void appendListTextAsUtf8(std::string& out, std::string_view cp437);

// The file name of a list: the last component of its DOS path.
std::string_view listFileName(std::string_view dosPath);

// The host path of the UTF-8 copy, in `directory`, of the list at `dosPath`.
std::string utf8ListPath(std::string_view directory, std::string_view dosPath);

// Plans the directory `directory` (a host path) and in it the UTF-8 copy of
// each list of `config`; returns their files by ClassicList.
std::array<std::optional<PlannedId>, 4> planUtf8Lists(Publication& publication,
                                                      const std::string& directory,
                                                      const ListConfig& config);

}  // namespace dorantek
