// Where the program's image starts: the first byte of the ELF image, a symbol
// that the linker defines.

#include "platform/host.h"

extern "C" char __executable_start;

namespace platform {

const char* ImageStart() { return &__executable_start; }

}  // namespace platform
