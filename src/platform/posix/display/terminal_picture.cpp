#include "platform/posix/display/terminal_picture.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <string_view>
#include <vector>

#include "platform/display.h"
#include "platform/pc_text.h"

namespace platform::posix {
namespace {

// A cell size to plan with when the terminal gives none.
constexpr int kDefaultCellWidth = 10;
constexpr int kDefaultCellHeight = 20;

std::string MoveTo(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

bool IsPixelMode(PictureMode mode) {
  return mode == PictureMode::kSixels || mode == PictureMode::kKitty ||
         mode == PictureMode::kIterm2;
}

// Cell rows per band of a sixel picture: a whole number of sixel rows (6
// pixels) as well, so bands meet without a seam, and some 120 pixels high.
int BandCells(int cell_h) {
  const int unit = 6 / std::gcd(cell_h, 6);
  int cells = unit;
  while (cells * cell_h < 120) cells += unit;
  return cells;
}

// Rows `y0` to `y1 - 1` of the picture scaled to `out_w` × `out_h` by
// nearest neighbour, as one sixel picture in the sixteen colours.
void AppendSixels(std::string& out, const uint8_t* pixels, int width,
                  int height, int out_w, int out_h, int y0, int y1) {
  out += "\x1bP0;1;0q\"1;1;" + std::to_string(out_w) + ";" +
         std::to_string(y1 - y0);
  for (int c = 0; c < 16; ++c) {
    const uint32_t rgb = kPcPalette[c];
    out += "#" + std::to_string(c) + ";2";
    for (const int shift : {16, 8, 0}) {
      out += ";" + std::to_string((((rgb >> shift) & 0xFF) * 100 + 127) / 255);
    }
  }
  std::vector<int> from_x(static_cast<std::size_t>(out_w));
  for (int x = 0; x < out_w; ++x) {
    from_x[x] = static_cast<int>(static_cast<int64_t>(x) * width / out_w);
  }
  // The six bits of each column of one sixel row, for each colour.
  std::vector<uint8_t> bits(static_cast<std::size_t>(out_w) * 16);
  for (int y = y0; y < y1; y += 6) {
    std::fill(bits.begin(), bits.end(), 0);
    unsigned used = 0;
    for (int k = 0; k < 6 && y + k < y1; ++k) {
      const int from_y =
          static_cast<int>(static_cast<int64_t>(y + k) * height / out_h);
      const uint8_t* row = pixels + static_cast<std::size_t>(from_y) * width;
      for (int x = 0; x < out_w; ++x) {
        const int c = row[from_x[x]] & 15;
        bits[static_cast<std::size_t>(c) * out_w + x] |=
            static_cast<uint8_t>(1 << k);
        used |= 1u << c;
      }
    }
    bool first = true;
    for (int c = 0; c < 16; ++c) {
      if ((used & (1u << c)) == 0) continue;
      if (!first) out += '$';  // back to the row's start for the next colour
      first = false;
      out += "#" + std::to_string(c);
      const uint8_t* mine = &bits[static_cast<std::size_t>(c) * out_w];
      int end = out_w;
      while (end > 0 && mine[end - 1] == 0) --end;
      for (int x = 0; x < end;) {
        int run = 1;
        while (x + run < end && mine[x + run] == mine[x]) ++run;
        const char sixel = static_cast<char>('?' + mine[x]);
        if (run >= 4) {
          out += "!" + std::to_string(run) + sixel;
        } else {
          out.append(static_cast<std::size_t>(run), sixel);
        }
        x += run;
      }
    }
    out += '-';
  }
  out += "\x1b\\";
}

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 2]);
    out += kDigits[group >> 18];
    out += kDigits[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[group & 63] : '=';
  }
  return out;
}

void AppendBigEndian(std::string& out, uint32_t value) {
  for (const int shift : {24, 16, 8, 0}) {
    out += static_cast<char>((value >> shift) & 0xFF);
  }
}

void AppendChunk(std::string& png, std::string_view type,
                 std::string_view data) {
  AppendBigEndian(png, static_cast<uint32_t>(data.size()));
  const std::size_t at = png.size();
  png += type;
  png += data;
  const auto* typed = reinterpret_cast<const Bytef*>(png.data() + at);
  AppendBigEndian(png, static_cast<uint32_t>(crc32(
                           0, typed, static_cast<uInt>(png.size() - at))));
}

