/*
 * Draws a button and a picture from bitmaps of the resource file and turns touches on the button
 * into commands for its parent. The message maps lead window messages to the handlers; the
 * button's handlers change state_ and draw through DrawItem, while the picture paints itself in
 * OnPaint. Both copy the image first and then put the caption over it with DrawCaption. Setters of
 * looks only mark the window invalid, and the next paint shows the change. The caption font is
 * owned by each control.
 */
#include "wfc/bitmap_controls.h"

#include <vector>

#include "wfc/detail/window_support.h"

namespace {

int RegisterControlClass(LPCWSTR name) {
  if (!WFC_RegisterFrameworkClass(name)) {
    WFC_TRACE("RegisterClass Error.\n");
    return 0;
  }
  return 1;
}

// Draws a caption transparently in colour over rect with the given font (when set).
void DrawCaption(CDC* dc, const WCHAR* text, RECT rect, COLORREF colour, HFONT font, UINT format) {
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(colour);
  HGDIOBJ oldFont = font ? SelectObject(dc->m_hDC, font) : nullptr;
  // The text must end in a null, as -1 makes DrawText measure it. rect is a copy, so a format that
  // alters it leaves the caller's rectangle alone.
  dc->DrawText(text, -1, &rect, format);
  // The control's font must not stay selected in the DC, or it could not be deleted properly
  // later.
  if (oldFont) SelectObject(dc->m_hDC, oldFont);
}

}  // namespace

// ---- CBmpBtn ----

CBmpBtn::~CBmpBtn() {
  if (captionFont_) DeleteObject(captionFont_);
  // Set to null so that a paint arriving while the window is destroyed uses the DC's own font, not
  // a deleted one.
  captionFont_ = nullptr;
  Destroy();
}

int CBmpBtn::RegisterWindowClass() { return RegisterControlClass(u"WFC_BmpBtn"); }

int CBmpBtn::Create(LPCWSTR caption, DWORD style, int x, int y, int width, int height, HWND parent, int id,
                    UINT textFormat) {
  textFormat_ = textFormat;
  return CWnd::Create(0, u"WFC_BmpBtn", caption, style, x, y, width, height, parent, WFC_IdAsMenu(id), nullptr, nullptr);
}

int CBmpBtn::SetImages(WORD normal, WORD pressed, WORD focus, WORD disabled) {
  // All four looks are emptied first, so none of the old set survives, even when the normal image
  // fails. A failed optional look gives 0 but the others still load, and DrawItem shows the normal
  // image in its place.
  for (CResImage& image : images_) image.Free();
  if (!images_[kImageNormal].Load(normal)) {
    WFC_TRACE("Failed to load bitmap for normal image.\n");
    return 0;
  }
  int result = 1;
  if (pressed && !images_[kImagePressed].Load(pressed)) {
    WFC_TRACE("Failed to load bitmap for selected image.\n");
    result = 0;
  }
  if (focus && !images_[kImageFocus].Load(focus)) result = 0;
  if (disabled && !images_[kImageDisabled].Load(disabled)) result = 0;
  return result;
}

int CBmpBtn::SetLook(BOOL enabled) {
  // The State values are ODS_ bits themselves, which lets OnPaint hand state_ to DrawItem
  // unchanged.
  state_ = enabled ? kNormal : kDisabled;
  lastDrawn_ = -1;
  InvalidateRect(hwnd_, nullptr, FALSE);
  return 0;
}

int CBmpBtn::SetSelectedLook() {
  state_ = kSelected;
  lastDrawn_ = -1;
  InvalidateRect(hwnd_, nullptr, FALSE);
  return 0;
}

void CBmpBtn::SetFont(const LOGFONTW* font) { WFC_ReplaceFont(&captionFont_, font); }

