/*
 * Holds a whole host in memory for tests: one table maps a case-folded key to a file or directory,
 * and DOS paths and host paths both reduce to these keys. A call turns its path into a key first,
 * then takes mutex_ and works on the table; the private helpers that touch the table take no lock
 * and rely on their caller's. A file created to stand for another is entered in replacements_, and
 * look-ups show it under the other's name until replace or remove ends that. Successful removes,
 * replaces and flushes go into a journal in call order. Small fakes for readable files, scratch
 * files and the console complete the host.
 */
#include "support/memoryhost.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/dospath.h"

namespace testing_support {

using dorantek::DosStamp;

// ---------------------------------------------------------------- memory files

MemoryReadableFile::MemoryReadableFile(std::string bytes, std::size_t chunk, std::size_t failAfter,
                                       int failError)
    : bytes_(std::move(bytes)), chunk_(chunk), failAfter_(failAfter), failError_(failError) {}

// A sequential read is a readAt at position_. The position moves by what was delivered, so the end
// of the data or a failure leaves it where it was.
std::ptrdiff_t MemoryReadableFile::read(char* buffer, std::size_t size, int& error) {
  const std::ptrdiff_t got = readAt(position_, buffer, size, error);
  if (got > 0) position_ += static_cast<std::size_t>(got);
  return got;
}

// Every call counts in reads_, those that fail or meet the end included. On success and at the end
// `error` is left untouched.
std::ptrdiff_t MemoryReadableFile::readAt(std::uint64_t offset, char* buffer, std::size_t size,
                                          int& error) {
  ++reads_;
  // The failure is tested before the end of the data: with failAfter_ equal to the file's size,
  // the read that would have returned 0 fails instead.
  if (offset >= failAfter_) {
    error = failError_;
    return -1;
  }
  if (offset >= bytes_.size()) return 0;
  const auto start = static_cast<std::size_t>(offset);
  // Both checks above put start below the size and below failAfter_, so neither subtraction can
  // wrap. With 10 bytes, a chunk of 4 and failAfter_ 6, reads of 8 bytes deliver 4, then 2, then
  // fail at offset 6.
  const std::size_t n = std::min({size, chunk_, bytes_.size() - start, failAfter_ - start});
  bytes_.copy(buffer, n, start);
  return static_cast<std::ptrdiff_t>(n);
}

// A set failError refuses the whole write: nothing is appended and the call is not noted in
// writes, which holds the size of each accepted write in order.
int MemoryWritableFile::write(const char* data, std::size_t size) {
  if (failError != dorantek::kNoError) return failError;
  bytes.append(data, size);
  writes.push_back(size);
  return dorantek::kNoError;
}

// ---------------------------------------------------------------- the tree

struct MemoryFileSystem::Content {
  // The real bytes, which openRead delivers whatever size look-ups show.
  std::string bytes;
  DosStamp stamp = 0;
  // The file's identity, drawn from the same counter as the directories' numbers. It stays with
  // the content when the file is renamed.
  std::uint64_t number = 0;
  bool written = false;  // by this run
  // Set by showSize to make a file look larger or smaller than its bytes; when unset, the length
  // of the bytes counts.
  std::optional<std::uint64_t> shownSize;

