// Helpers of the unit tests over the host layer: a file system that injects
// faults into another, the stop a body ends with, and a scratch directory that a
// test can make its current one. The in-memory host is support/memoryhost.h.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/stop.h"
#include "platform/platform.h"
#include "support/memoryhost.h"

namespace testing_support {

// A file system that passes everything to `inner` and injects faults: the
// closes of created files (by DOS or host path) fail with `closeError`, only of
// those that `closeFailsFor` accepts when it is set (given the path created and
// the file it stands for, if any); and a look-up throws
// std::bad_alloc once `lookupsBeforeNoMemory` look-ups have been answered; no
// scratch file can be made (`noScratch`), or writes to one fail after a number.
class FaultyFileSystem final : public dorantek::FileSystem {
 public:
  explicit FaultyFileSystem(dorantek::FileSystem& inner) : inner_(inner) {}

  dorantek::ResolvedPath resolve(std::string_view dosPath) override {
    return inner_.resolve(dosPath);
  }
  std::optional<std::vector<std::string>> listFiles(std::string_view dosPattern) override {
    return inner_.listFiles(dosPattern);
  }
  std::unique_ptr<dorantek::FileFinder> newFinder() override {
    return std::make_unique<Finder>(inner_.newFinder(), lookupsBeforeNoMemory);
  }
  void keepReadsForInventories() override { inner_.keepReadsForInventories(); }
  std::optional<std::vector<dorantek::ListedFile>> listHostDirectory(
      const dorantek::HostDirectory& directory) override {
    return inner_.listHostDirectory(directory);
  }
  bool detailHostFile(const dorantek::HostDirectory& directory,
                      dorantek::ListedFile& file) override {
    return inner_.detailHostFile(directory, file);
  }
  std::optional<std::string> currentDirectory() override { return inner_.currentDirectory(); }
  std::string takeUnmappedDrives() override { return inner_.takeUnmappedDrives(); }
  std::unique_ptr<dorantek::ReadableFile> openRead(std::string_view hostPath,
                                                   dorantek::ReadKind kind, int& error) override {
    return inner_.openRead(hostPath, kind, error);
  }
  dorantek::ReadableFile& standardInput() override { return inner_.standardInput(); }
  std::optional<dorantek::HostIdentity> identify(std::string_view hostPath) override {
    return inner_.identify(hostPath);
  }
  std::unique_ptr<dorantek::FileLock> lockExclusive(std::string_view hostPath,
                                                    dorantek::Locking how, bool& busy) override {
    return inner_.lockExclusive(hostPath, how, busy);
  }
  std::unique_ptr<dorantek::WritableFile> create(std::string_view hostPath, dorantek::Creation how,
                                                 int& error, std::string_view standsFor) override {
    return wrap(inner_.create(hostPath, how, error, standsFor), hostPath, standsFor);
  }
  int replace(std::string_view from, std::string_view to, bool& oldKept) override {
    return inner_.replace(from, to, oldKept);
  }
  int remove(std::string_view hostPath) override { return inner_.remove(hostPath); }
  int makeDirectory(std::string_view hostPath) override { return inner_.makeDirectory(hostPath); }
  int flush(std::string_view hostPath) override { return inner_.flush(hostPath); }
  std::unique_ptr<dorantek::ScratchFile> createScratch() override {
    if (noScratch) return nullptr;
    auto scratch = inner_.createScratch();
    if (!scratch || scratchWritesBeforeFailure < 0) return scratch;
    return std::make_unique<Scratch>(std::move(scratch), scratchWritesBeforeFailure);
  }
  std::optional<std::string> absoluteHostPathOf(std::string_view hostPath) override {
    return inner_.absoluteHostPathOf(hostPath);
  }

  int closeError = dorantek::kNoError;
  std::function<bool(std::string_view path, std::string_view standsFor)> closeFailsFor;
  long lookupsBeforeNoMemory = -1;       // -1: never
  bool noScratch = false;                // no scratch file can be made
  long scratchWritesBeforeFailure = -1;  // then each write to a scratch file fails; -1: never

 private:
  class Scratch final : public dorantek::ScratchFile {
   public:
    Scratch(std::unique_ptr<dorantek::ScratchFile> inner, long writes)
        : inner_(std::move(inner)), left_(writes) {}
    int write(const char* data, std::size_t size) override {
      if (left_ == 0) return dorantek::kWriteError;
      --left_;
      return inner_->write(data, size);
    }
    std::ptrdiff_t readAt(std::uint64_t offset, char* buffer, std::size_t size,
                          int& error) override {
      return inner_->readAt(offset, buffer, size, error);
    }

