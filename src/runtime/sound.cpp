#include "runtime/sound.h"

#include "platform/host.h"
#include "platform/speaker.h"

namespace runtime {

void Sound(unsigned hz) { platform::TheHost.speaker->Sound(hz); }

void NoSound() { platform::TheHost.speaker->NoSound(); }

}  // namespace runtime
