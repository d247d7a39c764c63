#include "platform/win32/display_win32.h"

#include <windows.h>

namespace platform::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"Parvex12Title";
constexpr wchar_t kWindowTitle[] = L"Parvex12";

LRESULT CALLBACK TitleWindowProc(HWND window, UINT message, WPARAM wparam,
                                 LPARAM lparam) {
  auto* display =
      reinterpret_cast<WinDisplay*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;  // a click does not take the focus either
    case WM_ERASEBKGND:
      return 1;  // the picture covers the whole window
    case WM_PAINT:
      if (display != nullptr) {
        display->Paint();
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

bool RegisterTitleClass() {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = TitleWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = kWindowClass;
  return RegisterClassExW(&wc) != 0 ||
         GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

int WholeScale(int screen_width, int screen_height, int width, int height) {
  if (width <= 0 || height <= 0) return 1;
  const int by_width = screen_width / width;
  const int by_height = screen_height / height;
  const int scale = by_width < by_height ? by_width : by_height;
  return scale < 1 ? 1 : scale;
}

WindowSize TitleWindowSize(int screen_width, int screen_height, int width,
                           int height) {
  if (width <= 0 || height <= 0) return {};
  if (screen_width >= width && screen_height >= height) {
    const int scale = WholeScale(screen_width, screen_height, width, height);
    return {width * scale, height * scale};
  }
  // Whichever side is the tighter fit decides; the other keeps the shape.
  if (static_cast<int64_t>(screen_width) * height <=
      static_cast<int64_t>(screen_height) * width) {
    return {screen_width, static_cast<int>(static_cast<int64_t>(height) *
                                           screen_width / width)};
  }
  return {
      static_cast<int>(static_cast<int64_t>(width) * screen_height / height),
      screen_height};
}

bool HasVisibleDesktop() {
  HWINSTA station = GetProcessWindowStation();
  if (station == nullptr) return false;
  USEROBJECTFLAGS flags = {};
  DWORD needed = 0;
  if (!GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags,
                                 &needed)) {
    return false;
  }
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

WinDisplay::~WinDisplay() { Leave(); }

void WinDisplay::Enter() {
  active_ = true;
  pixels_ = nullptr;
  bgra_.clear();
  if (!HasVisibleDesktop() || !RegisterTitleClass()) return;
  constexpr int kWidth = 640;
  constexpr int kHeight = 480;
  const int screen_width = GetSystemMetrics(SM_CXSCREEN);
  const int screen_height = GetSystemMetrics(SM_CYSCREEN);
  if (screen_width <= 0 || screen_height <= 0) return;
  size_ = TitleWindowSize(screen_width, screen_height, kWidth, kHeight);
  const int w = size_.width;
  const int h = size_.height;
  const HWND window = CreateWindowExW(
      WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, kWindowClass,
      kWindowTitle, WS_POPUP, (screen_width - w) / 2, (screen_height - h) / 2,
      w, h, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) return;  // no desktop after all: off-screen only
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  window_ = window;
}

void WinDisplay::SetFrame(const uint8_t* pixels, int width, int height) {
  pixels_ = pixels;
  width_ = width;
  height_ = height;
}

void WinDisplay::Refresh() {
  if (!active_ || pixels_ == nullptr) return;
  bgra_.resize(static_cast<std::size_t>(width_) * height_);
  for (std::size_t i = 0; i < bgra_.size(); ++i) {
    bgra_[i] = kPcPalette[pixels_[i] & 0x0F];
  }
  bgra_width_ = width_;
  bgra_height_ = height_;
  pixels_ =
      nullptr;  // on the screen now: nothing to convert until the next SetFrame
  if (window_ == nullptr) return;
  const HWND window = static_cast<HWND>(window_);
  if (!IsWindowVisible(window)) ShowWindow(window, SW_SHOWNOACTIVATE);
  InvalidateRect(window, nullptr, FALSE);
  UpdateWindow(window);
}

void WinDisplay::Paint() {
  const HWND window = static_cast<HWND>(window_);
  PAINTSTRUCT paint;
  const HDC dc = BeginPaint(window, &paint);
  if (!bgra_.empty()) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = bgra_width_;
    info.bmiHeader.biHeight = -bgra_height_;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // Whole-factor nearest-neighbour scaling: each pixel a square of pixels.
    // Scaled down, neighbouring pixels are averaged, so no line of the
    // picture drops out.
    if (size_.width < bgra_width_) {
      SetStretchBltMode(dc, HALFTONE);
      SetBrushOrgEx(dc, 0, 0, nullptr);
    } else {
      SetStretchBltMode(dc, COLORONCOLOR);
    }
    StretchDIBits(dc, 0, 0, size_.width, size_.height, 0, 0, bgra_width_,
                  bgra_height_, bgra_.data(), &info, DIB_RGB_COLORS, SRCCOPY);
  }
  EndPaint(window, &paint);
}

void WinDisplay::Leave() {
  if (!active_) return;
  active_ = false;
  pixels_ = nullptr;
  if (window_ != nullptr) DestroyWindow(static_cast<HWND>(window_));
  window_ = nullptr;
}

}  // namespace platform::win32
