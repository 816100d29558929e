// The SDL2 screen: a window showing the framebuffer scaled by an integer factor. One thread of its
// own owns the SDL window, turns mouse and keyboard events into touch and key input and presents the
// framebuffer about thirty times a second when it has changed.
#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "wincompat/detail/screen_backend.h"
#include "wincompat/screen.h"
#include "wincompat/wstring.h"

namespace {

UINT VirtualKey(SDL_Keycode k) {
  switch (k) {
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
  }
  if (k >= SDLK_a && k <= SDLK_z) return static_cast<UINT>('A' + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return static_cast<UINT>('0' + (k - SDLK_0));
  if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<UINT>(VK_F1 + (k - SDLK_F1));
  if (k == SDLK_SPACE) return VK_SPACE;
  return 0;
}

class SdlScreen : public ScreenBackend {
 public:
  const char* Name() const override { return "sdl"; }

  bool Start(int width, int height) override {
    width_ = width;
    height_ = height;
    std::unique_lock<std::mutex> l(mu_);
    thread_ = std::thread([this] { Run(); });
    cv_.wait(l, [this] { return state_ != 0; });
    if (state_ < 0) {
      l.unlock();
      thread_.join();
      return false;
    }
    return true;
  }

  void Stop() override {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  std::vector<uint32_t> ReadPresented(DWORD timeoutMs) override {
    std::unique_lock<std::mutex> l(mu_);
    uint64_t want = presents_ + 1;
    readRequested_ = true;
    cv_.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return readDone_ >= want || state_ < 0; });
    if (readDone_ < want) return {};
    return read_;
  }

  ~SdlScreen() override { Stop(); }
  void SetTextInput(bool on) override { textInput_ = on; }
  void DropComposition() override { dropComposition_ = true; }

 private:
  int ChooseScale() {
    const char* e = std::getenv("ORVIK_SCREEN_SCALE");
    if (e && std::atoi(e) >= 1 && std::atoi(e) <= 8) return std::atoi(e);
    SDL_Rect usable;
    int scale = 1;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
      while (scale < 4 && width_ * (scale + 1) <= usable.w * 9 / 10 && height_ * (scale + 1) <= usable.h * 9 / 10)
        ++scale;
    return scale;
  }

  void Fail() {
    std::lock_guard<std::mutex> l(mu_);
    state_ = -1;
    cv_.notify_all();
  }

  void Run() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The frame is copied to the window as it is: no GL context behind the window surface.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // SDL's bus connection (input methods, screen saver) is closed again when SDL quits.
    SDL_SetHint("SDL_SHUTDOWN_DBUS_ON_QUIT", "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      QuitVideo();
      return Fail();
    }
    scale_ = ChooseScale();
    SDL_Window* win = SDL_CreateWindow("Orvik", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width_ * scale_,
                                       height_ * scale_, 0);
    SDL_Renderer* ren = win ? SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    SDL_Texture* tex =
        ren ? SDL_CreateTexture(ren, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING, width_, height_) : nullptr;
    if (!tex) {
      if (ren) SDL_DestroyRenderer(ren);
      if (win) SDL_DestroyWindow(win);
      QuitVideo();
      return Fail();
    }
    bool textInput = textInput_;
    if (textInput) SDL_StartTextInput();
    else SDL_StopTextInput();
    {
      std::lock_guard<std::mutex> l(mu_);
      state_ = 1;
      cv_.notify_all();
    }
    std::vector<uint16_t> frame, shown;
    bool down = false;
    while (!stop_) {
      SDL_Event ev;
      if (SDL_WaitEventTimeout(&ev, 30)) {
        Handle(ev, &down);
        while (!stop_ && SDL_PollEvent(&ev)) Handle(ev, &down);
      }
      // Text input is switched on the thread that owns the window.
      if (textInput_ != textInput) {
        textInput = textInput_;
        if (textInput) SDL_StartTextInput();
        else SDL_StopTextInput();
      }
      // Restarting the text input is how the window's input method is made to forget its composition.
      if (dropComposition_.exchange(false) && textInput) {
        SDL_StopTextInput();
        SDL_StartTextInput();
      }
      Screen_CopyFramebuffer(&frame);
      bool readWanted;
      {
        std::lock_guard<std::mutex> l(mu_);
        readWanted = readRequested_;
      }
      if (frame != shown || readWanted) {
        SDL_UpdateTexture(tex, nullptr, frame.data(), width_ * 2);
        SDL_RenderClear(ren);
        SDL_RenderCopy(ren, tex, nullptr, nullptr);
        if (readWanted) ReadBack(ren);
        SDL_RenderPresent(ren);
        shown = frame;
        std::lock_guard<std::mutex> l(mu_);
        ++presents_;
      }
    }
    SDL_StopTextInput();
    SDL_DestroyTexture(tex);
    SDL_DestroyRenderer(ren);
    SDL_DestroyWindow(win);
    QuitVideo();
  }

