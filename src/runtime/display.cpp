#include "runtime/display.h"

#include "platform/display.h"
#include "platform/host.h"

namespace runtime {

void RefreshDisplay() {
  if (platform::TheHost.display != nullptr)
    platform::TheHost.display->Refresh();
}

}  // namespace runtime
