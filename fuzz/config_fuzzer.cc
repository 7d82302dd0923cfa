// Parses arbitrary bytes as Dorantek.cfg. The only way out other than a
// configuration is message 5 or 6; the joined paths keep every byte of their
// lines up to the first NUL byte, where a DOS program's path ended.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/listconfig.h"
#include "core/stop.h"
#include "support/memoryhost.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  dorantek::DosTextReader reader(std::make_unique<testing_support::MemoryReadableFile>(text),
                                 "fuzz");
  try {
    const dorantek::ListConfig config = dorantek::parseConfig(reader);
    if (config.newFilesOn != (config.newDays != 0)) std::abort();
    if (config.newWindow != config.newDays * 65536) std::abort();
    for (const std::string* value :
         {&config.allFilesPath, &config.newFilesPath, &config.summaryPath,
          &config.directoryListPath, &config.headerName, &config.footerName}) {
      if (value->find(' ') != std::string::npos) std::abort();
    }
    for (const std::string* path : {&config.allFilesPath, &config.newFilesPath, &config.summaryPath,
                                    &config.directoryListPath}) {
      if (path->find('\0') != std::string::npos) std::abort();
      // Every directory ends in a backslash, but one cut short at a NUL byte.
      if (path->find('\\') == std::string::npos && text.find('\0') == std::string::npos) {
        std::abort();
      }
    }
  } catch (const dorantek::Stop& stop) {
    if (stop.kind != dorantek::StopKind::kFatal) std::abort();
    if (stop.code != dorantek::kSecurityLineInvalid && stop.code != dorantek::kNewfilesLineInvalid)
      std::abort();
  }
  return 0;
}