void CBmpBtn::DrawItem(UINT itemState) {
  lastDrawn_ = state_;
  HBITMAP image = images_[kImageNormal].GetBitmap();
  // The first matching bit whose image is loaded wins, in the order pressed, focus, disabled; in
  // all other cases the normal image stays. Without any image the copy is skipped and the mark and
  // caption are still drawn.
  if ((itemState & ODS_SELECTED) && images_[kImagePressed].GetBitmap())
    image = images_[kImagePressed].GetBitmap();
  else if ((itemState & ODS_FOCUS) && images_[kImageFocus].GetBitmap())
    image = images_[kImageFocus].GetBitmap();
  else if ((itemState & ODS_DISABLED) && images_[kImageDisabled].GetBitmap())
    image = images_[kImageDisabled].GetBitmap();

  CDC* dc = CDC::FromHandle(GetDC(hwnd_));
  HDC memory = CreateCompatibleDC(dc->m_hDC);
  if (!memory) {
    WFC_TRACE("CreateCompatibleDC Error.\n");
    ReleaseDC(dc);
    return;
  }
  const LONG width = Width(), height = Height();
  if (image) {
    HGDIOBJ old = SelectObject(memory, image);
    BitBlt(dc->m_hDC, 0, 0, width, height, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
  }
  LONG offset = 0;
  if (icon_) {
    // The mark is centred as 16 pixels high: in a button 40 high it starts at 12. An icon takes
    // precedence over the small bitmap.
    DrawIconEx(dc->m_hDC, 5, (height - 16) / 2, icon_, 0, 0, 0, nullptr, DI_NORMAL);
    offset = 26;
  } else if (smallBitmap_) {
    HGDIOBJ old = SelectObject(memory, smallBitmap_);
    // The top-left pixel sets the transparent colour, so that corner of the bitmap has to be
    // background.
    const COLORREF transparent = GetPixel(memory, 0, 0);
    TransparentImage(dc->m_hDC, 5, (height - 16) / 2, 16, 16, memory, 0, 0, 16, 16, transparent);
    SelectObject(memory, old);
    offset = 26;
  }
  const int length = GetWindowTextLengthW(hwnd_);
  std::vector<WCHAR> text(static_cast<size_t>(length) + 1, 0);
  GetWindowTextW(hwnd_, text.data(), length + 1);
  caption_.assign(text.data());
  // The caption gives up the mark's 26 pixels on both sides, so centred text stays in the middle
  // of the button: at a width of 100 it runs from 26 to 74. The no-redraw bit is the button's own
  // and is kept from DrawText.
  if (!caption_.empty())
    DrawCaption(dc, caption_.c_str(), RECT{offset, 0, width - offset, height}, textColour_, captionFont_,
                textFormat_ & ~WFC_BMPBTN_NOREDRAW);
  ReleaseDC(dc);
  DeleteDC(memory);
}

LRESULT CBmpBtn::OnPress(WPARAM, LPARAM) {
  if (state_ == kDisabled || state_ == kPressed) return 0;
  state_ = kPressed;
  // With the capture held, a release outside the button still arrives here and ends the press.
  SetCapture(hwnd_);
  if (!(textFormat_ & WFC_BMPBTN_NOREDRAW)) DrawItem(ODS_SELECTED);
  return 0;
}

LRESULT CBmpBtn::OnRelease(WPARAM wParam, LPARAM lParam) {
  // A release that no press of this button began (a disabled button, a touch from elsewhere)
  // sends nothing.
  if (state_ != kPressed) return 0;
  // State and look are restored before the command is sent, so a look the parent sets while
  // handling it, such as SetSelectedLook, is not overwritten.
  state_ = kNormal;
  ReleaseCapture();
  if (!(textFormat_ & WFC_BMPBTN_NOREDRAW)) DrawItem(ODS_DEFAULT);
  if (wParam == MK_LBUTTON) return 0;
  // The coordinates are signed: a finger dragged off to the left gives a negative x and no
  // command. On a button 80 wide, x 79 is inside and 80 is outside.
  const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  // The screens read the release point from lParam, not a window handle.
  if (x >= 0 && y >= 0 && x < Width() && y < Height())
    SendMessageW(parent_, WM_COMMAND, static_cast<WPARAM>(GetDlgCtrlID(hwnd_)), lParam);
  return 0;
}

LRESULT CBmpBtn::OnWindowPosChanged(WPARAM, LPARAM) {
  lastDrawn_ = -1;
  InvalidateRect(hwnd_, nullptr, FALSE);
  return 0;
}

LRESULT CBmpBtn::OnDrawItem(WPARAM, LPARAM) {
  // Only a pressed button reacts: it goes back to the normal look, and OnRelease then finds no
  // press and sends no command.
  if (state_ == kPressed) {
    state_ = kNormal;
    DrawItem(ODS_DEFAULT);
  }
  return 0;
}

LRESULT CBmpBtn::OnPaint(WPARAM, LPARAM) {
  PAINTSTRUCT ps;
  // DrawItem draws the whole button through a DC of its own; BeginPaint and EndPaint are needed to
  // clear the paint request, which would otherwise keep coming.
  BeginPaint(hwnd_, &ps);
  DrawItem(static_cast<UINT>(state_));
  EndPaint(hwnd_, &ps);
  return 0;
}

const WFC_MSGMAP* CBmpBtn::GetMessageMap() const { return ClassMessageMap(); }

const WFC_MSGMAP* CBmpBtn::ClassMessageMap() {
  // A quick second tap arrives as a double click instead of a button-down, so it is mapped to
  // OnPress too; otherwise that tap would be lost.
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_LBUTTONDOWN, CBmpBtn, OnPress),
      WFC_ON_MESSAGE(WM_LBUTTONUP, CBmpBtn, OnRelease),
      WFC_ON_MESSAGE(WM_WINDOWPOSCHANGED, CBmpBtn, OnWindowPosChanged),
      WFC_ON_MESSAGE(WM_DRAWITEM, CBmpBtn, OnDrawItem),
      WFC_ON_MESSAGE(WM_PAINT, CBmpBtn, OnPaint),
      WFC_ON_MESSAGE(WM_LBUTTONDBLCLK, CBmpBtn, OnPress),
      WFC_END_OF_MAP,
  };
  static const WFC_MSGMAP map{CWnd::ClassMessageMap(), entries};
  return &map;
}

