#include "platform/host.h"

namespace platform {

Host TheHost;
volatile std::sig_atomic_t BreakSignal = 0;

}  // namespace platform
