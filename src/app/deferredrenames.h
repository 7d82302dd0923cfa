// The further outputs' files take their names together, once the whole run has
// completed: each output renames its finished temporary file as before, but
// through this file system the rename is held and done only by publish(), in
// a fixed order. A run that stops before leaves every output as it was and
// removes the finished temporary files that were waiting. A file an output
// wants gone once the run is published (a stale page of the web site) is held
// the same way and removed after the renames. Everything else is the host's
// file system's own.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace dorantek {

class DeferredRenames final : public FileSystem {
 public:
  explicit DeferredRenames(FileSystem& host) : host_(host) {}
  ~DeferredRenames() override;
  DeferredRenames(const DeferredRenames&) = delete;
  DeferredRenames& operator=(const DeferredRenames&) = delete;

  // Does the held renames onto devices first, which take the finished bytes
  // in place rather than a new file: called before the lists take their
  // names, so that a device that fails (a full disk) leaves every list and
  // file output as it was. A failed one stops the run (ioFailureStop,
  // "rename NAME").
  void publishOntoDevices();
  // Does the renames held, ordered by their new names. A failed one stops the
  // run (ioFailureStop, "rename NAME"); those done before it stay done.
  void publish();

  // Held until publish(), and done after every rename; dropped on a stop. A
  // file that is gone already is no failure; another failure stops the run
  // (ioFailureStop, "remove NAME").
  void removeHostWhenPublished(const std::string& hostPath);

  // Held until publish().
  int rename(std::string_view dosFrom, std::string_view dosTo) override;
  int renameHost(std::string_view from, std::string_view to) override;

  std::unique_ptr<ReadableFile> openRead(std::string_view dosPath, ReadKind kind,
                                         int& error) override {
    return host_.openRead(dosPath, kind, error);
  }
  ReadableFile& standardInput() override { return host_.standardInput(); }
  std::unique_ptr<WritableFile> create(std::string_view dosPath, int& error) override {
    return host_.create(dosPath, error);
  }
  std::unique_ptr<WritableFile> createFresh(std::string_view dosPath, int& error) override {
    return host_.createFresh(dosPath, error);
  }
  std::unique_ptr<WritableFile> createReplacing(std::string_view dosPath,
                                                std::unique_ptr<PendingReplacement>& pending,
                                                int& error) override {
    return host_.createReplacing(dosPath, pending, error);
  }
  std::optional<std::vector<std::string>> listFiles(std::string_view dosPattern) override {
    return host_.listFiles(dosPattern);
  }
  std::unique_ptr<FileFinder> newFinder() override { return host_.newFinder(); }
  std::optional<HostIdentity> identify(std::string_view dosPath) override {
    return host_.identify(dosPath);
  }
  std::unique_ptr<FileLock> lockExclusive(std::string_view dosPath, bool& busy) override {
    return host_.lockExclusive(dosPath, busy);
  }
  std::optional<HostDirectory> hostDirectoryOf(std::string_view dosDirectory) override {
    return host_.hostDirectoryOf(dosDirectory);
  }
  void keepReadsForInventories() override { host_.keepReadsForInventories(); }
  std::optional<std::vector<ListedFile>> listHostDirectory(
      const HostDirectory& directory) override {
    return host_.listHostDirectory(directory);
  }
  bool detailHostFile(const HostDirectory& directory, ListedFile& file) override {
    return host_.detailHostFile(directory, file);
  }
  std::unique_ptr<WritableFile> createHost(std::string_view hostPath, int& error) override {
    return host_.createHost(hostPath, error);
  }
  std::unique_ptr<WritableFile> createHostFresh(std::string_view hostPath, int& error) override {
    return host_.createHostFresh(hostPath, error);
  }
  std::unique_ptr<ReadableFile> openReadHost(std::string_view hostPath, int& error) override {
    return host_.openReadHost(hostPath, error);
  }
  std::optional<HostIdentity> identifyHost(std::string_view hostPath) override {
    return host_.identifyHost(hostPath);
  }
  int removeHost(std::string_view hostPath) override { return host_.removeHost(hostPath); }
  int makeHostDirectory(std::string_view hostPath) override {
    return host_.makeHostDirectory(hostPath);
  }
  std::unique_ptr<ScratchFile> createScratch() override { return host_.createScratch(); }
  std::optional<std::string> hostPathOf(std::string_view dosPath) override {
    return host_.hostPathOf(dosPath);
  }
  std::optional<std::string> absoluteHostPathOf(std::string_view hostPath) override {
    return host_.absoluteHostPathOf(hostPath);
  }
  std::string takeUnmappedDrives() override { return host_.takeUnmappedDrives(); }
  std::optional<std::string> currentDirectory() override { return host_.currentDirectory(); }

 private:
  struct Held {
    std::string from;
    std::string to;
    bool dos;
  };

  // Does the renames of `held` in order; on a failure keeps the rest in held_
  // (their finished files go with this object) and stops the run.
  void renameAll(std::vector<Held> held);

  FileSystem& host_;
  std::mutex mutex_;
  std::vector<Held> held_;             // guarded by mutex_
  std::vector<std::string> removals_;  // guarded by mutex_
};

}  // namespace dorantek
