// The screen backends behind wincompat/screen.h.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "wincompat/wintypes.h"

class ScreenBackend {
 public:
  virtual ~ScreenBackend() = default;
  virtual const char* Name() const = 0;
  // Shows a framebuffer of this size; false when the backend cannot run here.
  virtual bool Start(int width, int height) = 0;
  virtual void Stop() = 0;
  // The frame last presented, reduced to framebuffer size (0x00RRGGBB); empty when none.
  virtual std::vector<uint32_t> ReadPresented(DWORD timeoutMs) = 0;
  // Starts or stops the window's text input.
  virtual void SetTextInput(bool /*on*/) {}
  // Makes the window's input method drop the composition it holds (the host committed it itself).
  virtual void DropComposition() {}
};

std::unique_ptr<ScreenBackend> Screen_MakeSdl();

// A copy of the framebuffer taken under the drawing lock (for a backend to show).
void Screen_CopyFramebuffer(std::vector<uint16_t>* out);
// What a window close request of the backend does: WM_CLOSE to the main (rearmost) window.
void Screen_RequestClose();