  // The size that look-ups and listings see.
  std::uint64_t size() const { return shownSize.value_or(bytes.size()); }
};

// The key in the table is folded, so the name's original letters survive only in `spelling`.
// Content is shared: an open Writer and a Replacement hold the same object as the node, and it
// outlives the node's removal or renaming.
struct MemoryFileSystem::Node {
  std::string spelling;
  bool directory = false;
  std::uint64_t number = 0;          // a directory's
  std::shared_ptr<Content> content;  // a file's
};

namespace {

// All identities share one device, so two of them differ by number or by the rest of a missing
// name.
constexpr std::uint64_t kDevice = 1;
// The three roots start the keys of three separate trees. The components 1 and 2 give "1/2" below
// the current directory, "c:/1/2" on the drive and "/1/2" elsewhere on the host.
const std::string kCurrentRoot;
const std::string kDriveRoot = "c:";
const std::string kHostRoot = "/";

// Roots must be told apart before parentOf is trusted: "c:" holds no slash, so parentOf would call
// it a child of the current directory.
bool isRoot(const std::string& key) {
  return key == kCurrentRoot || key == kDriveRoot || key == kHostRoot;
}

// The first two cases keep a slash from being put before a key of the current directory, or
// doubled after the host's root.
std::string join(const std::string& parent, std::string_view component) {
  if (parent.empty()) return std::string(component);
  if (parent == kHostRoot) return "/" + std::string(component);
  return parent + "/" + std::string(component);
}

// Going up ends at a root: "c:/1/2" gives "c:/1" and then "c:", "/1" gives "/", and "1" gives the
// current root.
std::string parentOf(const std::string& key) {
  const std::size_t slash = key.rfind('/');
  if (slash == std::string::npos) return kCurrentRoot;
  if (slash == 0) return kHostRoot;
  return key.substr(0, slash);
}

std::string lastOf(const std::string& key) {
  const std::size_t slash = key.rfind('/');
  return slash == std::string::npos ? key : key.substr(slash + 1);
}

// Names with a leading dot are left out of look-ups and listings, yet they can still be opened,
// replaced and removed by path.
bool isHidden(std::string_view name) { return !name.empty() && name.front() == '.'; }

// The key of `components` from `root`: "." dropped, ".." never above the root.
std::string keyFrom(const std::string& root, const std::vector<std::string_view>& components) {
  // Dots are settled on the parts alone, before the root is put in front, so ".." cannot cross
  // from one tree into another.
  std::vector<std::string> parts;
  for (const std::string_view component : components) {
    if (component == ".") continue;
    if (component == "..") {
      // With nothing left to drop, ".." is ignored: "../1" gives the same key as "1".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    // Folding here is what makes the tree case-blind: two spellings that differ in case reach the
    // same entry.
    parts.push_back(dorantek::foldCase(component));
  }
  std::string key = root;
  for (const std::string& part : parts) key = join(key, part);
  return key;
}

// Gives the name as the caller spelled it, unfolded, for use as a node's spelling. Trailing
// separators go first, so that a path ending in one still yields its last name.
std::string_view lastComponent(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  // A colon ends a drive letter ("C:NAME"), not a component: elsewhere it is
  // part of the name, as the keys take it.
  std::string_view directory, name;
  dorantek::splitDirectory(path, directory, name);
  return name;
}

// Scratch bytes lie outside the tree: they use none of room_, no look-up shows them, and no lock
// is taken, so one scratch file must not be used from two threads at once.
class MemoryScratch final : public dorantek::ScratchFile {
 public:
  int write(const char* data, std::size_t size) override {
    data_.append(data, size);
    return dorantek::kNoError;
  }
  std::ptrdiff_t readAt(std::uint64_t offset, char* buffer, std::size_t size,
                        int& /*error*/) override {
    if (offset >= data_.size()) return 0;
    // The check above keeps offset below the size, so the subtraction cannot wrap.
    const std::size_t n = std::min<std::size_t>(size, data_.size() - offset);
    std::memcpy(buffer, data_.data() + offset, n);
    return static_cast<std::ptrdiff_t>(n);
  }

 private:
  std::string data_;
};

// Keeps no state of its own. A finder and its peers refer to the same file system, which must
// outlive them and does the locking in its own findFirst.
class MemoryFinder final : public dorantek::FileFinder {
 public:
  explicit MemoryFinder(MemoryFileSystem& fileSystem) : fileSystem_(fileSystem) {}
  std::optional<dorantek::FoundFile> findFirst(std::string_view dosPath) override {
    return fileSystem_.findFirst(dosPath);
  }
  std::unique_ptr<dorantek::FileFinder> newPeer() const override {
    return std::make_unique<MemoryFinder>(fileSystem_);
  }

 private:
  MemoryFileSystem& fileSystem_;
};

}  // namespace

// Writes into the shared content and not through a key, so an open writer goes on working after
// its file is renamed or removed. Each access takes the file system's mutex, and look-ups on other
// threads never see half a write.
class MemoryFileSystem::Writer final : public dorantek::WritableFile {
 public:
  Writer(MemoryFileSystem& fileSystem, std::shared_ptr<Content> content)
      : fileSystem_(fileSystem), content_(std::move(content)) {}

  int write(const char* data, std::size_t size) override {
    const std::lock_guard<std::mutex> lock(fileSystem_.mutex_);
    // A write that does not fit is refused whole and leaves room_ as it was: with room for 10, a
    // write of 6 leaves 4, and a following write of 5 fails and still leaves 4. Neither remove nor
    // the emptying in createAt gives room back.
    if (size > fileSystem_.room_) return dorantek::kWriteError;
    fileSystem_.room_ -= size;
    content_->bytes.append(data, size);
    content_->stamp = fileSystem_.now_;
    return dorantek::kNoError;
  }
  bool writeAt(std::uint64_t offset, const char* data, std::size_t size, int& error) override {
    const std::lock_guard<std::mutex> lock(fileSystem_.mutex_);
    error = dorantek::kNoError;
    std::string& bytes = content_->bytes;
    // Overwrites existing bytes and cannot lengthen the file. In a file of 10 bytes, 2 bytes at
    // offset 8 fit and 3 do not. Comparing with the remainder avoids a sum of offset and size that
    // could overflow. A refusal leaves error at kNoError, and a patch changes neither room_ nor
    // the stamp.
    if (offset > bytes.size() || size > bytes.size() - offset) return false;
    bytes.replace(static_cast<std::size_t>(offset), size, data, size);
    return true;
  }
  std::optional<DosStamp> lastWriteStamp() override {
    const std::lock_guard<std::mutex> lock(fileSystem_.mutex_);
    return content_->stamp;
  }
  int close() override { return dorantek::kNoError; }

