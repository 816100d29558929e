// The reroute dialog: the question when the car has left the route (screens 33, 34, 36; modes 0, 1,
// 3) and the two timed notices (37 rerouted, mode 4; 38 guidance start, mode 5). It closes itself
// after its display time and then answers for the user. Its display thread only waits and takes the
// state word; the answer itself is given on the user-interface thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "app/app_context.h"
#include "wfc/bitmap_controls.h"
#include "wfc/res_image.h"
#include "wfc/wnd.h"

class CScreenData;

// The button ids: delete the nearest via point and reroute, cancel, reroute.
constexpr int REROUTE_ID_DELETE_VIA = 2041, REROUTE_ID_CANCEL = 2042, REROUTE_ID_REROUTE = 2043;

class CRerouteDialog : public CWnd {
 public:
  // notice: the layout's origin is item 1 (notices) instead of item 0 (questions).
  explicit CRerouteDialog(bool notice);
  ~CRerouteDialog() override;

  // mode 0, 1, 3 (questions), 4, 5 (notices); 1.
  int Init(CAppContext* context, int mode);
  LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
  // 0, or -1 for an id that is no button of the dialog.
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam);
  LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
  // The display thread's time-out, handled here on the user-interface thread.
  LRESULT OnTimedOut(WPARAM wParam, LPARAM lParam);
  const WFC_MSGMAP* GetMessageMap() const override;

  int GetMode() const { return mode_; }
  int GetDisplayTime() const { return displayTime_; }
  int GetDisplaySlice() const { return displaySlice_; }
  // The dialog's text for a mode (empty for another mode).
  static const WCHAR* Text(int mode);
  // The message the display thread posts to its dialog at the time-out.
  static UINT TimedOutMessage();

 private:
  struct Waiter;
  static DWORD WINAPI DisplayThread(LPVOID waiter);
  // Wakes the display thread and waits for its end; nothing when none runs.
  void EndThread();
  // The answer a mode gives at the time-out: 2 for mode 0, 1 for modes 1 and 3, -1 for the notices.
  static int TimeOutAnswer(int mode);
  void PostAnswer(int answer);

  CResImage background_;
  CBmpBtn buttons_[3];
  CAppContext* context_ = nullptr;
  int mode_ = 0;
  HANDLE thread_ = nullptr;
  DWORD threadId_ = 0;
  std::unique_ptr<CScreenData> layout_;  // "RerouteDialog.rsu"
  int displayTime_ = 0;
  int displaySlice_ = 0;
  std::shared_ptr<Waiter> waiter_;
};
