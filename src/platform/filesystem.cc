// What every host's file system does alike, through its members.
#include "platform/platform.h"

namespace dorantek {

std::unique_ptr<ReadableFile> openDosFile(FileSystem& fileSystem, std::string_view dosPath,
                                          ReadKind kind, int& error) {
  const ResolvedPath resolved = fileSystem.resolve(dosPath);
  if (!resolved.driveMapped) {
    error = kPathNotFound;
    return nullptr;
  }
  if (resolved.namesDirectory) {
    // A DOS path without a file name names a directory: opening it as a file
    // is denied when the directory exists.
    const auto identity = fileSystem.identify(resolved.hostPath);
    error = identity && identity->isDirectory ? kAccessDenied : kPathNotFound;
    return nullptr;
  }
  return fileSystem.openRead(resolved.hostPath, kind, error);
}

std::optional<HostDirectory> hostDirectoryOf(FileSystem& fileSystem,
                                             std::string_view dosDirectory) {
  const ResolvedPath resolved = fileSystem.resolve(dosDirectory);
  if (!resolved.driveMapped) return std::nullopt;
  const auto identity = fileSystem.identify(resolved.hostPath);
  if (!identity || !identity->isDirectory) return std::nullopt;
  std::string path = resolved.hostPath.empty() ? std::string(".") : resolved.hostPath;
  const std::string_view separators = hostSeparators();
  if (separators.find(path.back()) == std::string_view::npos) path.push_back(separators.front());
  return HostDirectory{std::move(path), FileIdentity{identity->device, identity->number}};
}

std::optional<std::string> hostPathOf(FileSystem& fileSystem, std::string_view dosPath) {
  const ResolvedPath resolved = fileSystem.resolve(dosPath);
  if (!resolved.driveMapped) return std::nullopt;
  return fileSystem.absoluteHostPathOf(resolved.hostPath.empty() ? "." : resolved.hostPath);
}

}  // namespace dorantek