 private:
  MemoryFileSystem& fileSystem_;
  std::shared_ptr<Content> content_;
};

MemoryFileSystem::MemoryFileSystem() : input_(std::make_unique<MemoryReadableFile>("")) {
  // The roots exist from the start, each with its own number. Walks up the tree rely on it:
  // identifyKey uses the entry it stops at without testing that there is one.
  for (const std::string& root : {kCurrentRoot, kDriveRoot, kHostRoot}) {
    nodes_[root] = Node{root, true, nextNumber_++, nullptr};
  }
}

// Defaulted here, where Content and Node are complete types, as destroying the members that hold
// them requires.
MemoryFileSystem::~MemoryFileSystem() = default;

std::optional<std::string> MemoryFileSystem::keyOfDos(std::string_view dosPath) {
  // A path handed to the host ends at its first NUL byte.
  dosPath = dosPath.substr(0, dosPath.find('\0'));
  const dorantek::DosPath parsed = dorantek::parseDosPath(dosPath);
  // Only drive C is mapped. Any other letter gives no key, which the callers treat as a path that
  // leads nowhere.
  if (parsed.drive != 0 && parsed.drive != 'C') return std::nullopt;
  return keyFrom(parsed.drive != 0 ? kDriveRoot : kCurrentRoot, parsed.components);
}

// Always returns a key, since every host path falls under one of the three roots; that is why
// callers dereference the result without a test.
std::optional<std::string> MemoryFileSystem::keyOfHost(std::string_view hostPath) {
  hostPath = hostPath.substr(0, hostPath.find('\0'));
  std::vector<std::string_view> components;
  // The host's separators, as its own paths are made ("\\" too on Windows).
  for (std::string_view rest = hostPath; !rest.empty();) {
    const std::size_t slash = rest.find_first_of(dorantek::hostSeparators());
    const std::string_view part = rest.substr(0, slash);
    // Empty parts are skipped, so doubled or trailing separators do not change the key.
    if (!part.empty()) components.push_back(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string root = kCurrentRoot;
  if (!hostPath.empty() && hostPath.front() == '/') {
    root = kHostRoot;
    // The first component of an absolute path picks the tree: "/board/1" gives "1", "/drive_c/1"
    // gives "c:/1", and "/2/1" stays "/2/1". This undoes what resolve and hostSpellingOf do, so
    // their paths lead back to the same entries.
    if (!components.empty() && dorantek::equalsIgnoringCase(components.front(), "board")) {
      root = kCurrentRoot;
      components.erase(components.begin());
    } else if (!components.empty() && dorantek::equalsIgnoringCase(components.front(), "drive_c")) {
      root = kDriveRoot;
      components.erase(components.begin());
    }
  }
  return keyFrom(root, components);
}

// Takes no lock; the caller must hold mutex_. A missing key and a file both give false.
bool MemoryFileSystem::isDirectory(const std::string& key) const {
  const auto it = nodes_.find(key);
  return it != nodes_.end() && it->second.directory;
}

void MemoryFileSystem::makeParents(const std::string& key) {
  std::vector<std::string> missing;
  // The walk stops at the first entry that exists, even a file. Callers therefore check afterwards
  // that the direct parent is a directory.
  for (std::string up = parentOf(key); !isRoot(up) && nodes_.count(up) == 0; up = parentOf(up)) {
    missing.push_back(up);
  }
  // Made from the outermost inwards: for "1/2/3" in an empty tree the list holds "1/2" and "1",
  // and "1" is made first. These directories are spelled with the folded name from the key.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    nodes_[*it] = Node{lastOf(*it), true, nextNumber_++, nullptr};
  }
}

// Sets up a file that counts as there before the run, so its written flag is false. An unmapped
// drive, a root or a name already taken is silently ignored: the first file added keeps its
// content.
void MemoryFileSystem::addFile(std::string_view dosPath, std::string data, DosStamp stamp) {
  const auto key = keyOfDos(dosPath);
  if (!key) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  if (isRoot(*key) || nodes_.count(*key) != 0) return;
  makeParents(*key);
  if (!isDirectory(parentOf(*key))) return;
  auto content =
      std::make_shared<Content>(Content{std::move(data), stamp, nextNumber_++, false, {}});
  nodes_[*key] = Node{std::string(lastComponent(dosPath)), false, 0, std::move(content)};
}

// Lets a test show a huge file without holding its bytes. Only the reported size changes; reading
// still delivers the real content. A missing file or a directory is ignored.
void MemoryFileSystem::showSize(std::string_view dosPath, std::uint64_t size) {
  const auto key = keyOfDos(dosPath);
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto it = key ? nodes_.find(*key) : nodes_.end();
  if (it != nodes_.end() && !it->second.directory) it->second.content->shownSize = size;
}

void MemoryFileSystem::addDirectory(std::string_view dosPath) {
  const auto key = keyOfDos(dosPath);
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!key || isRoot(*key) || nodes_.count(*key) != 0) return;
  makeParents(*key);
  if (isDirectory(parentOf(*key))) {
    nodes_[*key] = Node{std::string(lastComponent(dosPath)), true, nextNumber_++, nullptr};
  }
}

// Works as addFile does but takes a host path, so it can also place files outside the board's
// directory and the drive.
void MemoryFileSystem::addHostFile(std::string_view hostPath, std::string data, DosStamp stamp) {
  const auto key = keyOfHost(hostPath);
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!key || isRoot(*key) || nodes_.count(*key) != 0) return;
  makeParents(*key);
  if (!isDirectory(parentOf(*key))) return;
  auto content =
      std::make_shared<Content>(Content{std::move(data), stamp, nextNumber_++, false, {}});
  nodes_[*key] = Node{std::string(lastComponent(hostPath)), false, 0, std::move(content)};
}

void MemoryFileSystem::addHostDirectory(std::string_view hostPath) {
  const auto key = keyOfHost(hostPath);
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!key || isRoot(*key) || nodes_.count(*key) != 0) return;
  makeParents(*key);
  if (isDirectory(parentOf(*key))) {
    nodes_[*key] = Node{std::string(lastComponent(hostPath)), true, nextNumber_++, nullptr};
  }
}

