#include "graph/drivers.h"

#include <array>

namespace graph {
namespace {

struct DriverSpec {
  std::string_view name;
  uint8_t number;
  std::span<const AdapterEntry> adapters;
  std::span<const ModeInfo> modes;
};

constexpr std::size_t kHeaderSize = 4 + 1;
constexpr std::size_t kModeSize = 7;
constexpr std::size_t kCheckSize = 4;

constexpr std::size_t ImageSize(const DriverSpec& layout) {
  return kHeaderSize + 1 + layout.name.size() + 1 + 1 +
         2 * layout.adapters.size() + 1 + kModeSize * layout.modes.size() +
         kCheckSize;
}

// Builds a driver image at compile time, so the images live in the program
// as plain bytes, just as they would if they came from a file.
template <const DriverSpec& kSpec>
constexpr std::array<uint8_t, ImageSize(kSpec)> BuildImage() {
  std::array<uint8_t, ImageSize(kSpec)> image{};
  std::size_t at = 0;
  auto put8 = [&](unsigned v) { image[at++] = static_cast<uint8_t>(v); };
  auto put16 = [&](unsigned v) {
    put8(v & 0xFF);
    put8(v >> 8);
  };
  for (char c : std::string_view("PXGD")) put8(static_cast<uint8_t>(c));
  put8(1);
  put8(kSpec.name.size());
  for (char c : kSpec.name) put8(static_cast<uint8_t>(c));
  put8(kSpec.number);
  put8(kSpec.adapters.size());
  for (const AdapterEntry& a : kSpec.adapters) {
    put8(a.adapter);
    put8(a.best_mode);
  }
  put8(kSpec.modes.size());
  for (const ModeInfo& m : kSpec.modes) {
    put16(m.width);
    put16(m.height);
    put8(m.max_colour);
    put16(m.aspect);
  }
  const uint32_t crc = Crc32(std::span<const uint8_t>(image.data(), at));
  put16(crc & 0xFFFF);
  put16(crc >> 16);
  return image;
}

// Aspect values: a pixel's height against its width on a 4:3 screen.
constexpr ModeInfo kCgaModes[] = {
    {320, 200, 3, 8333}, {640, 200, 1, 4167}, {640, 480, 1, 10000}};
constexpr AdapterEntry kCgaAdapters[] = {{kCGA, 1}, {kMCGA, 2}};
constexpr DriverSpec kCga = {"CGA", kCGA, kCgaAdapters, kCgaModes};

constexpr ModeInfo kEgaVgaModes[] = {{640, 200, 15, 4167},
                                     {640, 350, 15, 7292},
                                     {640, 480, 15, 10000},
                                     {640, 350, 1, 7292}};
constexpr AdapterEntry kEgaVgaAdapters[] = {
    {kEGA, 1}, {kEGA64, 1}, {kEGAMono, 3}, {kVGA, 2}};
constexpr DriverSpec kEgaVga = {"EGAVGA", kEGA, kEgaVgaAdapters, kEgaVgaModes};

constexpr ModeInfo kHercModes[] = {{720, 348, 1, 6444}};
constexpr AdapterEntry kHercAdapters[] = {{kHercMono, 0}};
constexpr DriverSpec kHerc = {"HERC", kHercMono, kHercAdapters, kHercModes};

constexpr ModeInfo kAttModes[] = {
    {320, 200, 3, 8333}, {640, 200, 1, 4167}, {640, 400, 1, 8333}};
constexpr AdapterEntry kAttAdapters[] = {{kATT400, 2}};
constexpr DriverSpec kAtt = {"ATT", kATT400, kAttAdapters, kAttModes};

constexpr ModeInfo kPc3270Modes[] = {{720, 350, 1, 6481}};
constexpr AdapterEntry kPc3270Adapters[] = {{kPC3270, 0}};
constexpr DriverSpec kPc3270 = {"PC3270", kPC3270, kPc3270Adapters,
                                kPc3270Modes};

constexpr auto kCgaImage = BuildImage<kCga>();
constexpr auto kEgaVgaImage = BuildImage<kEgaVga>();
constexpr auto kHercImage = BuildImage<kHerc>();
constexpr auto kAttImage = BuildImage<kAtt>();
constexpr auto kPc3270Image = BuildImage<kPc3270>();

constexpr const DriverSpec* kKnown[] = {&kCga, &kEgaVga, &kHerc, &kAtt,
                                        &kPc3270};

}  // namespace

std::span<const uint8_t> CGADriverImage() { return kCgaImage; }
std::span<const uint8_t> EGAVGADriverImage() { return kEgaVgaImage; }
std::span<const uint8_t> HERCDriverImage() { return kHercImage; }
std::span<const uint8_t> ATTDriverImage() { return kAttImage; }
std::span<const uint8_t> PC3270DriverImage() { return kPc3270Image; }

std::optional<DriverInfo> ReadDriverImage(std::span<const uint8_t> image) {
  std::size_t at = 0;
  bool short_image = false;
  auto get8 = [&]() -> unsigned {
    if (at >= image.size()) {
      short_image = true;
      return 0;
    }
    return image[at++];
  };
  auto get16 = [&]() -> unsigned {
    const unsigned low = get8();
    return low | (get8() << 8);
  };
  if (image.size() < kHeaderSize + kCheckSize) return std::nullopt;
  if (image[0] != 'P' || image[1] != 'X' || image[2] != 'G' ||
      image[3] != 'D' || image[4] != 1) {
    return std::nullopt;
  }
  at = kHeaderSize;
  DriverInfo info;
  const unsigned name_size = get8();
  for (unsigned i = 0; i < name_size; ++i)
    info.name += static_cast<char>(get8());
  info.number = static_cast<int>(get8());
  const unsigned adapter_count = get8();
  for (unsigned i = 0; i < adapter_count; ++i) {
    AdapterEntry entry;
    entry.adapter = static_cast<uint8_t>(get8());
    entry.best_mode = static_cast<uint8_t>(get8());
    info.adapters.push_back(entry);
  }
  const unsigned mode_count = get8();
  for (unsigned i = 0; i < mode_count; ++i) {
    ModeInfo mode;
    mode.width = static_cast<uint16_t>(get16());
    mode.height = static_cast<uint16_t>(get16());
    mode.max_colour = static_cast<uint8_t>(get8());
    mode.aspect = static_cast<uint16_t>(get16());
    info.modes.push_back(mode);
  }
  const std::size_t checked = at;
  const uint32_t stored = get16() | (static_cast<uint32_t>(get16()) << 16);
  if (short_image || at != image.size()) return std::nullopt;
  if (Crc32(image.first(checked)) != stored) return std::nullopt;
  for (const AdapterEntry& entry : info.adapters) {
    if (entry.best_mode >= info.modes.size()) return std::nullopt;
  }
  return info;
}

std::string_view DriverNameFor(int adapter) {
  for (const DriverSpec* layout : kKnown) {
    for (const AdapterEntry& entry : layout->adapters) {
      if (entry.adapter == adapter) return layout->name;
    }
  }
  return {};
}

bool IsKnownDriverName(std::string_view name) {
  for (const DriverSpec* layout : kKnown) {
    if (layout->name == name) return true;
  }
  return false;
}

}  // namespace graph
