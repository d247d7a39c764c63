#pragma once
// The graphics display on Windows: a window of its own is the graphics mode.
// A borderless window, topmost and never taking the focus, shows the picture
// scaled by a whole factor to fit the screen (scaled down on a screen smaller
// than the picture); the console keeps its text.
// Without a desktop (a service, or a window station nobody sees) the picture
// is drawn off-screen only.

#include <cstdint>
#include <vector>

#include "platform/display.h"

namespace platform::win32 {

/// The largest whole factor by which a `width` × `height` picture fits a
/// `screen_width` × `screen_height` screen; at least 1.
int WholeScale(int screen_width, int screen_height, int width, int height);

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

/// The title window for a `width` × `height` picture on the screen: the
/// picture times WholeScale; on a screen smaller than the picture, the
/// largest size of the picture's shape that fits.
WindowSize TitleWindowSize(int screen_width, int screen_height, int width,
                           int height);

/// Whether this process's window station is one that a user sees.
bool HasVisibleDesktop();

class WinDisplay : public Display {
 public:
  WinDisplay() = default;
  ~WinDisplay() override;
  WinDisplay(const WinDisplay&) = delete;
  WinDisplay& operator=(const WinDisplay&) = delete;

  void Enter() override;
  void SetFrame(const uint8_t* pixels, int width, int height) override;
  void Refresh() override;
  void Leave() override;

  /// Whether the last Enter opened a window (false: drawn off-screen).
  bool on_screen() const { return window_ != nullptr; }
  /// The size of the window's picture.
  WindowSize size() const { return size_; }
  /// Paints the window from the picture converted last (its WM_PAINT).
  void Paint();

 private:
  void* window_ = nullptr;  // HWND
  bool active_ = false;
  WindowSize size_;
  // The frame of the last SetFrame, and the same frame as 32-bit pixels once
  // Refresh has converted it.
  const uint8_t* pixels_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  std::vector<uint32_t> bgra_;
  int bgra_width_ = 0;
  int bgra_height_ = 0;
};

}  // namespace platform::win32
