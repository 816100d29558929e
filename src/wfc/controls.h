// Thin wrappers over the system's "BUTTON", "COMBOBOX" and "EDIT" controls. The combo box and the
// edit are subclassed, so that the framework sees their messages before the system control: a tap in
// the combo box's open list selects the tapped item and tells the parent at once, and a tap on the
// edit becomes a notice to the parent (which shows the software keyboard) instead of a focus change.
#pragma once

#include "wfc/wnd.h"

class CButton : public CWnd {
 public:
  CButton() = default;
  // Deletes the font and destroys the window.
  ~CButton() override;

  // Does nothing here; the bitmap button draws.
  virtual void DrawItem(UINT itemState);

  int Create(LPCWSTR caption, DWORD style, int x, int y, int width, int height, HWND parent, int id);
  // A font for the control (kept and owned), given to it with WM_SETFONT.
  void SetFont(const LOGFONTW* font);
  // The icon or 16 x 16 bitmap shown at the left of a bitmap button (not owned); the previous value.
  HICON SetIcon(HICON icon);
  HBITMAP SetBitmap(HBITMAP bitmap);
  HICON GetIcon() const { return icon_; }
  HBITMAP GetBitmap() const { return smallBitmap_; }

  const WFC_MSGMAP* GetMessageMap() const override;
  static const WFC_MSGMAP* ClassMessageMap();

 protected:
  HICON icon_ = nullptr;
  HBITMAP smallBitmap_ = nullptr;
  HFONT font_ = nullptr;
};

class CComboBox : public CWnd {
 public:
  CComboBox() = default;
  ~CComboBox() override;

  // Owner drawing, passed on by OnChildNotify; they do nothing here (CompareItem answers 0).
  virtual void DrawItem(LPDRAWITEMSTRUCT item);
  virtual void MeasureItem(LPMEASUREITEMSTRUCT item);
  virtual int CompareItem(LPCOMPAREITEMSTRUCT item);
  virtual void DeleteItem(LPDELETEITEMSTRUCT item);
  // For a parent that receives an owner-draw message from this box: 1 when it was handled.
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

  int Create(DWORD style, int x, int y, int width, int height, HWND parent, int id);

  LRESULT OnLButtonDown(WPARAM wParam, LPARAM lParam);
  LRESULT OnDefault(WPARAM wParam, LPARAM lParam);
  LRESULT OnSize(WPARAM wParam, LPARAM lParam);
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam);

  const WFC_MSGMAP* GetMessageMap() const override;
  static const WFC_MSGMAP* ClassMessageMap();

 protected:
  // Where the last touch went down, client coordinates (screen coordinates after a hit test).
  LONG tapX_ = 0;
  LONG tapY_ = 0;
};

class CEdit : public CWnd {
 public:
  CEdit() = default;
  ~CEdit() override;

  int Create(DWORD style, int x, int y, int width, int height, HWND parent, int id);
  void SetFont(const LOGFONTW* font);

  LRESULT OnLButtonDown(WPARAM wParam, LPARAM lParam);
  LRESULT OnSwallow(WPARAM wParam, LPARAM lParam);
  LRESULT OnEraseBackground(WPARAM wParam, LPARAM lParam);

  const WFC_MSGMAP* GetMessageMap() const override;
  static const WFC_MSGMAP* ClassMessageMap();

 protected:
  HFONT font_ = nullptr;
};