// The kitty sequence that shows `png` over `cells_w` × `cells_h` cells at the
// cursor, scaled by the terminal; the cursor stays and no answer comes.
std::string KittyImage(const std::string& png, int cells_w, int cells_h) {
  const std::string data = Base64(png);
  std::string out;
  constexpr std::size_t kChunk = 4096;
  for (std::size_t at = 0; at < data.size(); at += kChunk) {
    const bool last = at + kChunk >= data.size();
    out += "\x1b_G";
    if (at == 0) {
      out += "a=T,f=100,t=d,q=2,C=1,c=" + std::to_string(cells_w) +
             ",r=" + std::to_string(cells_h) + ",";
    }
    out += last ? "m=0;" : "m=1;";
    out.append(data, at, kChunk);
    out += "\x1b\\";
  }
  return out;
}

std::string Iterm2Image(const std::string& png, int cells_w, int cells_h) {
  return "\x1b]1337;File=inline=1;size=" + std::to_string(png.size()) +
         ";width=" + std::to_string(cells_w) +
         ";height=" + std::to_string(cells_h) +
         ";preserveAspectRatio=0:" + Base64(png) + "\a";
}

// A block character: its UTF-8 text, its code page 437 byte, and the share
// of each quarter (top left, top right, bottom left, bottom right) it inks
// in the foreground.
struct Glyph {
  const char* text;
  const char* cp437;
  std::array<float, 4> ink;
  int complement;  // the glyph that inks the other way round
};
constexpr Glyph kGlyphs[] = {
    {" ", " ", {0, 0, 0, 0}, 1},
    {"█", "\xDB", {1, 1, 1, 1}, 0},
    {"▀", "\xDF", {1, 1, 0, 0}, 3},
    {"▄", "\xDC", {0, 0, 1, 1}, 2},
    {"▌", "\xDD", {1, 0, 1, 0}, 5},
    {"▐", "\xDE", {0, 1, 0, 1}, 4},
    {"░", "\xB0", {.25f, .25f, .25f, .25f}, 8},
    {"▒", "\xB1", {.5f, .5f, .5f, .5f}, 7},
    {"▓", "\xB2", {.75f, .75f, .75f, .75f}, 6},
};

// How far apart PC colours `c` and `d` are in RGB.
double ColourDistance(int c, int d) {
  double sum = 0;
  for (const int shift : {16, 8, 0}) {
    const int diff = static_cast<int>((kPcPalette[c] >> shift) & 0xFF) -
                     static_cast<int>((kPcPalette[d] >> shift) & 0xFF);
    sum += static_cast<double>(diff) * diff;
  }
  return std::sqrt(sum);
}

// The SGR parameters of PC colour `c` as foreground or background in `mode`.
std::string ColourParameters(PictureMode mode, int c, bool background) {
  if (mode == PictureMode::kBlocksTruecolor) {
    const uint32_t rgb = kPcPalette[c];
    return std::string(background ? "48;2;" : "38;2;") +
           std::to_string(rgb >> 16) + ";" + std::to_string((rgb >> 8) & 0xFF) +
           ";" + std::to_string(rgb & 0xFF);
  }
  const int ansi = AnsiColour(c);
  if (mode == PictureMode::kBlocks256) {
    return std::string(background ? "48;5;" : "38;5;") +
           std::to_string(ansi + (c >= 8 ? 8 : 0));
  }
  const int base = c >= 8 ? (background ? 100 : 90) : (background ? 40 : 30);
  return std::to_string(base + ansi);
}

