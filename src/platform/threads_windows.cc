// Helper threads on a Windows host: console control events arrive on a thread
// that the system starts for them, never on a thread of the program, so a
// helper thread needs nothing done.
#include "platform/platform.h"

namespace dorantek {

void prepareHelperThread() {}

}  // namespace dorantek
