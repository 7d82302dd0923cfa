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

#include <memory>
#include <string>
#include <string_view>

#include "outputs/stagedoutput.h"
#include "platform/platform.h"
#include "run/sink.h"

namespace dorantek {

class Utf8Lists final : public RunSink {
 public:
  // `directory` is a host path; it is made when missing (its parent must exist).
  Utf8Lists(FileSystem& fileSystem, std::string directory);
  ~Utf8Lists() override;

  // Makes the directory and creates the lists under temporary names: a failure
  // ends the run (ioFailureStop). Two lists whose names are the same would
  // overwrite each other: that ends the run with error 5 at the second.
  void runBegins(const RunStart& start) override;
  void areaBegins(const AreaInfo& area) override;
  void entry(const Entry& entry) override;
  void areaEnds(const AreaInfo& area, const AreaTally& tally) override;
  // Writes the lists' ends and gives each its own name.
  void runEnds(const RunEnd& end) override;
  // The areas' sections of the all-files list; every other piece is ignored.
  void listWritten(ClassicList list, std::string_view bytes) override;
  bool wantsListBytes() const override { return true; }

 private:
  class Utf8List;
  void write(StagedOutput& list, std::string_view cp437);
  // Writes a piece of an area's section of the all-files list.
  void writeSectionPiece(std::string_view cp437);
  void writeText(StagedOutput& list, const std::vector<std::string>& lines);

  FileSystem& fileSystem_;
  std::string directory_;
  const ListConfig* config_ = nullptr;
  std::unique_ptr<StagedOutput> allFiles_;
  std::unique_ptr<StagedOutput> newFiles_;  // null when the new-files list is off
  std::unique_ptr<StagedOutput> summary_;
  std::unique_ptr<StagedOutput> directoryList_;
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

}  // namespace dorantek
