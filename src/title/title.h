#pragma once
// The title screen shown once at start: a framed banner, a target with the
// two logo letters, converging strokes and the notice lines.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace title {

/// The notice lines at the bottom of the picture.
inline constexpr std::string_view kRightsNotice =
    "Copyright (C) 1994 Quorvane Software";
inline constexpr std::string_view kReservationNotice = "All Rights Reserved.";

/// A display driver to register: its image and the label that names it in a
/// failure message.
struct DriverToRegister {
  std::string_view label;
  std::span<const uint8_t> image;
};

/// The five drivers held in the program, in the order they are registered.
std::array<DriverToRegister, 5> BuiltInDrivers();

struct TitleState {
  int16_t GraphDriver = 0;  // 0 asks InitGraph to detect; it writes the choice
  int16_t GraphMode = 0;    // written by InitGraph, not read afterwards
  int16_t GraphError = 0;   // GraphResult right after InitGraph
  std::array<DriverToRegister, 5> drivers = BuiltInDrivers();
};
extern TitleState Title;

/// Registers the drivers, starts graphics, draws the picture, holds it for
/// 3000 ms and returns to the text screen. Ends the run with exit code 1 when
/// a driver is refused or graphics cannot be started.
void ShowTitleScreen();

/// Writes "`label`: " and the text of GraphResult's code as one line, then
/// ends the run with exit code 1. `label` is cut to 255 characters.
[[noreturn]] void GraphDriverFailure(std::string_view label);

/// The drawing calls of the picture, in their order, on started graphics.
void DrawTitlePicture();

}  // namespace title
