// The framebuffer, the choice of backend, input injection and PNG output.
#include "wincompat/screen.h"

#include <cairo.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <signal.h>
#include <unistd.h>

#include "wincompat/detail/gdi_internal.h"
#include "wincompat/detail/screen_backend.h"
#include "wincompat/detail/window_internal.h"
#include "wincompat/winuser.h"

namespace {

// One instance serves the process, reached through S(). A stop keeps the pixels, the size, the
// text input setting and the composition, so a later start picks them up.
struct ScreenState {
  std::mutex mu;  // guards the backend and the size; taken before the drawing lock, never inside it
  // Atomic so that Screen_Ensure can test it without taking mu on each call.
  std::atomic<bool> started{false};
  // Read without the lock by Screen_Width and Screen_Height; changed under both locks.
  std::atomic<int> width{480}, height{272};
  // 16 bits a pixel (5-6-5), rows packed with no padding. The drawing surface points straight into
  // this buffer, so it is resized, read and cleared under the drawing lock.
  std::vector<uint16_t> pixels;
  std::unique_ptr<ScreenBackend> backend;
  bool textInput = true;
  std::u16string composition;  // typed but not yet committed by the input method
  const char* name = "none";
};
// Allocated once and never freed, so threads still running while the process exits find it intact.
ScreenState& S() {
  static ScreenState* s = new ScreenState;
  return *s;
}

// Leaves both numbers alone unless the whole size is usable: "800x480" gives 800 and 480, while
// "8x600" changes nothing because 8 is below 16.
void ParseSize(int* w, int* h) {
  const char* e = std::getenv("ORVIK_SCREEN_SIZE");
  if (!e) return;
  int a = 0, b = 0;
  if (std::sscanf(e, "%dx%d", &a, &b) == 2 && a >= 16 && b >= 16 && a <= 4096 && b <= 4096) {
    *w = a;
    *h = b;
  }
}

// Under S().mu.
void AttachLocked(int width, int height) {
  auto& s = S();
  std::lock_guard<std::recursive_mutex> g(Gdi_Lock());
  // assign may move the buffer, so the surface is attached again below under the same lock; no
  // drawing can happen between the two with the old address.
  if (width != s.width || height != s.height || s.pixels.empty()) {
    s.width = width;
    s.height = height;
    s.pixels.assign(static_cast<size_t>(width) * height, 0);
  } else {
    std::fill(s.pixels.begin(), s.pixels.end(), 0);
  }
  GdiSurface surf;
  surf.width = width;
  surf.height = height;
  surf.bitsPerPixel = 16;
  surf.pixels = reinterpret_cast<uint8_t*>(s.pixels.data());
  // In bytes: a 480-pixel row takes 960.
  surf.stride = static_cast<long>(width) * 2;
  Gdi_AttachScreen(surf);
}

// The caller holds S().mu. True means that the backend asked for by name is running. On false the
// framebuffer is still attached and the screen counts as started, headless: this holds for an SDL
// that fails to start as well as for a null or unknown name.
bool StartLocked(const char* wanted, int width, int height) {
  auto& s = S();
  if (s.backend) {
    s.backend->Stop();
    s.backend.reset();
  }
  // If either number is missing, both come from the current size.
  if (width <= 0 || height <= 0) {
    width = s.width;
    height = s.height;
  }
  AttachLocked(width, height);
  // Set only after AttachLocked, so whoever sees it true without the lock finds a framebuffer in
  // place.
  s.started = true;
  s.name = "headless";
  if (wanted && std::strcmp(wanted, "sdl") == 0) {
    auto b = Screen_MakeSdl();
    if (b && b->Start(width, height)) {
      // The setting may have been made while no backend ran, so each new one is told.
      b->SetTextInput(s.textInput);
      s.backend = std::move(b);
      s.name = "sdl";
      return true;
    }
    return false;
  }
  return wanted && std::strcmp(wanted, "headless") == 0;
}

// The screen is started before Wm().mu is taken, so S().mu is not acquired here while the window
// lock is held.
void Push(WmRawInput::Kind kind, int x, int y, UINT code) {
  Screen_Ensure();
  std::lock_guard<std::mutex> l(Wm().mu);
  WmRawInput in;
  in.kind = kind;
  in.x = x;
  in.y = y;
  in.code = code;
  Wm_PushRawLocked(in);
}

}  // namespace

void Screen_Ensure() {
  auto& s = S();
  if (s.started) return;
  std::lock_guard<std::mutex> l(s.mu);
  // Tested again under the lock: another thread may have started the screen while this one waited.
  if (s.started) return;
  int w = s.width, h = s.height;
  ParseSize(&w, &h);
  const char* env = std::getenv("ORVIK_DISPLAY");
  if (env && std::strcmp(env, "headless") == 0) {
    StartLocked("headless", w, h);
  } else if (env && std::strcmp(env, "sdl") == 0) {
    if (!StartLocked("sdl", w, h)) std::fprintf(stderr, "orvik: the SDL display did not start; running headless\n");
  } else if (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) {
    // An unset or unrecognised ORVIK_DISPLAY leads here when DISPLAY is set; if SDL fails, the
    // screen runs headless without a message.
    StartLocked("sdl", w, h);
  } else {
    StartLocked("headless", w, h);
  }
}

