// The point confirmation (screen 6): the point a search or the map has chosen, shown as a text
// (name, address, telephone number, comment by where the point came from) beside a small map
// centred on it. Each opening records the point in the search history. From here the point becomes
// a destination or via point, is registered, is shown on the map or becomes the car's position.
#pragma once

#include <string>

#include "routesetupscreen/route_setup_screen.h"
#include "wfc/controls.h"

class CPointConfirmation : public CRouteSetupScreen {
 public:
  CPointConfirmation();
  ~CPointConfirmation() override;

  // 1; 0x80004005 without a memory device context (the window stays disabled).
  int Init(CAppContext* context) override;
  // The text of the point for its origin (a search screen's id) into the text box; 1, or 0 when the
  // text cannot be had (the box stays empty).
  int SetPointText(int origin);
  LRESULT OnPointPaint(WPARAM wParam, LPARAM lParam);
  LRESULT OnCtlColor(WPARAM wParam, LPARAM lParam);
  LRESULT OnPointDestroy(WPARAM wParam, LPARAM lParam);
  const WFC_MSGMAP* GetMessageMap() const override;

  CEdit& TextBox() { return m_Edit; }
  // The point's text for an origin, as the text box shows it.
  static std::u16string PointText(const SCH_PoiRecord& point, int origin);

 protected:
  int OnButton(int n) override;

 private:
  CEdit m_Edit;
  HBRUSH m_hEditBrush = nullptr;
  HDC m_hMemDC = nullptr;
  HBITMAP m_hMemBitmap = nullptr;
  HGDIOBJ oldBitmap_ = nullptr;
  HICON m_hIcon = nullptr;
};

// The class code of a search history entry written by the point confirmation.
constexpr SHORT RSS_HISTORY_CLASS_CODE = 629;
