// Writes the title picture to a PNG file, drawn as the title screen draws it
// on a 640×480 16-colour screen, for looking at it without a terminal.
//
//   title_png OUT.png

#include <png.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/host.h"
#include "runtime/halt.h"
#include "title/title.h"

namespace {

// Keeps the last frame the title screen shows.
class CapturingDisplay : public platform::Display {
 public:
  int width = 0;
  int height = 0;
  std::vector<uint8_t> frame;
  void Enter() override {}
  void SetFrame(const uint8_t* pixels, int w, int h) override {
    width = w;
    height = h;
    frame.assign(pixels, pixels + static_cast<std::size_t>(w) * h);
  }
  void Leave() override {}
};

// The three seconds of the title are not waited for here.
class NoWaitClock : public platform::Clock {
 public:
  void Delay(unsigned) override {}
  platform::TimeOfDay Now() override { return {}; }
};

// A failure message of the title screen goes to standard error.
class ErrorConsole : public platform::Console {
 public:
  void Write(std::string_view text, const platform::TextColours&) override {
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
  void WriteGlyphs(std::string_view text,
                   const platform::TextColours& colours) override {
    Write(text, colours);
  }
  void Clear(const platform::TextColours&) override {}
  void WriteRaw(std::string_view text) override { Write(text, {}); }
  void Finish() override {}
};

bool WritePng(const char* path, const CapturingDisplay& shot) {
  FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return false;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    return false;
  }
  png_init_io(png, out);
  // A palette image: each pixel is its colour number, as in the frame buffer.
  png_set_IHDR(png, info, shot.width, shot.height, 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color palette[16];
  for (int i = 0; i < 16; ++i) {
    palette[i].red = static_cast<png_byte>(platform::kPcPalette[i] >> 16);
    palette[i].green = static_cast<png_byte>(platform::kPcPalette[i] >> 8);
    palette[i].blue = static_cast<png_byte>(platform::kPcPalette[i]);
  }
  png_set_PLTE(png, info, palette, 16);
  png_write_info(png, info);
  for (int y = 0; y < shot.height; ++y) {
    png_write_row(png,
                  shot.frame.data() + static_cast<std::size_t>(y) * shot.width);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: title_png OUT.png\n");
    return 2;
  }
  CapturingDisplay display;
  NoWaitClock clock;
  ErrorConsole console;
  platform::TheHost.display = &display;
  platform::TheHost.clock = &clock;
  platform::TheHost.console = &console;
  try {
    title::ShowTitleScreen();
  } catch (const runtime::HaltRequest& halt) {
    return halt.exit_code;
  }
  if (display.frame.empty() || !WritePng(argv[1], display)) {
    std::fprintf(stderr, "title_png: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
