#include "platform/posix/speaker_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>

#include "platform/posix/plugin_host.h"

namespace platform::posix {
namespace {

bool HasBit(const unsigned long* bits, int bit) {
  constexpr int kPerLong = sizeof(unsigned long) * CHAR_BIT;
  return (bits[bit / kPerLong] >> (bit % kPerLong)) & 1UL;
}

}  // namespace

EvdevToneSpeaker::EvdevToneSpeaker(int fd) : fd_(fd) {}

EvdevToneSpeaker::~EvdevToneSpeaker() {
  Send(0);
  if (fd_ >= 0) ::close(fd_);
}

void EvdevToneSpeaker::Send(int value) {
  if (fd_ < 0) return;
  input_event event{};
  event.type = EV_SND;
  event.code = SND_TONE;
  event.value = value;
  while (::write(fd_, &event, sizeof event) < 0 && errno == EINTR) {
  }
}

void EvdevToneSpeaker::Sound(unsigned hz) {
  if (hz >= kLowestTone) Send(static_cast<int>(hz));
}

void EvdevToneSpeaker::NoSound() { Send(0); }

int OpenToneDevice(const std::string& dir) {
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return -1;
  int found = -1;
  while (dirent* entry = ::readdir(listing)) {
    if (std::string_view(entry->d_name).substr(0, 5) != "event") continue;
    const std::string path = dir + "/" + entry->d_name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    unsigned long types[EV_MAX / (sizeof(unsigned long) * CHAR_BIT) + 1] = {};
    unsigned long sounds[SND_MAX / (sizeof(unsigned long) * CHAR_BIT) + 1] = {};
    if (::ioctl(fd, EVIOCGBIT(0, sizeof types), types) >= 0 &&
        HasBit(types, EV_SND) &&
        ::ioctl(fd, EVIOCGBIT(EV_SND, sizeof sounds), sounds) >= 0 &&
        HasBit(sounds, SND_TONE)) {
      found = fd;
      break;
    }
    ::close(fd);
  }
  ::closedir(listing);
  return found;
}

HostSpeaker::HostSpeaker(std::string evdev_dir, std::string pcm_name)
    : evdev_dir_(std::move(evdev_dir)), pcm_name_(std::move(pcm_name)) {}

HostSpeaker::~HostSpeaker() {
  if (preparing_.joinable()) preparing_.join();
}

void HostSpeaker::PrepareInBackground() {
  if (preparing_.joinable() || !chosen_.empty()) return;
  // Where no thread can be made, the first tone chooses.
  preparing_ = QuietThread([this] { Choose(); });
}

void HostSpeaker::Choose() {
  if (!chosen_.empty()) return;
  const int fd = OpenToneDevice(evdev_dir_);
  if (fd >= 0) {
    output_ = std::make_unique<EvdevToneSpeaker>(fd);
    chosen_ = "evdev";
    return;
  }
  output_ = PluginTones::Open(pcm_name_.c_str());
  chosen_ = output_ != nullptr ? "alsa" : "none";
}

void HostSpeaker::Sound(unsigned hz) {
  if (hz < kLowestTone) return;
  if (preparing_.joinable()) preparing_.join();
  Choose();
  if (output_ != nullptr) output_->Sound(hz);
}

void HostSpeaker::NoSound() {
  if (preparing_.joinable()) preparing_.join();
  if (output_ != nullptr) output_->NoSound();
}

}  // namespace platform::posix
