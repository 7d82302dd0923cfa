// floor DIR: the parallel floor of the file system for a board's areas. Reads
// every directory below DIR (one level of area directories, and DIR itself) and
// takes the metadata of every entry with fstatat(), one thread per CPU the
// process may use. Prints the entries and their bytes, so that nothing is left
// out by the compiler.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> directoriesBelow(const std::string& root) {
  std::vector<std::string> out{root};
  DIR* dir = ::opendir(root.c_str());
  if (dir == nullptr) return out;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.' || entry->d_type != DT_DIR) continue;
    out.push_back(root + "/" + entry->d_name);
  }
  ::closedir(dir);
  return out;
}

unsigned cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: floor DIR\n");
    return 2;
  }
  const std::vector<std::string> directories = directoriesBelow(argv[1]);
  std::atomic<std::size_t> next{0};
  std::atomic<std::uint64_t> entries{0};
  std::atomic<std::uint64_t> bytes{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < cpus(); ++t) {
    threads.emplace_back([&] {
      std::uint64_t myEntries = 0;
      std::uint64_t myBytes = 0;
      for (std::size_t i; (i = next++) < directories.size();) {
        DIR* dir = ::opendir(directories[i].c_str());
        if (dir == nullptr) continue;
        const int fd = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir)) {
          if (entry->d_name[0] == '.') continue;
          struct stat st {};
          if (::fstatat(fd, entry->d_name, &st, 0) == 0) {
            ++myEntries;
            myBytes += static_cast<std::uint64_t>(st.st_size);
          }
        }
        ::closedir(dir);
      }
      entries += myEntries;
      bytes += myBytes;
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::printf("%llu entries, %llu bytes\n", static_cast<unsigned long long>(entries.load()),
              static_cast<unsigned long long>(bytes.load()));
  return 0;
}