void MemoryFileSystem::setStandardInput(std::string data) {
  // The former reader is destroyed here, so no reference to it may be used afterwards.
  input_ = std::make_unique<MemoryReadableFile>(std::move(data));
}

// Takes a folded key as the table holds it, not a path. A file that is being replaced shows its
// old content here, unlike in findFirst.
std::optional<MemoryEntry> MemoryFileSystem::entry(const std::string& key) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto it = nodes_.find(key);
  if (it == nodes_.end()) return std::nullopt;
  const Node& node = it->second;
  if (node.directory) return MemoryEntry{node.spelling, true, {}, 0};
  return MemoryEntry{node.spelling, false, node.content->bytes, node.content->stamp};
}

// Shows the tree as it is stored: a new version still in the making stands under its temporary
// key, beside the file it will replace. The roots are left out.
std::map<std::string, MemoryEntry> MemoryFileSystem::snapshot() const {
  std::map<std::string, MemoryEntry> out;
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [key, node] : nodes_) {
    if (isRoot(key)) continue;
    out[key] = node.directory
                   ? MemoryEntry{node.spelling, true, {}, 0}
                   : MemoryEntry{node.spelling, false, node.content->bytes, node.content->stamp};
  }
  return out;
}

std::set<std::string> MemoryFileSystem::writtenFiles() const {
  std::set<std::string> out;
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [key, node] : nodes_) {
    // The flag belongs to the content, so a finished list counts under its final name after the
    // rename. A file made by lockExclusive does not count.
    if (!node.directory && node.content->written) out.insert(key);
  }
  return out;
}

// ---------------------------------------------------------------- reading

std::unique_ptr<dorantek::ReadableFile> MemoryFileSystem::openRead(std::string_view hostPath,
                                                                   dorantek::ReadKind /*kind*/,
                                                                   int& error) {
  const auto key = keyOfHost(hostPath);
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto it = nodes_.find(*key);
  if (it == nodes_.end()) {
    // A missing name in an existing directory and a missing directory are told apart by the error.
    error = isDirectory(parentOf(*key)) ? dorantek::kFileNotFound : dorantek::kPathNotFound;
    return nullptr;
  }
  if (it->second.directory) {
    error = dorantek::kAccessDenied;
    return nullptr;
  }
  // The reader gets its own copy of the bytes: later writes do not reach it, and it needs no lock.
  // It is the stored file that opens, even while a replacement for it is being written.
  return std::make_unique<MemoryReadableFile>(it->second.content->bytes);
}

