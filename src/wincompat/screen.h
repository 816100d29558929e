// The screen: a framebuffer of the device's size (16-bit 565, 480 x 272 unless configured otherwise)
// that the windows paint into, shown by one of two backends:
// - "sdl": an SDL2 window scaled by an integer factor; the mouse is the touch panel, keyboard and
//   input-method text arrive as WM_CHAR, closing the window posts WM_CLOSE to the main window;
// - "headless": nothing is shown; tests and CI inject touches and keys and read the framebuffer.
// The backend is chosen at first use: ORVIK_DISPLAY=sdl|headless, else SDL when DISPLAY is set and
// SDL starts, else headless. ORVIK_SCREEN_SIZE="WxH" sets the size, ORVIK_SCREEN_SCALE the factor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wincompat/winuser.h"

// Starts the screen with the backend chosen as above (once; later calls do nothing).
void Screen_Ensure();
// Restarts the screen with the named backend ("sdl" or "headless"); false when it cannot start, in
// which case the headless backend runs. A size of 0 keeps the current one. The framebuffer is
// cleared to black.
bool Screen_Start(const char* backend, int width = 0, int height = 0);
void Screen_Stop();  // back to no backend; the next use starts one again
const char* Screen_BackendName();
int Screen_Width();
int Screen_Height();

// Input, as the touch panel and keyboard give it; the window under the point (or the window holding
// the capture) gets it when its thread next takes messages. Safe from any thread.
void Screen_TouchDown(int x, int y);
void Screen_TouchMove(int x, int y);
void Screen_TouchUp(int x, int y);
void Screen_InjectTouch(int x, int y);                            // down and up at one point
void Screen_InjectDrag(int x0, int y0, int x1, int y1, int steps);  // down, moves, up
void Screen_InjectKey(UINT vk);                                   // key down and up
void Screen_InjectKeyDown(UINT vk);
void Screen_InjectKeyUp(UINT vk);
void Screen_InjectText(const WCHAR* text);                        // one WM_CHAR per UTF-16 unit
// Whether input given so far waits to be taken by its window's thread.
bool Screen_InputPending();

// The window that a close request (the SDL window closed, or SIGINT/SIGTERM once
// Screen_CloseOnEndSignals ran) gets as WM_CLOSE; without one, the topmost visible top-level window.
void Screen_SetMainWindow(HWND window);
// From now on SIGINT and SIGTERM post WM_CLOSE to the main window instead of ending the process at
// once; true when the handlers are in place.
bool Screen_CloseOnEndSignals();

// The framebuffer's contents.
COLORREF Screen_GetPixel(int x, int y);                 // widened from 565; CLR_INVALID outside
std::vector<uint16_t> Screen_ReadFramebuffer();        // row by row, top row first
bool Screen_SavePNG(const std::string& hostPath);      // 24-bit PNG of the framebuffer

// The SDL backend's own view: the frame it last presented, read back from its renderer and reduced
// to framebuffer size (0x00RRGGBB per pixel). Empty when no SDL frame has been shown. Waits up to
// timeoutMs for a frame presented after the call.
std::vector<uint32_t> Screen_ReadPresentedFrame(DWORD timeoutMs);

// Tests: the answer MessageBoxW gives at once instead of waiting for a touch (0: wait for a touch).
void Host_SetMessageBoxAnswer(int answer);
// The keyboard's text input: on the SDL backend on starts the window's text input (the desktop's
// input method types into the focused edit box) and off stops it; headless only the state is kept.
// Injected text (Screen_InjectText) reaches the focused window either way. On at start.
void Screen_SetTextInput(bool on);
bool Screen_TextInputOn();
// The composition the input method holds (typed, not yet committed to the box): the SDL backend
// sets it as the desktop's input method edits it, tests set it by hand; committed text clears it.
void Screen_SetComposition(const WCHAR* text);
std::u16string Screen_Composition();
// Commits the pending composition to the focused window as typed text (one WM_CHAR per unit, sent
// before the call returns; queued as input when no window has the focus) and clears it; false when
// none was pending.
bool Screen_CompleteComposition();
// Tests: how many times ImmNotifyIME was asked to complete a composition.
int Host_ImmNotifyCount();
// Tests: how many times SipSetCurrentIM was called since the last reset, and a reset.
int Host_SipSetCount();
void Host_ResetSip();
