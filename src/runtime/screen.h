#pragma once
// The graphics display, when the host has one: the graphics kernel's way to
// the screen. Without a display each of these does nothing.

#include <cstdint>

namespace runtime {

/// Leaves the text screen for the graphics screen.
void EnterGraphicsScreen();
/// Whether frames are seen anywhere once the graphics screen is entered:
/// false only for a display that shows no pictures (the output redirected).
/// Without a display the frame is kept, as video memory would be.
bool FramesSeen();
/// Takes `pixels`, `width` × `height` PC colour numbers row by row, as the
/// frame to show; they stay valid until the next ShowFrame or the leave.
void ShowFrame(const uint8_t* pixels, int width, int height);
/// Brings the screen up to date with what has been drawn. Every wait calls
/// it first, so a picture drawn in many steps goes out once.
void RefreshDisplay();
/// Back to the text screen as it was; safe on every way out.
void LeaveGraphicsScreen();

}  // namespace runtime
