// The nearby facility search (id 22, "AroundMain.rsu", label "周辺施設を探す"): around the map
// centre of the moment the screen opens, the genres with a facility within 10,000 m, the sub-genres
// of a chosen genre, and for a genre without sub-genres its nearest facilities (at most 100), each
// row with its logo icon and, for facilities, the distance in metres. Every list loads on a worker
// thread; a facility goes to point confirmation.
//
// Own layout (screen positions): 0 the animation, 1 the searching background.
#pragma once

#include "searchscreen/result_list.h"
#include "searchscreen/search_worker.h"
#include "wfc/animate_ctrl.h"

class CAroundMain : public CResultList {
 public:
  enum Operation { kNone = 0, kDown = 1, kBack = 2, kRebuild = 3, kTop = 4 };

  CAroundMain();
  ~CAroundMain() override;

  // The search centre (the screen manager gives the drawing engine's before Init).
  void SetCenter(LONG latitude, LONG longitude) {
    m_nCenterLat = latitude;
    m_nCenterLon = longitude;
  }
  int Init();

  LRESULT OnCommand(WPARAM wParam, LPARAM lParam);
  LRESULT OnActivate(WPARAM wParam, LPARAM lParam);
  LRESULT OnSize(WPARAM wParam, LPARAM lParam);
  LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
  const WFC_MSGMAP* GetMessageMap() const override;

  LONG GetCenterLatitude() const { return m_nCenterLat; }
  LONG GetCenterLongitude() const { return m_nCenterLon; }
  bool SearchRunning() const { return m_Worker.Running(); }
  SCH_PoiList& GetFacilities() { return m_Facilities; }
  SCH_GenreList& GetGenres() { return m_Genres; }

 protected:
  void FillRow(int r, void* record) override;

 private:
  static DWORD WINAPI LoadThread(LPVOID screen);
  void Start();
  void Load(const SCH_GenreEntry* genre, int operation);
  void EndLoad();
  void RestoreTop(int slot);

  SCR_Worker m_Worker;
  HWND m_hPostWnd = nullptr;
  LONG m_nCenterLat = 0, m_nCenterLon = 0;
  LONG m_nRadius = 10000;
  LONG m_nMaxCount = 100;
  int m_nPendingOp = kNone;
  SCH_PoiList m_Facilities;
  SCH_GenreList m_Genres;
  SCH_GenreEntry* m_pGenreEntry = nullptr;
  CScreenData* m_pAroundData = nullptr;
  CAnimateCtrl m_SearchAnim;
  int m_nFrameSpan = 0;
  CResImage m_SearchBack, m_ListBack;
};