std::optional<std::vector<std::string>> MemoryFileSystem::listFiles(std::string_view dosPattern) {
  std::string_view directory, pattern;
  dorantek::splitDirectory(dosPattern, directory, pattern);
  const auto directoryKey = keyOfDos(directory);
  const std::lock_guard<std::mutex> lock(mutex_);
  // A missing directory or unmapped drive gives no list at all, while a directory without matches
  // gives an empty one.
  if (!directoryKey || !isDirectory(*directoryKey)) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& [key, node] : nodes_) {
    // Comparing the parent's key keeps the result to direct children. Replacements are not
    // consulted, so a new file still in the making does not appear under its final name.
    if (!node.directory && !isRoot(key) && parentOf(key) == *directoryKey &&
        !isHidden(node.spelling) && dorantek::wildcardMatch(pattern, node.spelling)) {
      names.push_back(node.spelling);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

const MemoryFileSystem::Replacement* MemoryFileSystem::replacing(
    const std::shared_ptr<Content>& content) const {
  // Matches by the content object, not by name. The content must be a file's: a null pointer would
  // match a replacement that has no old file. The pointer returned is good only while the lock is
  // held and the list unchanged.
  for (const Replacement& replacement : replacements_) {
    if (replacement.old == content) return &replacement;
  }
  return nullptr;
}

// What a look-up sees of a file: a file the run is making a new version of is
// that version as it stands, as a file written in place would be.
std::optional<dorantek::FoundFile> MemoryFileSystem::foundOf(const std::string& /*key*/,
                                                             const Node& node) const {
  if (const Replacement* replacement = replacing(node.content)) {
    // The last value marks the file as written by this run, which holds for the new version even
    // though the old content was not written.
    return dorantek::FoundFile{node.spelling, replacement->content->size(),
                               replacement->content->stamp, true};
  }
  return dorantek::FoundFile{node.spelling, node.content->size(), node.content->stamp,
                             node.content->written};
}

std::optional<dorantek::FoundFile> MemoryFileSystem::findFirst(std::string_view dosPath) {
  std::string_view directory, name;
  dorantek::splitDirectory(dosPath, directory, name);
  if (name.empty() || isHidden(name)) return std::nullopt;
  const auto directoryKey = keyOfDos(directory);
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!directoryKey || !isDirectory(*directoryKey)) return std::nullopt;
  std::optional<dorantek::FoundFile> best;
  // Returns true when the search can end. An exactly spelled name wins at once; otherwise the
  // smallest name in byte order is kept, so "*.ZIP" over B.ZIP and A.ZIP finds A.ZIP whatever
  // order they are met in.
  const auto consider = [&](dorantek::FoundFile found) {
    if (!dorantek::wildcardMatch(name, found.name)) return false;
    if (found.name == name) {
      best = std::move(found);
      return true;
    }
    if (!best || found.name < best->name) best = std::move(found);
    return false;
  };
  for (const auto& [key, node] : nodes_) {
    // The name first: it rules out most entries without making a string.
    if (node.directory || !dorantek::wildcardMatch(name, node.spelling) || isRoot(key) ||
        parentOf(key) != *directoryKey || isHidden(node.spelling)) {
      continue;
    }
    if (consider(*foundOf(key, node))) return best;
  }
  // New files the run is making, under the names they will take.
  for (const Replacement& replacement : replacements_) {
    // A replacement with an old file is passed over, because the loop above has already shown it
    // through foundOf.
    if (replacement.old || parentOf(replacement.targetKey) != *directoryKey) continue;
    if (consider(dorantek::FoundFile{replacement.name, replacement.content->size(),
                                     replacement.content->stamp, true})) {
      return best;
    }
  }
  return best;
}

std::unique_ptr<dorantek::FileFinder> MemoryFileSystem::newFinder() {
  return std::make_unique<MemoryFinder>(*this);
}

// ---------------------------------------------------------------- writing

std::unique_ptr<dorantek::WritableFile> MemoryFileSystem::createAt(
    const std::optional<std::string>& key, std::string_view spelling, int& error) {
  // The caller holds mutex_. No parent directories are made on the way, unlike in addFile.
  if (!key || !isDirectory(parentOf(*key)) || spelling.empty()) {
    error = key && isDirectory(*key) ? dorantek::kAccessDenied : dorantek::kPathNotFound;
    return nullptr;
  }
  auto it = nodes_.find(*key);
  if (it != nodes_.end() && it->second.directory) {
    error = dorantek::kAccessDenied;
    return nullptr;
  }
  if (it == nodes_.end()) {
    auto content = std::make_shared<Content>(Content{{}, now_, nextNumber_++, true, {}});
    // The spelling given is used only for a name that is new; an existing file keeps its own.
    it = nodes_.emplace(*key, Node{std::string(spelling), false, 0, std::move(content)}).first;
  }
  Content& content = *it->second.content;
  // An existing file is emptied in place and keeps its content object, so its number stays the
  // same and other holders of the content see the change.
  content.bytes.clear();
  content.stamp = now_;
  content.written = true;
  return std::make_unique<Writer>(*this, it->second.content);
}

int MemoryFileSystem::renameKeys(const std::optional<std::string>& from,
                                 const std::optional<std::string>& to, std::string_view spelling) {
  if (!from || !to || !isDirectory(parentOf(*to))) return dorantek::kPathNotFound;
  const auto it = nodes_.find(*from);
  if (it == nodes_.end() || it->second.directory || isRoot(*from)) return dorantek::kFileNotFound;
  if (isDirectory(*to) || isRoot(*to)) return dorantek::kAccessDenied;
  // Without this, a rename onto the same key would rebuild the entry and take over the new
  // spelling.
  if (*from == *to) return dorantek::kNoError;
  // Held before the erase, which would otherwise drop what may be the last reference.
  std::shared_ptr<Content> content = it->second.content;
  nodes_.erase(it);
  const auto target = nodes_.find(*to);
  // A replaced file keeps its spelling in the directory but takes the number, bytes and stamp of
  // the file moved onto it.
  const std::string name = target != nodes_.end() ? target->second.spelling : std::string(spelling);
  nodes_[*to] = Node{name, false, 0, std::move(content)};
  return dorantek::kNoError;
}

int MemoryFileSystem::remove(std::string_view hostPath) {
  const auto key = keyOfHost(hostPath);
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto it = nodes_.find(*key);
  if (it == nodes_.end()) {
    return isDirectory(parentOf(*key)) ? dorantek::kFileNotFound : dorantek::kPathNotFound;
  }
  if (it->second.directory) return dorantek::kAccessDenied;
  nodes_.erase(it);
  // Only a removal that succeeded is recorded; the failures above return first.
  journal_.push_back("remove " + *key);
  // A new version removed stands for its file no longer.
  std::erase_if(replacements_, [&](const Replacement& r) { return r.temporaryKey == *key; });
  return dorantek::kNoError;
}

int MemoryFileSystem::makeDirectory(std::string_view hostPath) {
  const auto key = keyOfHost(hostPath);
  const std::lock_guard<std::mutex> lock(mutex_);
  // An existing directory counts as success, a file of that name as denied. Only the last level is
  // made, so the parent must already be there.
  if (isDirectory(*key)) return dorantek::kNoError;
  if (nodes_.count(*key) != 0) return dorantek::kAccessDenied;
  if (!isDirectory(parentOf(*key))) return dorantek::kPathNotFound;
  nodes_[*key] = Node{std::string(lastComponent(hostPath)), true, nextNumber_++, nullptr};
  return dorantek::kNoError;
}

std::unique_ptr<dorantek::ScratchFile> MemoryFileSystem::createScratch() {
  return std::make_unique<MemoryScratch>();
}

// ---------------------------------------------------------------- identities

// An existing file by its number; a directory by its own; a name not there by
// the nearest directory that is and the rest of the key.
std::optional<dorantek::HostIdentity> MemoryFileSystem::identifyKey(const std::string& key) {
  if (const auto it = nodes_.find(key); it != nodes_.end()) {
    const Node& node = it->second;
    // An existing entry leaves the third value, the rest of a missing name, empty.
    if (node.directory) return dorantek::HostIdentity{kDevice, node.number, {}, false, true};
    dorantek::HostIdentity identity{kDevice, node.content->number, {}, false, false};
    identity.isRegular = true;
    identity.links = 1;
    identity.writable = true;
    identity.size = node.content->size();
    identity.stamp = node.content->stamp;
    return identity;
  }
  std::string up = key;
  // The key itself is known to be missing, so the walk goes up once before it tests. It ends at a
  // root at the latest.
  do {
    up = parentOf(up);
  } while (!isRoot(up) && nodes_.count(up) == 0);
  const auto it = nodes_.find(up);
  if (!it->second.directory) return std::nullopt;
  // Skips the slash after the directory's key: for "c:/1/2" below "c:/1" the rest starts at 5 and
  // is "2". The host's root already ends in its slash, and the current root has none. Two paths to
  // the same missing file thus get equal numbers and rests.
  const std::string rest = up.empty() ? key : key.substr(up.size() + (up == kHostRoot ? 0 : 1));
  return dorantek::HostIdentity{kDevice, it->second.number, rest, false, false};
}

std::optional<dorantek::HostIdentity> MemoryFileSystem::identify(std::string_view hostPath) {
  const auto key = keyOfHost(hostPath);
  const std::lock_guard<std::mutex> lock(mutex_);
  auto identity = isRoot(*key)
                      ? dorantek::HostIdentity{kDevice, nodes_[*key].number, {}, false, true}
                      : identifyKey(*key);
  // Every spelling names the entry: it lies where the path says.
  if (identity) identity->path = std::string(hostPath);
  return identity;
}

// ---------------------------------------------------------------- inventories

// The absolute host spelling of `key`, each component as stored where it exists.
std::string MemoryFileSystem::hostSpellingOf(const std::string& key) const {
  if (key == kCurrentRoot) return "/board";
  if (key == kDriveRoot) return "/drive_c";
  // Empty, because each level below adds its own slash: "/1" becomes "" plus "/" plus "1".
  if (key == kHostRoot) return "";
  const auto it = nodes_.find(key);
  return hostSpellingOf(parentOf(key)) + "/" +
         (it != nodes_.end() ? it->second.spelling : lastOf(key));
}

std::optional<std::vector<dorantek::ListedFile>> MemoryFileSystem::listHostDirectory(
    const dorantek::HostDirectory& directory) {
  const auto key = keyOfHost(directory.path);
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!isDirectory(*key)) return std::nullopt;
  std::vector<dorantek::ListedFile> files;
  const auto add = [&](const std::string& name, const Content& content) {
    dorantek::ListedFile file{name, {kDevice, content.number}};
    // Size and stamp are filled in at once, so the entries need no later detailHostFile.
    file.detailed = true;
    file.size = content.size();
    file.stamp = content.stamp;
    files.push_back(std::move(file));
  };
  for (const auto& [child, node] : nodes_) {
    if (node.directory || isRoot(child) || parentOf(child) != *key || isHidden(node.spelling)) {
      continue;
    }
    const Replacement* replacement = replacing(node.content);
    // While a file is being replaced, its name is listed with the new version's number, size and
    // stamp.
    add(node.spelling, replacement != nullptr ? *replacement->content : *node.content);
  }
  for (const Replacement& replacement : replacements_) {
    // New files without an old one are not in the tree under their final name, so they are added
    // from the replacements.
    if (!replacement.old && parentOf(replacement.targetKey) == *key) {
      add(replacement.name, *replacement.content);
    }
  }
  return files;
}

