// The bitmap button and the picture: owner-drawn controls of the framework's own window classes
// "WFC_BmpBtn" and "WFC_Picture". A button shows one of four images of the image resource file
// (normal, pressed, focus, disabled), optionally an icon or a 16 x 16 bitmap at its left, and its
// caption over the image; a release of the touch inside it sends WM_COMMAND to the parent with the
// control id in wParam and the release point (client coordinates, x low, y high) in lParam.
#pragma once

#include <string>

#include "wfc/controls.h"
#include "wfc/res_image.h"

// Text-format bit of a bitmap button: pressing and releasing change the state without redrawing.
constexpr UINT WFC_BMPBTN_NOREDRAW = 0x10000000u;

class CBmpBtn : public CButton {
 public:
  enum State : int { kNormal = ODS_DEFAULT, kPressed = ODS_SELECTED, kDisabled = ODS_DISABLED, kSelected = ODS_FOCUS };
  enum Image { kImageNormal, kImagePressed, kImageFocus, kImageDisabled };

  CBmpBtn() = default;
  ~CBmpBtn() override;

  // Registers "WFC_BmpBtn" (start-up, once per process); 1, or 0 after the trace "RegisterClass Error.".
  static int RegisterWindowClass();

  // Draws the image for itemState (ODS_ bits), the left mark and the caption into the window.
  void DrawItem(UINT itemState) override;

  int Create(LPCWSTR caption, DWORD style, int x, int y, int width, int height, HWND parent, int id,
             UINT textFormat);
  // Image ids of the four looks; 0 leaves a look empty. 1 only when every image asked for loaded; a
  // failed normal image stops there.
  int SetImages(WORD normal, WORD pressed, WORD focus, WORD disabled);
  // The normal look (enabled) or the disabled one, which ignores presses.
  int SetLook(BOOL enabled);
  // The selected look (the focus image) of an enabled button that stays selectable: a press and
  // release of it still send its command and leave the normal look.
  int SetSelectedLook();
  void SetTextColor(COLORREF colour) { textColour_ = colour; }
  void SetFont(const LOGFONTW* font);

  int GetState() const { return state_; }
  int GetLastDrawnState() const { return lastDrawn_; }
  const CResImage& GetImage(Image which) const { return images_[which]; }

  LRESULT OnPress(WPARAM wParam, LPARAM lParam);
  LRESULT OnRelease(WPARAM wParam, LPARAM lParam);
  LRESULT OnWindowPosChanged(WPARAM wParam, LPARAM lParam);
  LRESULT OnDrawItem(WPARAM wParam, LPARAM lParam);
  LRESULT OnPaint(WPARAM wParam, LPARAM lParam);

  const WFC_MSGMAP* GetMessageMap() const override;
  static const WFC_MSGMAP* ClassMessageMap();

 private:
  LONG Width() const { return rect_.right - rect_.left; }
  LONG Height() const { return rect_.bottom - rect_.top; }

  COLORREF textColour_ = 0;
  int state_ = kNormal;
  int lastDrawn_ = -1;  // -1: a full redraw is due
  UINT textFormat_ = 0;
  HFONT captionFont_ = nullptr;
  std::u16string caption_;
  CResImage images_[4];
};

// A picture: one image of the resource file with an optional caption (panels, labels, backgrounds).
class CPicture : public CWnd {
 public:
  CPicture() = default;
  ~CPicture() override;

  // Registers "WFC_Picture"; as CBmpBtn::RegisterWindowClass.
  static int RegisterWindowClass();

  int Create(LPCWSTR caption, DWORD style, int x, int y, int width, int height, HWND parent, int id,
             UINT textFormat);
  // Replaces the image; the new bitmap, null when it did not load.
  HBITMAP SetBitmap(WORD imageId);
  void SetFont(const LOGFONTW* font);
  void SetTextColor(COLORREF colour) { textColour_ = colour; }
  bool RepaintDue() const { return repaintDue_ != 0; }

  LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
  LRESULT OnWindowPosChanged(WPARAM wParam, LPARAM lParam);

  const WFC_MSGMAP* GetMessageMap() const override;
  static const WFC_MSGMAP* ClassMessageMap();

 private:
  COLORREF textColour_ = 0;
  UINT textFormat_ = 0;
  int repaintDue_ = 1;
  HFONT captionFont_ = nullptr;
  CResImage image_;
};
