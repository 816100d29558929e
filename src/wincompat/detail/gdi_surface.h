// The pixel memory a device context draws into, for the parts of the host layer that own such
// memory themselves: the screen framebuffer and the windows drawn onto it. A window's DC is made over
// the screen's surface (or its own) with Gdi_CreateSurfaceDC; every GDI call then draws straight into
// that memory, clipped to the DC's clip region and, for a window, to the origin and clip rectangle
// given here. The memory stays the caller's: it must outlive every DC made over it.
#pragma once

#include <cstdint>

#include "wincompat/wingdi.h"

struct GdiSurface {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 16;  // 16 (565), 24 (B, G, R) or 32 (B, G, R, unused)
  uint8_t* pixels = nullptr;
  long stride = 0;  // bytes from one row to the next, top row first
};

// A DC over external memory. origin moves the DC's (0, 0) to that surface point (a child window's
// corner); bounds, when not null, limits drawing to that surface rectangle (the window's visible
// part). Null when the surface is not usable. Delete it with DeleteDC (ReleaseDC also accepts it).
HDC Gdi_CreateSurfaceDC(const GdiSurface& surface, POINT origin, const RECT* bounds);

// The surface GetDC(NULL) draws into. Until a screen is attached it is a 480 x 272 565 surface of
// the layer's own; Gdi_AttachScreen makes GetDC(NULL) draw into the given memory instead (the
// framebuffer of the screen backend). Passing a surface with null pixels goes back to the layer's own.
void Gdi_AttachScreen(const GdiSurface& surface);
GdiSurface Gdi_ScreenSurface();

// A hook through which the windows layer turns GetDC(hwnd) into a DC; without one, GetDC of any
// window gives the screen DC.
typedef HDC (*GdiWindowDCHook)(HWND hwnd);
void Gdi_SetWindowDCHook(GdiWindowDCHook hook);
