// The checking tools on a Windows host. The tools are the build machine's own:
// Wine starts a POSIX program named by its path like a Windows one, and tells
// where a Windows path lies in the POSIX file system. Such a process has no
// handle to wait on nor an exit code to read, so sh writes the tool's output and
// exit status to files, the status last. Without Wine there is no sh, and no tool
// is found.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "boardkit.h"
#include "support/tools.h"

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// Wine's kernel32 export: the POSIX path of a Windows path, or null; the result
// is freed with HeapFree on the process heap.
using UnixFileName = char*(CDECL*)(const wchar_t*);

UnixFileName unixFileNameFunction() {
  const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
  if (kernel32 == nullptr) return nullptr;
  return reinterpret_cast<UnixFileName>(
      reinterpret_cast<void*>(::GetProcAddress(kernel32, "wine_get_unix_file_name")));
}

std::string unixPath(UnixFileName convert, const fs::path& path) {
  char* converted = convert(path.c_str());
  if (converted == nullptr) return {};
  std::string out(converted);
  ::HeapFree(::GetProcessHeap(), 0, converted);
  return out;
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A fresh directory under the temporary directory for one tool's files, removed
// at the end.
class ToolDir {
 public:
  ToolDir() {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const auto candidate =
          fs::temp_directory_path() / ("dorantek-tool-" + std::to_string(random()));
      std::error_code error;
      if (fs::create_directory(candidate, error)) path_ = candidate;
    }
  }
  ~ToolDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  ToolDir(const ToolDir&) = delete;
  ToolDir& operator=(const ToolDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

constexpr auto kToolTimeout = std::chrono::seconds(100);

}  // namespace

ToolResult runTool(const std::string& dir, const std::string& command) {
  ToolResult result;
  const UnixFileName convert = unixFileNameFunction();
  if (convert == nullptr) {
    result.out = "no POSIX shell on this host";
    return result;
  }
  const ToolDir files;
  if (files.path().empty()) return result;
  const std::string where = unixPath(convert, boardkit::hostPath(dir));
  const std::string script = unixPath(convert, files.path() / "run.sh");
  const std::string out = unixPath(convert, files.path() / "out");
  const std::string status = unixPath(convert, files.path() / "status");
  if (where.empty() || script.empty() || out.empty() || status.empty()) return result;
  {
    std::ofstream text(files.path() / "run.sh", std::ios::binary);
    text << "( cd '" << where << "' && " << command << " 2>&1 ) > '" << out << "'\n"
         << "echo $? > '" << status << ".tmp'\n"
         << "mv '" << status << ".tmp' '" << status << "'\n";
  }
  std::wstring line = L"/bin/sh \"" + fs::path(script).wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process)) {
    result.out = "cannot start /bin/sh";
    return result;
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  const auto deadline = std::chrono::steady_clock::now() + kToolTimeout;
  while (!fs::exists(files.path() / "status")) {
    if (std::chrono::steady_clock::now() >= deadline) {
      result.out = readAll(files.path() / "out") + "(timed out)";
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  result.status = std::stoi("0" + readAll(files.path() / "status"));
  result.out = readAll(files.path() / "out");
  return result;
}

}  // namespace testing_support