   private:
    std::unique_ptr<dorantek::ScratchFile> inner_;
    long left_;
  };
  std::unique_ptr<dorantek::WritableFile> wrap(std::unique_ptr<dorantek::WritableFile> file,
                                               std::string_view path,
                                               std::string_view standsFor = {}) {
    if (!file) return nullptr;
    const bool fails = !closeFailsFor || closeFailsFor(path, standsFor);
    return std::make_unique<Created>(std::move(file), fails ? closeError : dorantek::kNoError);
  }
  class Created final : public dorantek::WritableFile {
   public:
    Created(std::unique_ptr<dorantek::WritableFile> file, int closeError)
        : file_(std::move(file)), closeError_(closeError) {}
    int write(const char* data, std::size_t size) override { return file_->write(data, size); }
    bool writeAt(std::uint64_t offset, const char* data, std::size_t size, int& error) override {
      return file_->writeAt(offset, data, size, error);
    }
    std::optional<dorantek::DosStamp> lastWriteStamp() override { return file_->lastWriteStamp(); }
    int close() override {
      const int error = file_->close();
      return error != dorantek::kNoError ? error : closeError_;
    }

   private:
    std::unique_ptr<dorantek::WritableFile> file_;
    int closeError_;
  };
  class Finder final : public dorantek::FileFinder {
   public:
    Finder(std::unique_ptr<dorantek::FileFinder> inner, long& left)
        : inner_(std::move(inner)), left_(left) {}
    std::optional<dorantek::FoundFile> findFirst(std::string_view dosPath) override {
      if (left_ == 0) throw std::bad_alloc();
      if (left_ > 0) --left_;
      return inner_->findFirst(dosPath);
    }
    std::unique_ptr<dorantek::FileFinder> newPeer() const override {
      return std::make_unique<Finder>(inner_->newPeer(), left_);
    }

   private:
    std::unique_ptr<dorantek::FileFinder> inner_;
    long& left_;
  };

  dorantek::FileSystem& inner_;
};

// The DOS-path operations of the tests, as the run does them: the path
// resolved once, then the host path. A file created so is written in place.
inline std::unique_ptr<dorantek::WritableFile> createDos(dorantek::FileSystem& fileSystem,
                                                         std::string_view dosPath, int& error) {
  const dorantek::ResolvedPath resolved = fileSystem.resolve(dosPath);
  if (!resolved.driveMapped || resolved.namesDirectory) {
    const auto there = fileSystem.identify(resolved.hostPath);
    error = resolved.driveMapped && there && there->isDirectory ? dorantek::kAccessDenied
                                                                : dorantek::kPathNotFound;
    return nullptr;
  }
  return fileSystem.create(resolved.hostPath, dorantek::Creation::kInPlace, error);
}

// The host file that `dosPath` names, as the run knows its inputs and lists:
// nothing for an unmapped drive, a directory or a file in a missing directory.
inline std::optional<dorantek::HostIdentity> identifyDos(dorantek::FileSystem& fileSystem,
                                                         std::string_view dosPath) {
  const dorantek::ResolvedPath resolved = fileSystem.resolve(dosPath);
  if (!resolved.driveMapped || resolved.namesDirectory) return std::nullopt;
  auto identity = fileSystem.identify(resolved.hostPath);
  if (!identity || identity->isDirectory || identity->newName.find('/') != std::string::npos) {
    return std::nullopt;
  }
  return identity;
}

// Runs `body` and returns the Stop it throws; fails the test when it returns.
template <typename Body>
dorantek::Stop stopOf(Body body) {
  try {
    body();
  } catch (const dorantek::Stop& stop) {
    return stop;
  }
  ADD_FAILURE() << "expected the run to stop";
  return dorantek::Stop{dorantek::StopKind::kBreak, -1, "no stop", {}};
}

// A fresh temporary directory that is the current directory for its lifetime.
class CurrentScratchDir {
 public:
  CurrentScratchDir() {
    // A new directory of a random name, created by this call alone.
    std::random_device random;
    for (int attempt = 0; path_.empty(); ++attempt) {
      if (attempt == 100) throw std::runtime_error("cannot create a scratch directory");
      const auto candidate =
          std::filesystem::temp_directory_path() / ("dorantek-unit-" + std::to_string(random()));
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) path_ = candidate.string();
    }
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~CurrentScratchDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  CurrentScratchDir(const CurrentScratchDir&) = delete;
  CurrentScratchDir& operator=(const CurrentScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::filesystem::path previous_;
};

}  // namespace testing_support
