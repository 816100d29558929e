// The genre search (id 24, "GenreMain.rsu", first label "ジャンルで探す"): walks the genre tree of the
// search data. Each level lists the entries under the chosen genre, further genres or facilities;
// levels 0 and 1 are plain lists loaded without the searching page and without notices to the TV
// companion, deeper levels are split into the kana table. A facility goes to point confirmation.
//
// Own layout (screen positions): 0 the animation, 1 the searching background.
#pragma once

#include "searchscreen/search_worker.h"
#include "searchscreen/syllabary_list.h"
#include "wfc/animate_ctrl.h"

class CGenreMain : public CSyllabaryList {
 public:
  enum Operation { kNone = 0, kDown = 1, kUp = 2, kRebuild = 3 };

  CGenreMain();
  ~CGenreMain() override;

  int Init();

  LRESULT OnCommand(WPARAM wParam, LPARAM lParam);
  LRESULT OnActivate(WPARAM wParam, LPARAM lParam);
  LRESULT OnSize(WPARAM wParam, LPARAM lParam);
  LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
  const WFC_MSGMAP* GetMessageMap() const override;

  // Tests: replaces the genre query (null puts the database's back).
  typedef LONG (*Query)(const WCHAR* poiFolder, const WCHAR* addressFolder, const SCH_PoiRecord* parent,
                        SCH_PoiList* out);
  static void SetQueryForTest(Query query);

  int GetLevel() const { return m_nLevel; }
  bool SearchRunning() const { return m_Worker.Running(); }
  SCH_PoiList& GetEntries() { return m_GenreResults; }
  CAnimateCtrl& GetAnimation() { return m_SearchAnim; }

 private:
  static DWORD WINAPI LoadThread(LPVOID screen);
  void Load(int operation, const SCH_PoiRecord* parent);
  void EndLoad();
  void StopAndFill(bool table);
  // Chooses column when its kana row has records (else the first with records stays chosen).
  void ChooseColumn(int column);
  // The column of the genre or facility by its reading: 0 for a "全て" entry or a reading in no row.
  static int ColumnOf(const SCH_PoiRecord* record);
  void KeepTop();
  void RestoreTop();

  int m_nLevel = -1;
  SCR_Worker m_Worker;
  HWND m_hPostWnd = nullptr;
  int m_nPendingOp = kNone;
  SCH_PoiList m_GenreResults;
  SCH_PoiRecord* m_pGenreParent = nullptr;
  CScreenData* m_pGenreData = nullptr;
  CAnimateCtrl m_SearchAnim;
  int m_nFrameSpan = 0;
  CResImage m_SearchBack, m_ListBack;
};
