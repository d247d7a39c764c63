#include "platform/posix/display/terminal_picture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cctype>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "platform/display.h"
#include "terminal_fixture.h"

namespace platform::posix {
namespace {

using testing_terminal::TestPicture;

TEST(PixelScale, WholeFactorsThatLeaveTheLastRowFree) {
  const struct {
    PicturePlan plan;
    int want;
  } rows[] = {
      // Sixels leave the last two rows free, kitty the last one.
      {{PictureMode::kSixels, 100, 40, 10, 20}, 1},              // 1000×760
      {{PictureMode::kSixels, 200, 60, 10, 20, 4096, 4096}, 2},  // 2000×1160
      {{PictureMode::kSixels, 64, 26, 10, 20}, 1},  // 640×480 exactly
      {{PictureMode::kSixels, 64, 25, 10, 20}, 0},  // one row short
      {{PictureMode::kKitty, 64, 25, 10, 20}, 1},
      {{PictureMode::kKitty, 64, 24, 10, 20}, 0},
      {{PictureMode::kSixels, 300, 100, 10, 20, 4096, 4096}, 4},  // 3000×1960
      {{PictureMode::kKitty, 80, 24, 0, 0}, 0},  // default 10×20 cells
      // The sixel limit: xterm's 1000×1000 when the terminal does not say,
      // or what it says; kitty has none.
      {{PictureMode::kSixels, 200, 60, 10, 20}, 1},
      {{PictureMode::kSixels, 200, 60, 10, 20, 1000, 1000}, 1},
      {{PictureMode::kSixels, 300, 100, 10, 20, 2000, 1000}, 2},
      {{PictureMode::kSixels, 100, 40, 10, 20, 600, 600}, 0},
      {{PictureMode::kKitty, 200, 60, 10, 20, 600, 600}, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message()
                 << row.plan.columns << "x" << row.plan.rows);
    EXPECT_EQ(PixelScale(row.plan, 640, 480), row.want);
  }
}

// The sixel colour registers "#n;2;r;g;b" (percentages) of `out`.
std::vector<std::array<int, 3>> SixelColours(const std::string& out) {
  std::vector<std::array<int, 3>> colours;
  const std::regex reg("#[0-9]+;2;([0-9]+);([0-9]+);([0-9]+)");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), reg);
       it != std::sregex_iterator(); ++it) {
    colours.push_back(
        {std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3])});
  }
  return colours;
}

// Each sixel picture in `out`: the row it is placed at, and its width and
// height from its raster attributes.
std::vector<std::array<int, 3>> SixelBands(const std::string& out) {
  std::vector<std::array<int, 3>> bands;
  static const std::regex band(
      "\x1b\\[(\\d+);\\d+H\x1bP[^\"]*\"1;1;(\\d+);(\\d+)");
  for (std::sregex_iterator it(out.begin(), out.end(), band), end; it != end;
       ++it) {
    bands.push_back(
        {std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3])});
  }
  return bands;
}

TEST(RenderPicture, SixelsKeepEveryColourOfThePalette) {
  const std::vector<uint8_t> pixels = TestPicture(640, 480);
  const std::string out = RenderPicture({PictureMode::kSixels, 100, 40, 10, 20},
                                        pixels.data(), 640, 480);
  ASSERT_NE(out.find("\x1bP"), std::string::npos);
  EXPECT_EQ(out.rfind("\x1b[", 0), 0u);  // placed by an absolute move first
  // The picture at its own size, not scaled by chafa, in bands of six rows
  // of cells (120 pixels) placed one under the other.
  EXPECT_EQ(
      SixelBands(out),
      (std::vector<std::array<int, 3>>{
          {8, 640, 120}, {14, 640, 120}, {20, 640, 120}, {26, 640, 120}}));
  const int palette[16][3] = {
      {0, 0, 0},     {0, 0, 67},     {0, 67, 0},     {0, 67, 67},
      {67, 0, 0},    {67, 0, 67},    {67, 33, 0},    {67, 67, 67},
      {33, 33, 33},  {33, 33, 100},  {33, 100, 33},  {33, 100, 100},
      {100, 33, 33}, {100, 33, 100}, {100, 100, 33}, {100, 100, 100}};
  const auto colours = SixelColours(out);
  for (int c = 0; c < 16; ++c) {
    SCOPED_TRACE(c);
    bool close = false;
    for (const auto& got : colours) {
      close |= std::abs(got[0] - palette[c][0]) <= 4 &&
               std::abs(got[1] - palette[c][1]) <= 4 &&
               std::abs(got[2] - palette[c][2]) <= 4;
    }
    EXPECT_TRUE(close);
  }
}