// ---- CPicture ----

CPicture::~CPicture() {
  if (captionFont_) DeleteObject(captionFont_);
  captionFont_ = nullptr;
  Destroy();
}

int CPicture::RegisterWindowClass() { return RegisterControlClass(u"WFC_Picture"); }

int CPicture::Create(LPCWSTR caption, DWORD style, int x, int y, int width, int height, HWND parent, int id,
                     UINT textFormat) {
  textFormat_ = textFormat;
  return CWnd::Create(0, u"WFC_Picture", caption, style, x, y, width, height, parent, WFC_IdAsMenu(id), nullptr,
                      nullptr);
}

HBITMAP CPicture::SetBitmap(WORD imageId) {
  // No repaint is requested here: the new image appears with the next WM_PAINT, which the caller
  // has to bring about.
  if (!image_.Load(imageId)) {
    WFC_TRACE("LoadBitmap Error.\n");
    return nullptr;
  }
  return image_.GetBitmap();
}

void CPicture::SetFont(const LOGFONTW* font) { WFC_ReplaceFont(&captionFont_, font); }

LRESULT CPicture::OnPaint(WPARAM, LPARAM) {
  if (!image_.GetBitmap()) {
    // Nothing to show; the area is taken as painted, or the paint request would come back for ever.
    ValidateRect(hwnd_, nullptr);
    return 0;
  }
  repaintDue_ = 0;
  // This DC covers the whole client area, so the picture is drawn in full and not only where the
  // window was invalid.
  CDC* dc = CDC::FromHandle(GetDC(hwnd_));
  HDC memory = CreateCompatibleDC(dc->m_hDC);
  if (!memory) {
    WFC_TRACE("CreateCompatibleDC Error.\n");
    ReleaseDC(dc);
    return -1;
  }
  PAINTSTRUCT ps;
  BeginPaint(hwnd_, &ps);
  const LONG width = rect_.right - rect_.left, height = rect_.bottom - rect_.top;
  HGDIOBJ old = SelectObject(memory, image_.GetBitmap());
  BitBlt(dc->m_hDC, 0, 0, width, height, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  // A picture's caption is cut at 62 characters.
  WCHAR text[63] = {};
  // The 63 counts the closing null. The buffer starts zeroed, so a window without text draws no
  // caption.
  GetWindowTextW(hwnd_, text, 63);
  if (text[0]) DrawCaption(dc, text, RECT{0, 0, width, height}, textColour_, captionFont_, textFormat_);
  ReleaseDC(dc);
  EndPaint(hwnd_, &ps);
  DeleteDC(memory);
  return 0;
}

LRESULT CPicture::OnWindowPosChanged(WPARAM, LPARAM) {
  repaintDue_ = 1;
  InvalidateRect(hwnd_, nullptr, FALSE);
  return 0;
}

const WFC_MSGMAP* CPicture::GetMessageMap() const { return ClassMessageMap(); }

const WFC_MSGMAP* CPicture::ClassMessageMap() {
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_PAINT, CPicture, OnPaint),
      WFC_ON_MESSAGE(WM_WINDOWPOSCHANGED, CPicture, OnWindowPosChanged),
      WFC_END_OF_MAP,
  };
  // Links to the base class's map, where messages without an entry here are looked up. Both are
  // static because the returned pointer must outlast the call.
  static const WFC_MSGMAP map{CWnd::ClassMessageMap(), entries};
  return &map;
}
