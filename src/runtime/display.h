#pragma once
// The graphics display, when the host has one.

namespace runtime {

/// Brings the screen up to date with what has been drawn; nothing without a
/// display. Every wait calls it first, so a picture drawn in many steps goes
/// out once.
void RefreshDisplay();

}  // namespace runtime