// The picture on `cells_w` × `cells_h` cells from row `top`, column `left`.
// Each cell shows the two colours that cover most of it, in the block
// character whose quarters come nearest to how they share the cell: the
// dark red cross-hatch becomes a red light shade on black, and every colour
// is one of the picture's own.
std::string Blocks(PictureMode mode, bool cp437, const uint8_t* pixels,
                   int width, int height, int cells_w, int cells_h, int top,
                   int left) {
  const int quarters_w = 2 * cells_w;
  std::vector<int> quarter_of_x(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x) {
    quarter_of_x[x] =
        static_cast<int>(static_cast<int64_t>(2 * x + 1) * cells_w / width);
  }
  // Colour counts of each quarter of one row of cells.
  std::vector<int> counts(static_cast<std::size_t>(quarters_w) * 2 * 16);
  std::string out;
  int fg = -1;
  int bg = -1;
  int y = 0;
  for (int cy = 0; cy < cells_h; ++cy) {
    std::fill(counts.begin(), counts.end(), 0);
    for (; y < height; ++y) {
      const int qy =
          static_cast<int>(static_cast<int64_t>(2 * y + 1) * cells_h / height);
      if (qy / 2 != cy) break;
      const uint8_t* row = pixels + static_cast<std::size_t>(y) * width;
      int* half = &counts[static_cast<std::size_t>(qy % 2) * quarters_w * 16];
      for (int x = 0; x < width; ++x) {
        ++half[quarter_of_x[x] * 16 + (row[x] & 15)];
      }
    }
    out += MoveTo(top + cy, left);
    for (int cx = 0; cx < cells_w; ++cx) {
      // The quarters in the order of Glyph::ink; one that no pixel's centre
      // falls in (a picture smaller than the cells) takes its middle pixel.
      std::array<std::array<int, 16>, 4> quarter{};
      for (int q = 0; q < 4; ++q) {
        const int qx = 2 * cx + q % 2;
        const int qy = q / 2;
        const int* c =
            &counts[(static_cast<std::size_t>(qy) * quarters_w + qx) * 16];
        std::copy(c, c + 16, quarter[q].begin());
        if (std::accumulate(c, c + 16, 0) == 0) {
          const int sx = static_cast<int>(static_cast<int64_t>(2 * qx + 1) *
                                          width / (4 * cells_w));
          const int sy =
              static_cast<int>(static_cast<int64_t>(2 * (2 * cy + qy) + 1) *
                               height / (4 * cells_h));
          ++quarter[q][pixels[static_cast<std::size_t>(sy) * width + sx] & 15];
        }
      }
      std::array<int, 16> total{};
      for (const auto& q : quarter) {
        for (int c = 0; c < 16; ++c) total[c] += q[c];
      }
      int a = 0;
      for (int c = 1; c < 16; ++c) {
        if (total[c] > total[a]) a = c;
      }
      // The second colour is the one that stands out most against the
      // first: its share times its distance in colour, so that a thin line
      // over the hatch shows rather than the hatch.
      int b = a;
      double b_weight = 0;
      for (int c = 0; c < 16; ++c) {
        if (c == a || total[c] == 0) continue;
        const double weight = total[c] * ColourDistance(c, a);
        if (b == a || weight > b_weight) {
          b = c;
          b_weight = weight;
        }
      }
      // The glyph that inks colour a where it lies, by least squares over
      // the quarters' shares of a among a and b.
      int best = 0;
      float best_error = 0;
      for (int g = 0; g < static_cast<int>(std::size(kGlyphs)); ++g) {
        float error = 0;
        for (int q = 0; q < 4; ++q) {
          const float n = static_cast<float>(quarter[q][a] + quarter[q][b]);
          if (n == 0) continue;
          const float d =
              static_cast<float>(quarter[q][a]) - kGlyphs[g].ink[q] * n;
          error += d * d / n;
        }
        if (g == 0 || error < best_error) {
          best = g;
          best_error = error;
        }
      }
      if (a == b) best = 1;
      // Foreground a and background b, or the other way round with the
      // complementary glyph: a dark background where there is one, since
      // not every terminal has the bright ones; else the lesser colour in
      // the foreground (the hatch a red shade on black), unless the colours
      // in force already fit.
      bool swap;
      if (a == b) {
        swap = bg == a || (fg != a && a < 8);
      } else if ((a < 8) != (b < 8)) {
        swap = a < 8;
      } else {
        swap = !(fg == a && bg == b);
      }
      const int glyph = swap ? kGlyphs[best].complement : best;
      const int want_fg = swap ? b : a;
      const int want_bg = swap ? a : b;
      const bool fg_used = glyph != 0;
      const bool bg_used = glyph != 1;
      std::string params;
      if (fg_used && fg != want_fg) {
        params = ColourParameters(mode, want_fg, false);
        fg = want_fg;
      }
      if (bg_used && bg != want_bg) {
        if (!params.empty()) params += ';';
        params += ColourParameters(mode, want_bg, true);
        bg = want_bg;
      }
      if (!params.empty()) out += "\x1b[" + params + "m";
      out += cp437 ? kGlyphs[glyph].cp437 : kGlyphs[glyph].text;
    }
  }
  return out;
}

// The rows the picture may take from the top. The last row stays free: a
// picture that reaches it scrolls the screen. A sixel picture leaves the row
// above it free too: after one, Konsole puts the cursor a row further down
// than xterm does, and scrolls where that row is the last.
int RowsFree(const PicturePlan& plan) {
  return std::max(1, plan.rows - (plan.mode == PictureMode::kSixels ? 2 : 1));
}

}  // namespace

int PixelScale(const PicturePlan& plan, int width, int height) {
  const int cell_w = plan.cell_width > 0 ? plan.cell_width : kDefaultCellWidth;
  const int cell_h =
      plan.cell_height > 0 ? plan.cell_height : kDefaultCellHeight;
  int room_w = plan.columns * cell_w;
  int room_h = RowsFree(plan) * cell_h;
  if (plan.mode == PictureMode::kSixels) {
    room_w = std::min(room_w, plan.graphics_width);
    room_h = std::min(room_h, plan.graphics_height);
  }
  return std::min(room_w / width, room_h / height);
}

