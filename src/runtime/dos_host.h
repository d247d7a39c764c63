#pragma once
// The DOS file services in force, for the runtime's own modules: the program
// reaches them only through the runtime.

#include "platform/dos_files.h"
#include "platform/host.h"

namespace runtime {

/// The host's DOS file and directory services.
inline platform::DosFiles& Dos() { return *platform::TheHost.files; }

}  // namespace runtime