TEST(RenderPicture, SixelsScaleByWholeFactors) {
  const std::vector<uint8_t> pixels = TestPicture(640, 480);
  const std::string out =
      RenderPicture({PictureMode::kSixels, 200, 60, 10, 20, 4096, 4096},
                    pixels.data(), 640, 480);
  // 1280×960 in eight bands of 120 pixels, from row 7 (centred in 59 rows).
  std::vector<std::array<int, 3>> want;
  for (int band = 0; band < 8; ++band)
    want.push_back({6 + 6 * band, 1280, 120});
  EXPECT_EQ(SixelBands(out), want);
}

// The sixel pictures of `out` painted into one `width` × `height` picture of
// RGB percentages; a band's top is its row's distance from the first band's,
// in `cell_h` pixels. Unpainted pixels stay {-1, -1, -1}.
std::vector<std::array<int, 3>> DecodeSixels(const std::string& out, int width,
                                             int height, int cell_h) {
  std::vector<std::array<int, 3>> picture(
      static_cast<std::size_t>(width) * height, {-1, -1, -1});
  std::array<int, 3> colours[256] = {};
  int first_row = -1;
  std::size_t at = 0;
  for (const auto& band : SixelBands(out)) {
    if (first_row < 0) first_row = band[0];
    at = out.find("\"1;1;", out.find("\x1bP", at));
    at = out.find_first_not_of("0123456789;", at + 1);
    const std::size_t end = out.find("\x1b\\", at);
    int x = 0;
    int y = (band[0] - first_row) * cell_h;
    int colour = 0;
    auto number = [&](std::size_t& i) {
      int n = 0;
      while (i < end && std::isdigit(static_cast<unsigned char>(out[i]))) {
        n = n * 10 + (out[i++] - '0');
      }
      return n;
    };
    for (std::size_t i = at; i < end;) {
      const char c = out[i];
      if (c == '#') {
        ++i;
        colour = number(i) & 255;
        if (i < end && out[i] == ';') {
          ++i;
          number(i);  // 2: RGB
          std::array<int, 3> rgb{};
          for (int& part : rgb) {
            ++i;
            part = number(i);
          }
          colours[colour] = rgb;
        }
        continue;
      }
      int repeat = 1;
      if (c == '!') {
        ++i;
        repeat = number(i);
      } else if (c == '$' || c == '-') {
        x = 0;
        if (c == '-') y += 6;
        ++i;
        continue;
      }
      const int bits = out[i++] - '?';
      for (int r = 0; r < repeat; ++r, ++x) {
        for (int b = 0; b < 6; ++b) {
          if ((bits & (1 << b)) != 0 && x < width && y + b < height) {
            picture[static_cast<std::size_t>(y + b) * width + x] =
                colours[colour];
          }
        }
      }
    }
    at = end;
  }
  return picture;
}

