// Loaded with LD_PRELOAD, makes every flush to the disk return at once without
// flushing: a run timed with it shows what the run costs without its flushes,
// and the difference to a run without it what the flushes cost.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

extern "C" {
int fsync(int) { return 0; }
int fdatasync(int) { return 0; }
int syncfs(int) { return 0; }
void sync() {}
int sync_file_range(int, off64_t, off64_t, unsigned int) { return 0; }
}