bool Screen_Start(const char* backend, int width, int height) {
  bool ok;
  {
    auto& s = S();
    std::lock_guard<std::mutex> l(s.mu);
    ok = StartLocked(backend, width, height);
  }
  // Done after mu is released: mu is not recursive, and window code that came back into this
  // module would block on it.
  InvalidateRect(nullptr, nullptr, TRUE);  // every window paints itself into the new framebuffer
  return ok;
}

// With started cleared, the next call that goes through Screen_Ensure starts the screen again, at
// the last size unless the environment gives another.
void Screen_Stop() {
  auto& s = S();
  std::lock_guard<std::mutex> l(s.mu);
  if (s.backend) s.backend->Stop();
  s.backend.reset();
  s.started = false;
  s.name = "none";
}

// The name is a string literal, so the pointer stays valid after the lock is gone.
const char* Screen_BackendName() {
  Screen_Ensure();
  std::lock_guard<std::mutex> l(S().mu);
  return S().name;
}

int Screen_Width() {
  Screen_Ensure();
  return S().width;
}

int Screen_Height() {
  Screen_Ensure();
  return S().height;
}

void Screen_TouchDown(int x, int y) { Push(WmRawInput::Down, x, y, 0); }
void Screen_TouchMove(int x, int y) { Push(WmRawInput::Move, x, y, 0); }
void Screen_TouchUp(int x, int y) { Push(WmRawInput::Up, x, y, 0); }

void Screen_InjectTouch(int x, int y) {
  Screen_TouchDown(x, y);
  Screen_TouchUp(x, y);
}

