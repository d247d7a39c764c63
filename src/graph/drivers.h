#pragma once
// The display drivers the graphics kernel knows, and the images that carry
// them inside the program.
//
// A driver image is our own small format, all numbers little-endian:
//   "PXGD"                      magic
//   1 byte                      format version (1)
//   1 byte n, n bytes           the driver's name, e.g. "EGAVGA"
//   1 byte                      the driver's number
//   1 byte a, a × 2 bytes       the adapters it serves: adapter number, best
//   mode 1 byte m, m × 7 bytes       its modes: width, height (16-bit), highest
//                               colour (8-bit), aspect ×10000 (16-bit)
//   4 bytes                     CRC-32 of every byte before it
// RegisterBGIdriver refuses an image whose layout or check does not hold.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace graph {

/// Graphics adapters by the driver numbers that InitGraph writes back.
enum Adapter : int {
  kDetect = 0,
  kCGA = 1,
  kMCGA = 2,
  kEGA = 3,
  kEGA64 = 4,
  kEGAMono = 5,
  kIBM8514 = 6,
  kHercMono = 7,
  kATT400 = 8,
  kVGA = 9,
  kPC3270 = 10,
};

/// One graphics mode of a driver. `aspect` is the height of a pixel against
/// its width, ×10000: 10000 for square pixels.
struct ModeInfo {
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t max_colour = 0;
  uint16_t aspect = 10000;
  bool operator==(const ModeInfo&) const = default;
};

/// An adapter that a driver serves, and the mode detection picks on it.
struct AdapterEntry {
  uint8_t adapter = 0;
  uint8_t best_mode = 0;
};

/// A driver as read back from its image.
struct DriverInfo {
  std::string name;
  int number = 0;
  std::vector<AdapterEntry> adapters;
  std::vector<ModeInfo> modes;
};

/// The five images held in the program.
std::span<const uint8_t> CGADriverImage();
std::span<const uint8_t> EGAVGADriverImage();
std::span<const uint8_t> HERCDriverImage();
std::span<const uint8_t> ATTDriverImage();
std::span<const uint8_t> PC3270DriverImage();

/// Reads `image`; nothing when its layout or its CRC-32 does not hold.
std::optional<DriverInfo> ReadDriverImage(std::span<const uint8_t> image);

/// The name of the driver that serves `adapter` ("EGAVGA" for kVGA), empty
/// for an adapter that no known driver serves.
std::string_view DriverNameFor(int adapter);

/// Whether the kernel knows a driver of this name.
bool IsKnownDriverName(std::string_view name);

/// CRC-32 (the zip polynomial) of `bytes`.
constexpr uint32_t Crc32(std::span<const uint8_t> bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

}  // namespace graph