TEST(RenderPicture, SixelBandsShowEveryPixelScaledByAWholeFactor) {
  const std::vector<uint8_t> pixels = TestPicture(640, 480);
  const struct {
    PicturePlan plan;
    int scale;
  } rows[] = {
      {{PictureMode::kSixels, 200, 60, 10, 20, 4096, 4096}, 2},
      {{PictureMode::kSixels, 100, 40, 10, 20}, 1},
      // Cell heights whose last band is not whole cells of six rows.
      {{PictureMode::kSixels, 100, 40, 10, 17}, 1},
      {{PictureMode::kSixels, 150, 60, 9, 19, 4096, 4096}, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message()
                 << row.plan.cell_height << " " << row.scale);
    const int w = 640 * row.scale;
    const int h = 480 * row.scale;
    const std::string out = RenderPicture(row.plan, pixels.data(), 640, 480);
    int band_rows = 0;
    for (const auto& band : SixelBands(out)) {
      EXPECT_EQ(band[1], w);
      band_rows += band[2];
    }
    EXPECT_EQ(band_rows, h);
    const auto shown = DecodeSixels(out, w, h, row.plan.cell_height);
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint32_t rgb =
            platform::kPcPalette[pixels[(y / row.scale) * 640 + x / row.scale]];
        const std::array<int, 3> want = {
            static_cast<int>((rgb >> 16) * 100 / 255),
            static_cast<int>((rgb >> 8 & 0xFF) * 100 / 255),
            static_cast<int>((rgb & 0xFF) * 100 / 255)};
        const auto& got = shown[static_cast<std::size_t>(y) * w + x];
        for (int k = 0; k < 3; ++k) wrong += std::abs(got[k] - want[k]) > 4;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(RenderPicture, SixelsStayWithinTheTerminalsLimit) {
  const std::vector<uint8_t> pixels = TestPicture(640, 480);
  const struct {
    PicturePlan plan;
    int width, height;
  } rows[] = {
      // 2000×1200 pixels, room for twice the size; xterm shows 1000×1000.
      {{PictureMode::kSixels, 200, 60, 10, 20, 1000, 1000}, 640, 480},
      {{PictureMode::kSixels, 200, 60, 10, 20}, 640, 480},
      // A limit below the picture: made smaller to fit it.
      {{PictureMode::kSixels, 200, 60, 10, 20, 500, 400}, 500, 375},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.plan.graphics_width);
    const std::string out = RenderPicture(row.plan, pixels.data(), 640, 480);
    int height = 0;
    for (const auto& band : SixelBands(out)) {
      EXPECT_EQ(band[1], row.width);
      height += band[2];
    }
    EXPECT_EQ(height, row.height);
  }
}

// The cells of block output: each glyph with the SGR colour parameters in
// force for it, by row.
struct Cell {
  std::string glyph;
  std::string fg;
  std::string bg;
};
std::vector<std::vector<Cell>> BlockCells(const std::string& out) {
  std::vector<std::vector<Cell>> rows;
  std::string fg, bg;
  for (std::size_t i = 0; i < out.size();) {
    if (out[i] == '\x1b') {
      const std::size_t end = out.find_first_of("Hm", i);
      const std::string params = out.substr(i + 2, end - i - 2);
      if (out[end] == 'H') {
        rows.emplace_back();
      } else {
        std::size_t at = 0;
        while (at <= params.size()) {
          std::size_t next = params.find(';', at);
          if (next == std::string::npos) next = params.size();
          std::string p = params.substr(at, next - at);
          // 38;5;n and 38;2;r;g;b take their numbers with them.
          const int more = p == "38" || p == "48"
                               ? (params.compare(next + 1, 1, "5") == 0 ? 2 : 4)
                               : 0;
          for (int k = 0; k < more; ++k) {
            const std::size_t to = params.find(';', next + 1);
            p += ";" + params.substr(next + 1, to - next - 1);
            next = to == std::string::npos ? params.size() : to;
          }
          if (p == "0") {
            fg.clear();
            bg.clear();
          } else if (p[0] == '3' || p[0] == '9') {
            fg = p;
          } else {
            bg = p;
          }
          at = next + 1;
        }
      }
      i = end + 1;
      continue;
    }
    // One UTF-8 character.
    std::size_t len = 1;
    while (i + len < out.size() && (out[i + len] & 0xC0) == 0x80) ++len;
    rows.back().push_back({out.substr(i, len), fg, bg});
    i += len;
  }
  return rows;
}

TEST(RenderPicture, BlocksShowThePicturesOwnColours) {
  // The title's red cross-hatch on black, with a light blue band across it.
  constexpr uint8_t kHatch[8] = {0x81, 0x42, 0x24, 0x18,
                                 0x18, 0x24, 0x42, 0x81};
  std::vector<uint8_t> pixels(640 * 480);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const bool hatch = (kHatch[y % 8] & (0x80 >> (x % 8))) != 0;
      pixels[y * 640 + x] = y >= 200 && y < 240 ? 9 : hatch ? 4 : 0;
    }
  }
  const struct {
    PictureMode mode;
    const char* red;
    const char* black;
    const char* light_blue;
  } rows[] = {
      {PictureMode::kBlocks16, "31", "40", "94"},
      {PictureMode::kBlocks256, "38;5;1", "48;5;0", "38;5;12"},
      {PictureMode::kBlocksTruecolor, "38;2;170;0;0", "48;2;0;0;0",
       "38;2;85;85;255"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.red);
    const auto cells = BlockCells(
        RenderPicture({row.mode, 80, 24, 0, 0}, pixels.data(), 640, 480));
    ASSERT_EQ(cells.size(), 23u);
    int hatch = 0, band = 0, all = 0;
    for (std::size_t r = 0; r < cells.size(); ++r) {
      for (const Cell& c : cells[r]) {
        ++all;
        // The hatch: a quarter of each cell red, as a light shade.
        hatch += c.glyph == "░" && c.fg == row.red && c.bg == row.black;
        band += c.glyph == "█" && c.fg == row.light_blue;
      }
    }
    // Rows 10 and 11 hold the band (pixel rows 200 to 239 of 480 on 23).
    EXPECT_GE(hatch, all * 8 / 10);
    EXPECT_GE(band, static_cast<int>(cells[10].size()));
  }
}