// The last move lands exactly on the end point. From x 10 to 20 in 4 steps, integer division gives
// 12, 15, 17 and 20.
void Screen_InjectDrag(int x0, int y0, int x1, int y1, int steps) {
  if (steps < 1) steps = 1;
  Screen_TouchDown(x0, y0);
  for (int i = 1; i <= steps; ++i)
    Screen_TouchMove(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
  Screen_TouchUp(x1, y1);
}

void Screen_InjectKeyDown(UINT vk) { Push(WmRawInput::KeyDown, 0, 0, vk); }
void Screen_InjectKeyUp(UINT vk) { Push(WmRawInput::KeyUp, 0, 0, vk); }

void Screen_InjectKey(UINT vk) {
  Push(WmRawInput::KeyDown, 0, 0, vk);
  Push(WmRawInput::KeyUp, 0, 0, vk);
}

// One event per UTF-16 unit, so a character outside the basic plane arrives as two.
void Screen_InjectText(const WCHAR* text) {
  if (!text) return;
  for (; *text; ++text) Push(WmRawInput::Char, 0, 0, *text);
}

bool Screen_InputPending() {
  std::lock_guard<std::mutex> l(Wm().mu);
  return !Wm().raw.empty();
}

void Screen_SetTextInput(bool on) {
  auto& s = S();
  std::lock_guard<std::mutex> l(s.mu);
  s.textInput = on;
  if (s.backend) s.backend->SetTextInput(on);
}

void Screen_SetComposition(const WCHAR* text) {
  auto& s = S();
  std::lock_guard<std::mutex> l(s.mu);
  s.composition = text ? text : u"";
}

std::u16string Screen_Composition() {
  auto& s = S();
  std::lock_guard<std::mutex> l(s.mu);
  return s.composition;
}

bool Screen_CompleteComposition() {
  std::u16string text;
  {
    auto& s = S();
    std::lock_guard<std::mutex> l(s.mu);
    // Taking and clearing are one step under the lock, so a second call finds nothing and returns
    // false.
    text.swap(s.composition);
    // The desktop's input method still holds its copy: it is dropped so that it is not typed twice.
    if (!text.empty() && s.backend) s.backend->DropComposition();
  }
  if (text.empty()) return false;
  // The input method's result reaches the window before the call returns, so that a screen that
  // reads its box right after completing (a register button) finds the text there. Typed text
  // queued earlier cannot be overtaken: the touch that led here was queued behind it.
  HWND focus = GetFocus();
  // With no focused window to send to, the text goes through the raw input queue instead.
  if (!focus) {
    Screen_InjectText(text.c_str());
    return true;
  }
  for (char16_t unit : text) SendMessageW(focus, WM_CHAR, unit, 1);
  return true;
}

bool Screen_TextInputOn() {
  auto& s = S();
  std::lock_guard<std::mutex> l(s.mu);
  return s.textInput;
}

// Does not start the screen: before the first start the result is empty.
void Screen_CopyFramebuffer(std::vector<uint16_t>* out) {
  std::lock_guard<std::recursive_mutex> g(Gdi_Lock());
  *out = S().pixels;
}

namespace {
// The pixels with the size they have, taken together: a restart between the two would give rows
// of another length than the pixels hold.
void CopyFramebufferSized(std::vector<uint16_t>* out, int* width, int* height) {
  std::lock_guard<std::recursive_mutex> g(Gdi_Lock());
  *out = S().pixels;
  *width = S().width;
  *height = S().height;
}
}  // namespace

std::vector<uint16_t> Screen_ReadFramebuffer() {
  Screen_Ensure();
  std::vector<uint16_t> out;
  Screen_CopyFramebuffer(&out);
  return out;
}

COLORREF Screen_GetPixel(int x, int y) {
  Screen_Ensure();
  std::lock_guard<std::recursive_mutex> g(Gdi_Lock());
  auto& s = S();
  if (x < 0 || y < 0 || x >= s.width || y >= s.height) return CLR_INVALID;
  uint16_t p = s.pixels[static_cast<size_t>(y) * s.width + x];
  uint32_t r = (p >> 11) & 31, gg = (p >> 5) & 63, b = p & 31;
  // The top bits are repeated in the low ones so that full intensity stays full: 31 becomes 248 |
  // 7 = 255, and 16 becomes 128 | 4 = 132.
  return RGB((r << 3) | (r >> 2), (gg << 2) | (gg >> 4), (b << 3) | (b >> 2));
}

bool Screen_SavePNG(const std::string& hostPath) {
  Screen_Ensure();
  std::vector<uint16_t> px;
  int w = 0, h = 0;
  CopyFramebufferSized(&px, &w, &h);
  if (px.size() != static_cast<size_t>(w) * static_cast<size_t>(h)) return false;
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  if (cairo_surface_status(surf) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surf);
    return false;
  }
  // Cairo requires a flush before its pixels are touched directly and mark_dirty afterwards.
  cairo_surface_flush(surf);
  unsigned char* data = cairo_image_surface_get_data(surf);
  int stride = cairo_image_surface_get_stride(surf);
  for (int y = 0; y < h; ++y) {
    // Rows are found by cairo's own stride, which is in bytes and need not equal the width times
    // 4.
    uint32_t* row = reinterpret_cast<uint32_t*>(data + static_cast<long>(y) * stride);
    for (int x = 0; x < w; ++x) {
      uint16_t p = px[static_cast<size_t>(y) * w + x];
      uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
      row[x] = (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
    }
  }
  cairo_surface_mark_dirty(surf);
  bool ok = cairo_surface_write_to_png(surf, hostPath.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surf);
  return ok;
}

// Empty when headless. mu stays held during the wait, so a restart cannot destroy the backend
// meanwhile.
std::vector<uint32_t> Screen_ReadPresentedFrame(DWORD timeoutMs) {
  std::lock_guard<std::mutex> l(S().mu);
  if (!S().backend) return {};
  return S().backend->ReadPresented(timeoutMs);
}

namespace {
std::atomic<HWND> gMainWindow{nullptr};
// The signal handler writes to [1] and the watcher thread reads from [0].
int gSignalPipe[2] = {-1, -1};

void OnEndSignal(int) {
  const char byte = 1;
  // Only the write is safe here; the watcher thread does the rest.
  if (write(gSignalPipe[1], &byte, 1) < 0) {
  }
}
}  // namespace

void Screen_SetMainWindow(HWND window) { gMainWindow = window; }

void Screen_RequestClose() {
  HWND main = nullptr;
  {
    std::lock_guard<std::mutex> l(Wm().mu);
    HWND named = gMainWindow.load();
    // A named window that no longer exists is ignored, and the search below takes over.
    if (named && Wm_Find(named)) {
      main = named;
    } else {
      // No early exit: the last visible window in the list wins.
      for (HWND h : Wm().topLevel) {
        auto w = Wm_Find(h);
        if (w && (w->style & WS_VISIBLE)) main = h;
      }
    }
  }
  // Posted after Wm().mu is released, and only queued, so the window's own thread handles the
  // close.
  if (main) PostMessageW(main, WM_CLOSE, 0, 0);
}

// The static initialiser runs once, even with several threads calling; later calls return the
// first result, so a failure is not retried. The pipe exists before the handlers are installed, so
// the handler has a valid end to write to.
bool Screen_CloseOnEndSignals() {
  static const bool installed = [] {
    if (pipe(gSignalPipe) != 0) return false;
    std::thread([] {
      char byte;
      while (read(gSignalPipe[0], &byte, 1) > 0) Screen_RequestClose();
    }).detach();
    struct sigaction action = {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    // Lets system calls that the signal interrupts resume where the platform supports it, instead
    // of failing with EINTR.
    action.sa_flags = SA_RESTART;
    return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
  }();
  return installed;
}
