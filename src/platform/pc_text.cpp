#include "platform/pc_text.h"

namespace platform {
namespace {

// Code page 437 glyphs of bytes 0-31: ☺ ☻ ♥ … ▲ ▼ (0 shows as a blank).
constexpr char16_t kLowGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
// Code page 437 glyphs of bytes 127-255: ⌂ Ç ü … ² ■ and the no-break space.
constexpr char16_t kHighGlyphs[129] = {
    0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9,
    0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3,
    0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524,
    0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C,
    0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E,
    0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A,
    0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF,
    0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9,
    0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264,
    0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F,
    0x00B2, 0x25A0, 0x00A0,
};

void AppendUtf8(std::string& out, char16_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Byte `b` in code page 437 output; `file` when it comes from a file.
void AppendCp437(std::string& out, unsigned char b, bool file,
                 PcTextOutput output) {
  const bool control = b < 32 || b == 127;
  const bool own_control = !file && (b == 7 || b == 8 || b == 10 || b == 13);
  const bool c1 = b >= 128 && b < 160 && output == PcTextOutput::kCp437;
  out += (control && !own_control) || c1 ? '?' : static_cast<char>(b);
}

std::string Render(std::string_view pc_bytes, bool file, PcTextOutput output) {
  std::string out;
  out.reserve(pc_bytes.size());
  for (const char ch : pc_bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (output == PcTextOutput::kUtf8) {
      AppendUtf8(out, file ? FileGlyph(b) : PcGlyph(b));
    } else {
      AppendCp437(out, b, file, output);
    }
  }
  return out;
}

}  // namespace

char16_t PcGlyph(unsigned char b) {
  if (b == 7 || b == 8 || b == 10 || b == 13) return b;
  return FileGlyph(b);
}

char16_t FileGlyph(unsigned char b) {
  if (b >= 32 && b <= 126) return b;
  if (b < 32) return kLowGlyphs[b];
  return kHighGlyphs[b - 127];
}

std::string RenderGlyphs(std::string_view pc_bytes, PcTextOutput output) {
  return Render(pc_bytes, true, output);
}

std::string RenderPcText(std::string_view pc_bytes, PcTextOutput output) {
  return Render(pc_bytes, false, output);
}

std::string SgrFor(const TextColours& colours) {
  std::string sgr = "\x1b[0";
  if (colours.foreground >= 0) {
    const int fg = colours.foreground & 0x0F;
    sgr += ';';
    sgr += std::to_string((fg >= 8 ? 90 : 30) + AnsiColour(fg));
  }
  if (colours.background >= 0) {
    sgr += ';';
    sgr += std::to_string(40 + AnsiColour(colours.background));
  }
  if (colours.blink) sgr += ";5";
  sgr += 'm';
  return sgr;
}

}  // namespace platform
