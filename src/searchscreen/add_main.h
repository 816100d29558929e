// The address search (id 21, "AddMain.rsu"): an area of the area file, an entry of that area, then
// the address levels of the search database (towns, their subdivisions, blocks). Level 3 is entered
// through ten kana row keys (ア to ワ), level 5 shows the kana strip above its list; breadcrumb keys
// jump back to levels 2, 4, 5 and 6, the area map key shows the address reached so far on the map,
// and an entry without children goes to point confirmation as an address. Every level loads on a
// worker thread, levels 1 and 2 without the searching page and without notices.
//
// Own layout (screen positions): 0 the address line, 1-10 the row keys (ids 1152-1161), 11 the area
// map key, 12-15 the breadcrumbs to levels 2, 4, 5, 6 (ids 1149, 1163, 1164, 1165), 16 the
// animation, 17-19 the backgrounds of levels 1-2, of level 3 and searching, of levels 4-6.
#pragma once

#include "searchscreen/search_worker.h"
#include "searchscreen/syllabary_list.h"
#include "wfc/animate_ctrl.h"

constexpr int SCR_ADDRESS_LINE = 127;

class CAddMain : public CSyllabaryList {
 public:
  enum Operation { kNone = 0, kDown = 1, kBackToRow = 2, kRebuild = 3, kCrumb = 4 };
  static constexpr int kFirstRowKeyId = 1152;
  static constexpr int kCrumbIds[4] = {1149, 1163, 1164, 1165};

  CAddMain();
  ~CAddMain() override;

  int Init();

  LRESULT OnCommand(WPARAM wParam, LPARAM lParam);
  LRESULT OnActivate(WPARAM wParam, LPARAM lParam);
  LRESULT OnSize(WPARAM wParam, LPARAM lParam);
  LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
  const WFC_MSGMAP* GetMessageMap() const override;

  int GetLevel() const { return m_nLevel; }
  int GetRowKey() const { return m_nRowKey; }
  int GetStripColumn() const { return m_nStripColumn; }
  bool SearchRunning() const { return m_Worker.Running(); }
  SCH_AddressList& GetEntries() { return m_Entries; }
  CBmpBtn& GetRowKeyButton(int row) { return m_RowKeys[row]; }
  CBmpBtn& GetCrumb(int k) { return m_Crumbs[k]; }
  CBmpBtn& GetAreaMapKey() { return m_AreaMapKey; }
  CPicture& GetAddressLine() { return m_AddressLine; }

 private:
  static DWORD WINAPI LoadThread(LPVOID screen);
  void FirstRow();
  void Load(const SCH_AddressRecord* entry, int operation);
  void EndLoad();
  void ShowLevelPage();
  void ShowSearchingPage();
  void StopAndFill();
  void ShowAddressLine();
  void ChooseRowKey(int row);
  void Crumb(int id);
  void KeepTop();
  void RestoreTop();

  int m_nLevel = 0;
  int m_nRowKey = 0;
  int m_nStripColumn = 0;
  SCR_Worker m_Worker;
  HWND m_hPostWnd = nullptr;
  CScreenData* m_pAddData = nullptr;
  int m_nPendingOp = kNone;
  int m_nCrumbIndex = 0;
  CResImage m_LevelBack[3];
  CBmpBtn m_RowKeys[SCR_KANA_ROWS];
  CBmpBtn m_Crumbs[4];
  CBmpBtn m_AreaMapKey;
  CPicture m_AddressLine;
  SCH_AddressList m_Entries;
  SCH_AddressRecord* m_pEntryParent = nullptr;
  CAnimateCtrl m_SearchAnim;
  int m_nFrameSpan = 0;
  int m_nLoadLevel = 0;  // the level the running load is for, read by the worker
};
