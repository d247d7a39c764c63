// Where the program's image starts: the image base of the PE file, a symbol
// that the linker defines.

#include "platform/host.h"

extern "C" char __ImageBase;

namespace platform {

const char* ImageStart() { return &__ImageBase; }

}  // namespace platform
