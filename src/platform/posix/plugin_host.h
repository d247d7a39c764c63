#pragma once
// The program's side of the display and tones plugins: loading each on first
// need, the display and the ALSA tones that forward to them, and the helper
// threads on which the first wait loads them.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/display.h"
#include "platform/posix/plugin_abi.h"
#include "platform/speaker.h"

namespace platform::posix {

/// The display plugin and the tones plugin, each loaded by its first call:
/// from the program's own folder (the build tree) or from its library folder
/// beside the program's (an installed copy), each only as OpenTrustedPlugin
/// opens it. Null when it is not there, is of another version or could be
/// anyone's. Safe to call from any thread.
const Parvex12DisplayPlugin* DisplayPlugin();
const Parvex12TonesPlugin* TonesPlugin();

/// Opens `folder` to load the plugin `file` from, only when no one but root
/// or `owner` (the program's owner) can change the plugin: the folder and
/// the file owned by one of them and writable by no group and no others,
/// the file a regular file and not a symbolic link. The folder's descriptor,
/// or -1.
int OpenTrustedPlugin(const std::string& folder, const char* file, uid_t owner);

/// Whether a run whose output is `out_fd` shows pictures: a terminal, with
/// TERM set and not "dumb". Elsewhere nothing is shown and nothing loaded.
bool PictureWanted(int out_fd);

/// Runs `work` on a new thread that takes no signals, so that a break signal
/// always reaches the program's own thread and wakes its wait. Where no
/// thread can be made, `work` does not run and the thread is not joinable.
std::thread QuietThread(std::function<void()> work);

/// The real display: the display plugin's terminal display where a picture
/// is wanted; elsewhere it shows nothing, as the terminal display would.
class PluginDisplay : public Display {
 public:
  explicit PluginDisplay(int out_fd) : out_fd_(out_fd) {}
  ~PluginDisplay() override;
  PluginDisplay(const PluginDisplay&) = delete;
  PluginDisplay& operator=(const PluginDisplay&) = delete;

  /// Loads the plugin on a helper thread when a picture will be wanted, so
  /// that Enter finds it ready (where no thread can be made, Enter loads it).
  void PrepareInBackground();
  void Enter() override;
  void SetFrame(const uint8_t* pixels, int width, int height) override;
  void Refresh() override;
  bool ShowsPictures() const override { return display_ != nullptr; }
  void Leave() override;
  /// Whether the terminal is a code page 437 terminal, as the display found.
  bool Cp437Terminal() const;

 private:
  int out_fd_;
  std::thread preparing_;
  const Parvex12DisplayPlugin* plugin_ = nullptr;
  void* display_ = nullptr;  // the plugin's, from the first Enter on
};

/// Tones on an ALSA PCM through the tones plugin.
class PluginTones : public Speaker {
 public:
  /// The PCM `pcm_name`; null when the plugin or the PCM cannot be opened.
  static std::unique_ptr<Speaker> Open(const char* pcm_name);
  ~PluginTones() override;
  void Sound(unsigned hz) override;
  void NoSound() override;

 private:
  PluginTones(const Parvex12TonesPlugin* plugin, void* tones)
      : plugin_(plugin), tones_(tones) {}
  const Parvex12TonesPlugin* plugin_;
  void* tones_;
};

}  // namespace platform::posix
