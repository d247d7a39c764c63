#include "graph/drivers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace graph {
namespace {

struct ImageCase {
  std::span<const uint8_t> (*image)();
  std::string name;
  int number;
};

const ImageCase kImages[] = {
    {CGADriverImage, "CGA", kCGA},          {EGAVGADriverImage, "EGAVGA", kEGA},
    {HERCDriverImage, "HERC", kHercMono},   {ATTDriverImage, "ATT", kATT400},
    {PC3270DriverImage, "PC3270", kPC3270},
};

TEST(Crc32, CheckValue) {
  const std::string text = "123456789";
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  EXPECT_EQ(Crc32(bytes), 0xCBF43926u);
  EXPECT_EQ(Crc32({}), 0u);
}

TEST(ReadDriverImage, BuiltInImagesReadBack) {
  for (const ImageCase& c : kImages) {
    SCOPED_TRACE(c.name);
    const std::optional<DriverInfo> info = ReadDriverImage(c.image());
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->name, c.name);
    EXPECT_EQ(info->number, c.number);
    EXPECT_FALSE(info->adapters.empty());
    EXPECT_TRUE(IsKnownDriverName(info->name));
    for (const AdapterEntry& a : info->adapters) {
      EXPECT_EQ(DriverNameFor(a.adapter), c.name);
    }
  }
}

TEST(ReadDriverImage, VgaBestModeIs640x480x16) {
  const std::optional<DriverInfo> info = ReadDriverImage(EGAVGADriverImage());
  ASSERT_TRUE(info.has_value());
  const AdapterEntry* vga = nullptr;
  for (const AdapterEntry& a : info->adapters) {
    if (a.adapter == kVGA) vga = &a;
  }
  ASSERT_NE(vga, nullptr);
  EXPECT_EQ(info->modes[vga->best_mode], (ModeInfo{640, 480, 15, 10000}));
}

// CRC-32 catches every single-bit error, so no flipped bit may slip through.
TEST(ReadDriverImage, EveryFlippedBitIsRefused) {
  for (const ImageCase& c : kImages) {
    SCOPED_TRACE(c.name);
    const std::span<const uint8_t> good = c.image();
    for (std::size_t i = 0; i < good.size(); ++i) {
      for (int bit = 0; bit < 8; ++bit) {
        std::vector<uint8_t> bad(good.begin(), good.end());
        bad[i] ^= static_cast<uint8_t>(1 << bit);
        ASSERT_FALSE(ReadDriverImage(bad).has_value())
            << "byte " << i << " bit " << bit;
      }
    }
  }
}

TEST(ReadDriverImage, CutOrLengthenedImagesAreRefused) {
  const std::span<const uint8_t> good = EGAVGADriverImage();
  for (std::size_t n = 0; n < good.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(ReadDriverImage(good.first(n)).has_value());
  }
  std::vector<uint8_t> longer(good.begin(), good.end());
  longer.push_back(0);
  EXPECT_FALSE(ReadDriverImage(longer).has_value());
}

TEST(DriverNameFor, AdaptersAndDrivers) {
  const struct {
    int adapter;
    std::string_view want;
  } rows[] = {{kCGA, "CGA"},       {kMCGA, "CGA"},       {kEGA, "EGAVGA"},
              {kEGA64, "EGAVGA"},  {kEGAMono, "EGAVGA"}, {kVGA, "EGAVGA"},
              {kHercMono, "HERC"}, {kATT400, "ATT"},     {kPC3270, "PC3270"},
              {kIBM8514, ""},      {kDetect, ""},        {42, ""}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.adapter);
    EXPECT_EQ(DriverNameFor(row.adapter), row.want);
  }
  EXPECT_FALSE(IsKnownDriverName("IBM8514"));
  EXPECT_FALSE(IsKnownDriverName(""));
}

}  // namespace
}  // namespace graph