std::string PngImage(const uint8_t* pixels, int width, int height) {
  // Rows of two pixels a byte, each after filter type 0.
  const std::size_t row_bytes = static_cast<std::size_t>(width + 1) / 2 + 1;
  std::string raw(row_bytes * height, '\0');
  for (int y = 0; y < height; ++y) {
    char* row = &raw[row_bytes * y];
    const uint8_t* in = pixels + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      row[1 + x / 2] |= static_cast<char>((in[x] & 15) << (x % 2 ? 0 : 4));
    }
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
            reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION);
  packed.resize(packed_size);

  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  AppendBigEndian(header, static_cast<uint32_t>(width));
  AppendBigEndian(header, static_cast<uint32_t>(height));
  header += std::string_view("\x04\x03\x00\x00\x00", 5);  // 4-bit indexed
  AppendChunk(png, "IHDR", header);
  std::string palette;
  for (const uint32_t rgb : kPcPalette) {
    palette += static_cast<char>(rgb >> 16);
    palette += static_cast<char>(rgb >> 8);
    palette += static_cast<char>(rgb);
  }
  AppendChunk(png, "PLTE", palette);
  AppendChunk(png, "IDAT", packed);
  AppendChunk(png, "IEND", "");
  return png;
}

std::string RenderPicture(const PicturePlan& plan, const uint8_t* pixels,
                          int width, int height) {
  if (plan.mode == PictureMode::kNone || width <= 0 || height <= 0) return {};
  const int rows_free = RowsFree(plan);
  const bool cell_known = plan.cell_width > 0 && plan.cell_height > 0;
  const int cell_w = cell_known ? plan.cell_width : kDefaultCellWidth;
  const int cell_h = cell_known ? plan.cell_height : kDefaultCellHeight;

  std::string out;
  if (IsPixelMode(plan.mode)) {
    // Scaled by a whole factor, so that the hatch stays sharp; a window too
    // small for the picture (or a sixel limit below it) gets it made smaller
    // to fit.
    const int scale = PixelScale(plan, width, height);
    int out_w = width * scale;
    int out_h = height * scale;
    if (scale == 0) {
      int room_w = plan.columns * cell_w;
      int room_h = rows_free * cell_h;
      if (plan.mode == PictureMode::kSixels) {
        room_w = std::min(room_w, plan.graphics_width);
        room_h = std::min(room_h, plan.graphics_height);
      }
      if (static_cast<int64_t>(room_w) * height <
          static_cast<int64_t>(room_h) * width) {
        out_w = room_w;
        out_h = static_cast<int>(static_cast<int64_t>(room_w) * height / width);
      } else {
        out_h = room_h;
        out_w = static_cast<int>(static_cast<int64_t>(room_h) * width / height);
      }
      out_w = std::max(out_w, 1);
      out_h = std::max(out_h, 1);
    }
    const int cells_w = (out_w + cell_w - 1) / cell_w;
    const int cells_h = (out_h + cell_h - 1) / cell_h;
    const int top = std::max((rows_free - cells_h) / 2 + 1, 1);
    const int left = std::max((plan.columns - cells_w) / 2 + 1, 1);
    if (plan.mode == PictureMode::kSixels) {
      // In bands, each a picture of its own at its row, of whole cells and
      // whole sixel rows, so that they meet without a seam.
      const int band = BandCells(cell_h);
      for (int first = 0; first < cells_h; first += band) {
        out += MoveTo(top + first, left);
        AppendSixels(out, pixels, width, height, out_w, out_h, first * cell_h,
                     std::min((first + band) * cell_h, out_h));
      }
    } else {
      out += MoveTo(top, left);
      const std::string png = PngImage(pixels, width, height);
      out += plan.mode == PictureMode::kKitty
                 ? KittyImage(png, cells_w, cells_h)
                 : Iterm2Image(png, cells_w, cells_h);
    }
  } else {
    // The picture's shape on cells of cell_w × cell_h pixels, as large as
    // the rows but the last allow.
    int cells_w = plan.columns;
    int cells_h = static_cast<int>(
        (static_cast<int64_t>(cells_w) * cell_w * height * 2 / width / cell_h +
         1) /
        2);
    if (cells_h > rows_free) {
      cells_h = rows_free;
      cells_w = static_cast<int>((static_cast<int64_t>(cells_h) * cell_h *
                                      width * 2 / height / cell_w +
                                  1) /
                                 2);
      cells_w = std::min(cells_w, plan.columns);
    }
    cells_w = std::max(cells_w, 1);
    cells_h = std::max(cells_h, 1);
    const int top = std::max((rows_free - cells_h) / 2 + 1, 1);
    const int left = std::max((plan.columns - cells_w) / 2 + 1, 1);
    out += Blocks(plan.mode, plan.cp437, pixels, width, height, cells_w,
                  cells_h, top, left);
  }
  out += "\x1b[0m";
  return out;
}

}  // namespace platform::posix
