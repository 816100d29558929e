// The search history screen (id 26, "RecordMain.rsu", title "検索履歴"): the points confirmed
// before, read on the user-interface thread from the history file ("Setting" "SearchHistoryFile").
// A row goes to point confirmation again; the delete-all key asks through message 46 and deletes
// the file when its confirming button (the id of item 3) answers.
//
// Own layout: 0 the list background, 1 the delete-all key, 2 the row mark, 3 a control id only.
#pragma once

#include "searchscreen/result_list.h"

class CRecordMain : public CResultList {
 public:
  CRecordMain();
  ~CRecordMain() override;

  int OnCreate();
  // Reads the history file into list: 0, or 0x80004005 when a text cannot be had.
  static LONG ReadRecordData(const WCHAR* path, SCH_PoiList* list);

  LRESULT OnCommand(WPARAM wParam, LPARAM lParam);
  LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
  const WFC_MSGMAP* GetMessageMap() const override;

  SCH_PoiList& GetHistory() { return m_History; }
  CBmpBtn& GetDeleteAllKey() { return m_DeleteAllKey; }
  const CResImage& GetRowMark() const { return m_RowMark; }

 protected:
  void FillRow(int r, void* record) override;

 private:
  void ShowListPage();

  int m_nHistoryPage = 0;
  SCH_PoiList m_History;
  CScreenData* m_pHistoryData = nullptr;
  CResImage m_RowMark;
  CBmpBtn m_DeleteAllKey;
};
