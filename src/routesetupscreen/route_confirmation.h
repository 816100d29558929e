// The route confirmation (screen 16): the route setting file made into a route request, searched on a
// worker thread under the searching animation, drawn on the route overlay and shown on a preview of
// the map that fits the whole route, with its toll fee, distance and travel time. From here guidance
// starts, the route condition changes, the route is deleted, or the user goes back. A route found
// before and still valid is shown again without a search.
#pragma once

#include "routesetupscreen/route_figures.h"
#include "routesetupscreen/route_setup_screen.h"

// Tests: the next search thread is not made, as when the system cannot make one.
void RSS_FailNextSearchThreadForTest();

class CRouteConfirmation : public CRouteSetupScreen {
 public:
  CRouteConfirmation();
  ~CRouteConfirmation() override;

  // 0; 0x80004005 without a memory device context; -1 when a via mark does not load (the searching
  // animation closed and the error notice asked for, as for a failed search).
  int Init(CAppContext* context) override;
  // The five buttons and command 17 (search finished, lParam = its result); 0 for every id.
  LRESULT OnConfirmationCommand(WPARAM wParam, LPARAM lParam);
  LRESULT OnConfirmationPaint(WPARAM wParam, LPARAM lParam);
  // Waits for a search still running (it cannot be interrupted and ends by itself), then frees the
  // surfaces, the icon and the layout.
  LRESULT OnConfirmationDestroy(WPARAM wParam, LPARAM lParam);
  const WFC_MSGMAP* GetMessageMap() const override;

  // 1 when the request was built from the route setting file, 0 otherwise (nothing searched then).
  int SetRouteRequest();
  // 1, or 0 without a route overlay.
  int DrawRoute();
  int FitView();
  void ShowSearchError();

  long GetPreviewScale() const { return m_nPreviewScale; }
  long GetPreviewLongitude() const { return m_nPreviewLongitude; }
  long GetPreviewLatitude() const { return m_nPreviewLatitude; }
  const RECT& GetRouteBounds() const { return m_rcRouteBounds; }
  bool Searching() const { return m_hSearchThread != nullptr; }

  // Tests: the bitmaps of the start mark (0), the destination mark (1) and via marks 1-5 (2-6).
  HBITMAP MarkBitmapForTest(int which) const {
    return which == 0 ? m_StartMark.GetBitmap() : which == 1 ? m_DestMark.GetBitmap() : m_ViaMarks[which - 2].GetBitmap();
  }
  // Tests: the projection FitView and the marks use (null: the drawing engine's).
  void SetProjectionForTest(const RSS_Projection& projection) { projection_ = projection; }

 protected:
  int OnButton(int n) override;

 private:
  static DWORD WINAPI SearchThread(LPVOID screen);
  void SearchFinished(LPARAM result);
  bool NeedsSearch() const;
  void Project(long longitude, long latitude, long scale, long* x, long* y) const;
  RSS_PreviewFrame Frame() const;
  void DrawMark(CResImage& mark, int item, long longitude, long latitude, bool onlyInside, const RSS_PreviewFrame& f);
  void ClearRerouteFlags();
  void KeepStartNotice();
  void CloseAnimation();
  void JoinSearch();

  CResImage m_StartMark, m_DestMark, m_ViaMarks[5];
  HDC m_hMemDC = nullptr;
  HBITMAP m_hMemBitmap = nullptr;
  HGDIOBJ oldBitmap_ = nullptr;
  HICON m_hIcon = nullptr;
  RECT m_rcRouteBounds = {0, 0, 0, 0};
  long m_nPreviewScale = 0;
  long m_nPreviewLongitude = 0, m_nPreviewLatitude = 0;
  HANDLE m_hSearchThread = nullptr;
  DWORD m_dwSearchThreadId = 0;
  HWND searchWindow_ = nullptr;  // where the thread posts its result
  int m_nSavedReturnScreenId = -1, m_nSavedCurrentScreenId = 0;
  bool shown_ = false;          // the search-finished handling has run
  bool restoredNoticeAsked_ = false;
  RSS_Projection projection_;
};
