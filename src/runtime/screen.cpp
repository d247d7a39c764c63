#include "runtime/screen.h"

#include "platform/display.h"
#include "platform/host.h"

namespace runtime {

void EnterGraphicsScreen() {
  if (platform::TheHost.display != nullptr) platform::TheHost.display->Enter();
}

bool FramesSeen() {
  return platform::TheHost.display == nullptr ||
         platform::TheHost.display->ShowsPictures();
}

void ShowFrame(const uint8_t* pixels, int width, int height) {
  if (platform::TheHost.display == nullptr) return;
  platform::TheHost.display->SetFrame(pixels, width, height);
}

void RefreshDisplay() {
  if (platform::TheHost.display != nullptr)
    platform::TheHost.display->Refresh();
}

void LeaveGraphicsScreen() {
  if (platform::TheHost.display != nullptr) platform::TheHost.display->Leave();
}

}  // namespace runtime
