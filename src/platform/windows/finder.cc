/*
 * Looks up DOS paths against folder indexes that the finders of one section share. A path is split
 * into directory and name; the directory selects a slot, whose folder is read once by whichever
 * finder needs it first, and the name is then sought in that slot's index. Since the index is a
 * snapshot, files this process writes are checked against the written set and measured afresh.
 * Peers share the section and the written set, but each keeps its own last slot without a lock, so
 * threads need a finder each.
 */
#include "platform/windows/finder.h"

#include <optional>
#include <string>
#include <string_view>

#include "core/cp437.h"
#include "platform/dospath.h"
#include "platform/windows/resolution.h"

namespace dorantek::windows_host {

namespace {

class WindowsFinder final : public FileFinder {
 public:
  WindowsFinder(const WrittenFiles& written, std::shared_ptr<SectionIndexes> section)
      : written_(written), section_(std::move(section)) {}

  std::unique_ptr<FileFinder> newPeer() const override {
    return std::make_unique<WindowsFinder>(written_, section_);
  }

  std::optional<FoundFile> findFirst(std::string_view dosPath) override {
    std::string_view directoryPart;
    std::string_view namePart;
    splitDirectory(dosPath, directoryPart, namePart);
    if (namePart.empty() || namePart.front() == '.') return std::nullopt;
    const SectionIndexes::Slot& slot = slotOf(directoryPart);
    const FoundFile* found = slot.index->find(namePart);
    if (found == nullptr) {
      // A file this run makes where there was none: not in the folder yet.
      if (!slot.folder || written_.empty() || hasWildcards(namePart)) return std::nullopt;
      const auto written = written_.find(*slot.folder, hostName(namePart));
      if (!written || written->temporary.empty()) return std::nullopt;
      auto name = cp437Name(written->spelling);
      if (!name) return std::nullopt;
      FoundFile out{std::move(*name), 0, {}};
      out.beingWritten = true;
      // The temporary file is tried first. Once it has been published it is gone and its bytes
      // stand under the target name, which the second try finds.
      if (!detailNow(written->temporary, out) && !detailNow(written->target, out)) {
        return std::nullopt;
      }
      return out;
    }
    FoundFile out = *found;
    if (slot.folder && !written_.empty()) {
      const std::wstring name = hostName(out.name);
      const auto written = written_.find(*slot.folder, name);
      out.beingWritten = written.has_value();
      // Its size and time as they are now, not as the folder was read.
      if (written) {
        // If the fresh query fails, `out` keeps the size and time from the index.
        detailNow(written->temporary.empty() ? joined(slot.path, {name}, 1) : written->temporary,
                  out);
      }
    }
    return out;
  }

 private:
  const SectionIndexes::Slot& slotOf(std::string_view dosDirectory) {
    // Successive look-ups in one directory skip the section's map; holding the pointer also keeps
    // the slot alive.
    if (last_ && lastKey_ == dosDirectory) return *last_;
    lastKey_.assign(dosDirectory);
    last_ = section_->slotOf(dosDirectory);
    SectionIndexes::Slot& slot = *last_;
    // Peers that arrive during the read wait for it and then see all three fields filled. If the
    // read throws, the flag stays unset and the next caller tries again.
    std::call_once(slot.read, [&] {
      slot.path = resolve(dosDirectory).path;
      slot.folder = folderIdentity(slot.path);
      slot.index = std::make_shared<const DirectoryIndex>(slot.path);
    });
    return slot;
  }

  // Changes `out` only when the query succeeds, so callers may fall back on what it held.
  static bool detailNow(const std::wstring& path, FoundFile& out) {
    WIN32_FILE_ATTRIBUTE_DATA now{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &now)) return false;
    out.size = sizeOf(now.nFileSizeHigh, now.nFileSizeLow);
    out.stamp = stampOfHostTime(now.ftLastWriteTime);
    return true;
  }

  // Held by reference, here and in each peer: the set must outlive them all.
  const WrittenFiles& written_;
  std::shared_ptr<SectionIndexes> section_;
  std::shared_ptr<SectionIndexes::Slot> last_;
  std::string lastKey_;
};

}  // namespace

std::unique_ptr<FileFinder> makeFinder(const WrittenFiles& written,
                                       std::shared_ptr<SectionIndexes> section) {
  return std::make_unique<WindowsFinder>(written, std::move(section));
}

}  // namespace dorantek::windows_host
