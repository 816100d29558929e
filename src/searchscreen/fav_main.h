// The registered point list (id 23, "FavMain.rsu", title "登録地リスト"): the user's registered
// points, read on the user-interface thread from the registered point file ("Setting"
// "RegistPointFile"). A tap on a row only selects it (a second tap deselects); the edit key hands the
// selected point to the registered point edit screen (13), the delete key asks through message 47
// and removes exactly its line, the go key goes to point confirmation.
//
// Own layout (screen positions): 0, 1 page backgrounds, 2..N+1 the rows (id 2002 + r), 9-12 paging
// keys, 13 and 14 the scroll track's and thumb's rectangles (the pictures are items 12 and 13 of
// "ResultList.rsu"), 15 map key, 16 back key, 17 edit, 18 delete, 19 go, 20-27 the icons of codes
// 621-628, 28 and 29 those of 630 and 631, 30 the label rectangle, 31 a control id only (the
// confirming button of message 47).
#pragma once

#include "searchscreen/result_list.h"

constexpr int SCR_FAV_ICONS = 11;  // codes 621-631; 629 has none

class CFavMain : public CResultList {
 public:
  CFavMain();
  ~CFavMain() override;

  int OnCreate();
  // Reads the registered point file into list: 0 (an unreadable file gives an empty list), or
  // 0x80004005 when a text cannot be had.
  static LONG ReadFavData(const WCHAR* path, SCH_PoiList* list);

  LRESULT OnCommand(WPARAM wParam, LPARAM lParam);
  LRESULT OnLButtonUp(WPARAM wParam, LPARAM lParam);
  LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
  const WFC_MSGMAP* GetMessageMap() const override;

  SCH_PoiList& GetPoints() { return m_Points; }
  int GetSelRow() const { return m_nSelRow; }
  // The selected record's position in the file (in m_Points), -1 without a selection.
  int SelectedFileIndex() const;
  CBmpBtn& GetEditKey() { return m_EditKey; }
  CBmpBtn& GetDeleteKey() { return m_DeleteKey; }
  CBmpBtn& GetGoKey() { return m_GoKey; }
  const CResImage& GetIcon(int k) const { return m_Icons[k]; }

 protected:
  void FillRow(int r, void* record) override;

 private:
  int CreateOwnControls();
  void ShowListPage();
  void ClearSelection();
  int OwnId(int item) const;

  int m_nFavPage = 0;
  SCH_PoiList m_Points;
  int m_nSelRow = -1;
  int m_nChosenIndex = -1;  // index in the rows' array of the selected row's record
  CResImage m_PageBack[2];
  CResImage m_Icons[SCR_FAV_ICONS];
  CBmpBtn m_EditKey, m_DeleteKey, m_GoKey;
  CScreenData* m_pFavData = nullptr;
};
