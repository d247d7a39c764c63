#pragma once
// The boundary between the program and its two plugins, the shared objects
// that hold everything needing chafa or ALSA: the display plugin draws the
// title picture on a terminal, the tones plugin sounds tones on an ALSA PCM.
// The program maps a plugin, and with it its library, only in a run that
// shows a picture on a terminal or sounds a tone without a PC speaker. The
// boundary is plain C, functions on opaque handles, so that each side can
// carry its own C++ runtime.

#include <stdint.h>

extern "C" {

struct Parvex12DisplayPlugin {
  /// kPluginVersion of the plugin's build; the program uses only a plugin
  /// of its own version.
  uint32_t version;
  /// The terminal display on `out_fd`; never null.
  void* (*display_new)(int out_fd);
  void (*display_enter)(void* display);
  void (*display_set_frame)(void* display, const uint8_t* pixels, int width,
                            int height);
  void (*display_refresh)(void* display);
  void (*display_leave)(void* display);
  /// Leaves graphics and frees the display.
  void (*display_delete)(void* display);
  /// 1 when the terminal is a code page 437 terminal (known from the first
  /// display_enter on), else 0.
  int (*display_cp437)(void* display);
};

struct Parvex12TonesPlugin {
  uint32_t version;  // as above
  /// Tones on the ALSA PCM `pcm_name`; null when it cannot be opened.
  void* (*tones_open)(const char* pcm_name);
  void (*tones_sound)(void* tones, unsigned hz);
  void (*tones_silence)(void* tones);
  /// Silences the tone and closes the PCM.
  void (*tones_close)(void* tones);
};

/// Each plugin's one exported function.
const Parvex12DisplayPlugin* parvex12_display_plugin(void);
const Parvex12TonesPlugin* parvex12_tones_plugin(void);
}

namespace platform::posix {

/// Changes whenever either table above changes.
inline constexpr uint32_t kPluginVersion = 2;

/// The plugins' file names, beside the program in the build tree and in the
/// package's library folder when installed.
inline constexpr const char* kDisplayPluginFile = "parvex12_display.so";
inline constexpr const char* kTonesPluginFile = "parvex12_tones.so";

}  // namespace platform::posix