  // SDL keeps process-wide state (its hints, its bus connection) until SDL_Quit; when no other part
  // of the layer (the sound) still uses SDL it is all given back.
  static void QuitVideo() {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
  }

  // Reads the rendered window back and takes one pixel per scaled block.
  void ReadBack(SDL_Renderer* ren) {
    std::vector<uint32_t> big(static_cast<size_t>(width_) * scale_ * height_ * scale_);
    bool ok = SDL_RenderReadPixels(ren, nullptr, SDL_PIXELFORMAT_ARGB8888, big.data(), width_ * scale_ * 4) == 0;
    std::vector<uint32_t> small;
    if (ok) {
      small.resize(static_cast<size_t>(width_) * height_);
      for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
          small[static_cast<size_t>(y) * width_ + x] =
              big[static_cast<size_t>(y * scale_ + scale_ / 2) * width_ * scale_ + x * scale_ + scale_ / 2] &
              0xFFFFFFu;
    }
    std::lock_guard<std::mutex> l(mu_);
    readRequested_ = false;
    if (ok) {
      read_ = std::move(small);
      readDone_ = presents_ + 1;
    }
    cv_.notify_all();
  }

  void Handle(const SDL_Event& ev, bool* down) {
    switch (ev.type) {
      case SDL_MOUSEBUTTONDOWN:
        if (ev.button.button == SDL_BUTTON_LEFT) {
          *down = true;
          Screen_TouchDown(ev.button.x / scale_, ev.button.y / scale_);
        }
        break;
      case SDL_MOUSEMOTION:
        if (*down) Screen_TouchMove(ev.motion.x / scale_, ev.motion.y / scale_);
        break;
      case SDL_MOUSEBUTTONUP:
        if (ev.button.button == SDL_BUTTON_LEFT && *down) {
          *down = false;
          Screen_TouchUp(ev.button.x / scale_, ev.button.y / scale_);
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        UINT vk = VirtualKey(ev.key.keysym.sym);
        if (!vk) break;
        // Printable keys arrive as text; only the keys without a character of their own go as keys.
        bool printable = (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9') || vk == VK_SPACE;
        if (printable) break;
        if (ev.type == SDL_KEYDOWN)
          Screen_InjectKeyDown(vk);
        else
          Screen_InjectKeyUp(vk);
        break;
      }
      case SDL_TEXTEDITING: {
        std::u16string t = WStr_FromUtf8(ev.edit.text);
        Screen_SetComposition(t.c_str());
        break;
      }
      case SDL_TEXTINPUT: {
        Screen_SetComposition(nullptr);  // the input method committed it itself
        std::u16string t = WStr_FromUtf8(ev.text.text);
        Screen_InjectText(t.c_str());
        break;
      }
      case SDL_QUIT:
        Screen_RequestClose();
        break;
    }
  }

  int width_ = 0, height_ = 0, scale_ = 1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> textInput_{true};
  std::atomic<bool> dropComposition_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  int state_ = 0;  // 1 running, -1 failed
  bool readRequested_ = false;
  uint64_t presents_ = 0, readDone_ = 0;
  std::vector<uint32_t> read_;
};

}  // namespace

std::unique_ptr<ScreenBackend> Screen_MakeSdl() { return std::make_unique<SdlScreen>(); }
