// The display plugin's side of the boundary: the terminal display behind
// plain functions.

#include "platform/posix/display/display_posix.h"
#include "platform/posix/plugin_abi.h"

namespace {

using platform::posix::TerminalDisplay;

TerminalDisplay* AsDisplay(void* display) {
  return static_cast<TerminalDisplay*>(display);
}

constexpr Parvex12DisplayPlugin kPlugin = {
    platform::posix::kPluginVersion,
    [](int out_fd) -> void* { return new TerminalDisplay(out_fd); },
    [](void* d) { AsDisplay(d)->Enter(); },
    [](void* d, const uint8_t* pixels, int width, int height) {
      AsDisplay(d)->SetFrame(pixels, width, height);
    },
    [](void* d) { AsDisplay(d)->Refresh(); },
    [](void* d) { AsDisplay(d)->Leave(); },
    [](void* d) { delete AsDisplay(d); },
    [](void* d) -> int { return AsDisplay(d)->Cp437Terminal() ? 1 : 0; },
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const Parvex12DisplayPlugin*
parvex12_display_plugin(void) {
  return &kPlugin;
}