bool MemoryFileSystem::detailHostFile(const dorantek::HostDirectory& directory,
                                      dorantek::ListedFile& file) {
  const auto key = keyOfHost(directory.path);
  const std::lock_guard<std::mutex> lock(mutex_);
  // Searches the tree only: a new file listed under the name it will take gives false here, and
  // `file` is then left as it was.
  const auto it = nodes_.find(join(*key, dorantek::foldCase(file.name)));
  if (it == nodes_.end() || it->second.directory) return false;
  const Replacement* replacement = replacing(it->second.content);
  const Content& content = replacement != nullptr ? *replacement->content : *it->second.content;
  file.detailed = true;
  file.size = content.size();
  file.stamp = content.stamp;
  return true;
}

std::optional<std::string> MemoryFileSystem::absoluteHostPathOf(std::string_view hostPath) {
  const auto key = keyOfHost(hostPath);
  const std::lock_guard<std::mutex> lock(mutex_);
  // Always gives a path, for a missing file too, whose missing components come out in folded form.
  return hostSpellingOf(*key);
}

dorantek::ResolvedPath MemoryFileSystem::resolve(std::string_view dosPath) {
  dosPath = dosPath.substr(0, dosPath.find('\0'));
  const dorantek::DosPath parsed = dorantek::parseDosPath(dosPath);
  // The second value says that the drive is not mapped; the path is then empty.
  if (parsed.drive != 0 && parsed.drive != 'C') return dorantek::ResolvedPath{{}, false, false};
  const std::string root = parsed.drive != 0 ? kDriveRoot : kCurrentRoot;
  // Each component as stored where it exists, else as the path spells it.
  std::vector<std::pair<std::string, std::string_view>> parts;  // key, spelling
  for (const std::string_view component : parsed.components) {
    if (component == ".") continue;
    if (component == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    // The folded form finds the entry, and the original spelling is kept for components that do
    // not exist.
    parts.emplace_back(dorantek::foldCase(component), component);
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  // Relative to the current directory, as the real host gives it, or on the
  // drive's root.
  std::string key = root;
  std::string path = root == kDriveRoot ? "/drive_c" : "";
  for (const auto& [part, spelling] : parts) {
    key = join(key, part);
    const auto it = nodes_.find(key);
    // No slash goes before the first component of a relative path, since keyOfHost would take a
    // leading slash as the host's root.
    if (!path.empty()) path.push_back('/');
    path.append(it != nodes_.end() ? std::string_view(it->second.spelling) : spelling);
  }
  // The current directory itself; keyOfHost drops the dot and arrives at the current root again.
  if (path.empty()) path = ".";
  // The last value judges the path's form, not the tree: "SUB\" names a directory, while "SUB"
  // does not, even where a directory of that name exists.
  return dorantek::ResolvedPath{path, true, parsed.endsWithSeparator || parsed.components.empty()};
}

std::unique_ptr<dorantek::WritableFile> MemoryFileSystem::create(std::string_view hostPath,
                                                                 dorantek::Creation how, int& error,
                                                                 std::string_view standsFor) {
  // keyOfHost cuts at the NUL by itself, but lastComponent does not, and the stored spelling must
  // agree with the key.
  hostPath = hostPath.substr(0, hostPath.find('\0'));
  const auto key = keyOfHost(hostPath);
  const std::lock_guard<std::mutex> lock(mutex_);
  // kNew refuses any entry already there, while other ways of creating empty an existing file.
  if (how == dorantek::Creation::kNew && nodes_.count(*key) != 0) {
    error = dorantek::kAccessDenied;
    return nullptr;
  }
  auto file = createAt(key, lastComponent(hostPath), error);
  if (!file || standsFor.empty()) return file;
  Replacement replacement;
  replacement.temporaryKey = *key;
  replacement.targetKey = *keyOfHost(standsFor);
  replacement.name = std::string(lastComponent(standsFor));
  if (const auto it = nodes_.find(replacement.targetKey);
      it != nodes_.end() && !it->second.directory) {
    // With an old file, look-ups show the new version in its place and under its stored spelling.
    // Without one, `old` stays null and the name is the one standsFor gives.
    replacement.name = it->second.spelling;
    replacement.old = it->second.content;
  }
  // Shared with the temporary file's node, so look-ups follow the new version's size as it is
  // written.
  replacement.content = nodes_[*key].content;
  replacements_.push_back(std::move(replacement));
  return file;
}

int MemoryFileSystem::replace(std::string_view from, std::string_view to, bool& oldKept) {
  oldKept = false;
  const auto fromKey = keyOfHost(from);
  const auto toKey = keyOfHost(to);
  const std::lock_guard<std::mutex> lock(mutex_);
  const int error = renameKeys(fromKey, toKey, lastComponent(to));
  // A failed rename leaves tree, journal and replacement untouched, so look-ups go on showing the
  // new version.
  if (error != dorantek::kNoError) return error;
  journal_.push_back("replace " + *fromKey + " " + *toKey);
  // Once renamed, the new content is itself the target's node, and look-ups need the replacement
  // no longer.
  std::erase_if(replacements_, [&](const Replacement& r) { return r.temporaryKey == *fromKey; });
  return dorantek::kNoError;
}

int MemoryFileSystem::flush(std::string_view hostPath) {
  const auto key = keyOfHost(hostPath);
  const std::lock_guard<std::mutex> lock(mutex_);
  if (nodes_.count(*key) == 0) return dorantek::kFileNotFound;
  // Memory has nothing to flush; the entry lets a test check the order of flushes against replaces
  // and removes.
  journal_.push_back("flush " + *key);
  return dorantek::kNoError;
}

std::vector<std::string> MemoryFileSystem::journal() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return journal_;
}

std::unique_ptr<dorantek::FileLock> MemoryFileSystem::lockExclusive(std::string_view hostPath,
                                                                    dorantek::Locking how,
                                                                    bool& busy) {
  busy = false;
  const auto key = keyOfHost(hostPath);
  const std::lock_guard<std::mutex> lock(mutex_);
  auto it = nodes_.find(*key);
  if (it == nodes_.end() && how == dorantek::Locking::kMakeFile && isDirectory(parentOf(*key))) {
    // The lock file is made with written false, so writtenFiles leaves it out. It is made even
    // when the board then turns out to be busy.
    auto content = std::make_shared<Content>(Content{{}, now_, nextNumber_++, false, {}});
    it = nodes_.emplace(*key, Node{std::string(lastComponent(hostPath)), false, 0, content}).first;
  }
  // Null with busy false means there is no file to lock; null with busy true, below, means that
  // another holds it.
  if (it == nodes_.end() || it->second.directory) return nullptr;
  busy = boardBusy_;
  // Nothing records the lock, so a second call succeeds while the first lock is still held;
  // boardBusy_ alone decides.
  return busy ? nullptr : std::make_unique<dorantek::FileLock>();
}

// ---------------------------------------------------------------- the console

bool MemoryConsole::takeBreak() {
  ++breakCalls;
  // Fires once, at exactly that call: with breakAt 3 the third call reports a break and the fourth
  // does not. It returns before breakPending is read, so a pending break is kept for the next
  // call. Zero turns the count off.
  if (breakAt != 0 && breakCalls == breakAt) return true;
  return std::exchange(breakPending, false);
}

dorantek::Termination MemoryConsole::termination() {
  ++terminationCalls;
  // Unlike a break, a termination stays: with terminationAt 3, the third call and all later ones
  // report it.
  if (terminationAt != 0 && terminationCalls >= terminationAt) return terminationKind;
  return dorantek::Termination::kNone;
}

}  // namespace testing_support
