/*
 * Takes stock of the ordinary files in a directory. One pass over the names, from an index read
 * earlier or from the directory itself, gives each file its name and identity, and files the run
 * is still writing are then merged in by name. Entries whose type the directory itself vouches for
 * get no status call, so their size and time stay unfilled until a caller asks for the detail of
 * that file.
 */
#include "platform/posix/inventory.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "core/cp437.h"
#include "core/textutil.h"
#include "platform/dospath.h"
#include "platform/posix/files.h"

namespace dorantek::posix_host {

FileIdentity identityOf(const struct stat& status) {
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)};
}

DirectoryInventory::DirectoryInventory(IndexCache& indexes, const WrittenFiles& written)
    : indexes_(indexes), written_(written) {}

std::optional<std::vector<ListedFile>> DirectoryInventory::list(const HostDirectory& directory) {
  const int fd = ::open(directory.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // This one status serves three ends: the device of each entry's identity, the key for an earlier
  // index, and the directory in which new versions are sought.
  struct stat own {};
  DIR* dir = ::fstat(fd, &own) == 0 ? ::fdopendir(fd) : nullptr;
  // Only a successful fdopendir takes over the descriptor; on either failure it is still ours to
  // close.
  if (dir == nullptr) {
    ::close(fd);
    return std::nullopt;
  }
  std::vector<ListedFile> files;
  const auto add = [&](std::string_view name, std::uint64_t inode, unsigned char type) {
    ListedFile file;
    if (type == DT_REG) {
      // A regular file's entry holds its inode, on the directory's own device.
      file.identity = FileIdentity{static_cast<std::uint64_t>(own.st_dev), inode};
    } else if (type == DT_LNK || type == DT_UNKNOWN) {
      struct stat status {};
      // Follows links, so a link to a regular file is listed with its target's identity, size and
      // time, while a dangling link is left out.
      if (::fstatat(fd, name.data(), &status, 0) != 0 || !S_ISREG(status.st_mode)) return;
      file.identity = identityOf(status);
      file.detailed = true;
      file.size = static_cast<std::uint64_t>(status.st_size);
      file.stamp = stamps_.of(status.st_mtime);
    } else {
      return;  // a directory, FIFO, socket or device
    }
    if (std::optional<std::string> form = utf8NameToCp437(name)) {
      file.name = std::move(*form);
      file.hostName.assign(name);
    } else {
      // With hostName left empty, detail() falls back to this name, which is the one on disk.
      file.name.assign(name);
      file.unspellable = isUtf8WithoutCp437Form(name);
    }
    files.push_back(std::move(file));
  };
  // The look-ups may have read the directory as it stands: its names are not
  // read again.
  if (const auto index = indexes_.readBefore(own)) {
    files.reserve(index->size());
    index->forEachEntry(add);
  } else {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name(entry->d_name);
      // The entries for the directory itself and its parent begin with a dot too, so they drop out
      // here.
      if (!isHidden(name)) add(name, entry->d_ino, entry->d_type);
    }
  }
  ::closedir(dir);
  addNewVersions(own, files);
  return files;
}

void DirectoryInventory::addNewVersions(const struct stat& own, std::vector<ListedFile>& files) {
  for (const WrittenFiles::Replacement* replacement : written_.replacementsIn(own)) {
    struct stat status {};
    // A version whose status cannot be taken adds nothing, and an old file of that name stays
    // listed as it was.
    if (!replacement->statusNow(status)) continue;
    ListedFile file;
    file.name = replacement->name;
    file.identity = identityOf(status);
    file.detailed = true;
    file.size = static_cast<std::uint64_t>(status.st_size);
    file.stamp = stamps_.of(status.st_mtime);
    const auto same = std::find_if(files.begin(), files.end(), [&](const ListedFile& listed) {
      return listed.name == file.name;
    });
    if (same != files.end()) {
      *same = std::move(file);
    } else {
      files.push_back(std::move(file));
    }
  }
}

bool DirectoryInventory::detail(const HostDirectory& directory, ListedFile& file) {
  struct stat status {};
  const std::string& name = file.hostName.empty() ? file.name : file.hostName;
  // The two are joined without a separator, so the directory's path has to end in a slash.
  if (::stat((directory.path + name).c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return false;
  }
  file.detailed = true;
  file.size = static_cast<std::uint64_t>(status.st_size);
  file.stamp = stamps_.of(status.st_mtime);
  return true;
}

}  // namespace dorantek::posix_host
