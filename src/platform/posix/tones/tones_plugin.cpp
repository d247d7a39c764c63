// The tones plugin's side of the boundary: tones on an ALSA PCM behind plain
// functions.

#include "platform/posix/plugin_abi.h"
#include "platform/posix/tones/speaker_alsa.h"

namespace {

using platform::posix::AlsaToneSpeaker;

AlsaToneSpeaker* AsTones(void* tones) {
  return static_cast<AlsaToneSpeaker*>(tones);
}

constexpr Parvex12TonesPlugin kPlugin = {
    platform::posix::kPluginVersion,
    [](const char* pcm_name) -> void* {
      return AlsaToneSpeaker::Open(pcm_name).release();
    },
    [](void* t, unsigned hz) { AsTones(t)->Sound(hz); },
    [](void* t) { AsTones(t)->NoSound(); },
    [](void* t) { delete AsTones(t); },
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const Parvex12TonesPlugin*
parvex12_tones_plugin(void) {
  return &kPlugin;
}