// The pixels of a PNG written by PngImage.
std::vector<uint8_t> ReadPng(const std::string& png, int& width, int& height) {
  auto be32 = [&](std::size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(png[at])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(png[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(png[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(png[at + 3]));
  };
  std::string packed;
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const uint32_t len = be32(at);
    const std::string type = png.substr(at + 4, 4);
    if (type == "IHDR") {
      width = static_cast<int>(be32(at + 8));
      height = static_cast<int>(be32(at + 12));
    }
    if (type == "IDAT") packed += png.substr(at + 8, len);
    at += 12 + len;
  }
  const std::size_t row_bytes = static_cast<std::size_t>(width + 1) / 2 + 1;
  std::string raw(row_bytes * height, '\0');
  uLongf size = raw.size();
  EXPECT_EQ(
      uncompress(reinterpret_cast<Bytef*>(raw.data()), &size,
                 reinterpret_cast<const Bytef*>(packed.data()), packed.size()),
      Z_OK);
  std::vector<uint8_t> pixels;
  for (int y = 0; y < height; ++y) {
    EXPECT_EQ(raw[row_bytes * y], 0);  // no filter
    for (int x = 0; x < width; ++x) {
      const auto b = static_cast<uint8_t>(raw[row_bytes * y + 1 + x / 2]);
      pixels.push_back(x % 2 ? b & 15 : b >> 4);
    }
  }
  return pixels;
}

TEST(PngImage, HoldsEveryPixel) {
  for (const int width : {640, 63}) {
    SCOPED_TRACE(width);
    const std::vector<uint8_t> pixels = TestPicture(width, 48);
    const std::string png = PngImage(pixels.data(), width, 48);
    ASSERT_EQ(png.rfind("\x89PNG\r\n\x1a\n", 0), 0u);
    int w = 0, h = 0;
    EXPECT_EQ(ReadPng(png, w, h), pixels);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, 48);
  }
}

TEST(RenderPicture, KittyGetsAPngScaledToTheCells) {
  const std::vector<uint8_t> pixels = TestPicture(640, 480);
  const std::string out = RenderPicture({PictureMode::kKitty, 200, 60, 10, 20},
                                        pixels.data(), 640, 480);
  // Twice the size, on 128×48 cells, the terminal scaling it.
  EXPECT_EQ(out.rfind("\x1b[6;37H\x1b_Ga=T,f=100,t=d,q=2,C=1,c=128,r=48,", 0),
            0u);
  EXPECT_LT(out.size(), 64u * 1024);
}

TEST(RenderPicture, BandsAreWholeSixelRowsForEveryCellHeight) {
  const std::vector<uint8_t> pixels = TestPicture(64, 48);
  for (const int cell_h : {7, 13, 16, 17, 18, 20, 24}) {
    SCOPED_TRACE(cell_h);
    const std::string out = RenderPicture(
        {PictureMode::kSixels, 80, 60, 8, cell_h}, pixels.data(), 64, 48);
    const auto bands = SixelBands(out);
    ASSERT_FALSE(bands.empty());
    int rows = 0;
    for (std::size_t i = 0; i + 1 < bands.size(); ++i) {
      // Whole cells and whole sixel rows: no seam where two bands meet.
      EXPECT_EQ(bands[i][2] % cell_h, 0);
      EXPECT_EQ(bands[i][2] % 6, 0);
      EXPECT_EQ(bands[i + 1][0], bands[i][0] + bands[i][2] / cell_h);
    }
    for (const auto& b : bands) rows += b[2];
    // The whole picture, scaled by a whole factor; below it at most the rest
    // of its last cell row (sixel pictures end on a whole sixel row).
    const int scale = std::min(80 * 8 / 64, 59 * cell_h / 48);
    EXPECT_GE(rows, 48 * scale);
    EXPECT_LT(rows, 48 * scale + cell_h);
  }
}

TEST(RenderPicture, BlocksFillTheRowsButTheLast) {
  const std::vector<uint8_t> pixels = TestPicture(640, 480);
  const struct {
    PictureMode mode;
    const char* must;
    const char* must_not;
  } rows[] = {
      {PictureMode::kBlocksTruecolor, "\x1b[38;2;", "\x1bP"},
      {PictureMode::kBlocks256, "\x1b[38;5;", "\x1b[38;2;"},
      {PictureMode::kBlocks16, "m", "\x1b[38;"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.must);
    const std::string out =
        RenderPicture({row.mode, 80, 24, 0, 0}, pixels.data(), 640, 480);
    EXPECT_NE(out.find(row.must), std::string::npos);
    EXPECT_EQ(out.find(row.must_not), std::string::npos);
    EXPECT_EQ(out.find('\n'), std::string::npos);
    // Rows 1 to 23 are placed, row 24 stays free.
    EXPECT_NE(out.find("\x1b[1;"), std::string::npos);
    EXPECT_NE(out.find("\x1b[23;"), std::string::npos);
    EXPECT_EQ(out.find("\x1b[24;"), std::string::npos);
  }
}

TEST(RenderPicture, NothingWithoutAMode) {
  const std::vector<uint8_t> pixels = TestPicture(64, 48);
  EXPECT_EQ(RenderPicture({PictureMode::kNone}, pixels.data(), 64, 48), "");
}

}  // namespace
}  // namespace platform::posix
