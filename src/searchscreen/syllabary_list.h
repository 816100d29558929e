// The kana table: the result list window with a strip of ten columns, one per row of the
// syllabary (ア カ サ タ ナ ハ マ ヤ ラ ワ). A long list is split by the first kana of each record's
// reading; a column shows its kana row's records in the list below. Columns whose row is empty
// carry an empty mark and cannot be chosen; the chosen column carries a selected mark.
//
// Layout "SyllabaryList.rsu" (absolute positions): 0 the strip (one bitmap button), 1-10 the
// selected marks (images 133, 135, ..., 151), 11-20 the empty marks (images 132, 134, ..., 150),
// 21 the strip's second position, 22-31 the marks' second positions.
#pragma once

#include "searchscreen/result_list.h"

constexpr int SCR_KANA_ROWS = 10;

class CSyllabaryList : public CResultList {
 public:
  CSyllabaryList();
  ~CSyllabaryList() override;

  int CreateCtrl();
  int SplitPois(SCH_PoiList& list);
  int SplitAddresses(SCH_AddressList& list);
  void MarkEmptyColumns();
  // The column at a tap in the strip's client coordinates: 0-9, or -1 (nothing changes for an
  // empty column).
  int HitColumn(POINT point);
  // Chooses column r as a tap on it would and shows its kana row; the column, or -1.
  int SelectColumn(int r);
  // The kana row of a reading's first character, -1 when it belongs to none.
  static int KanaRowOf(const WCHAR* reading);
  static int KanaRowOf(const SCH_PoiRecord* record) { return record ? KanaRowOf(record->GetReading()) : -1; }
  void ShowTable(int mode);

  LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
  LRESULT OnActivate(WPARAM wParam, LPARAM lParam);
  const WFC_MSGMAP* GetMessageMap() const override;
  static const WFC_MSGMAP* ClassMessageMap();

  CPointerArray& GetKanaRow(int r) { return m_KanaRows[r]; }
  CBmpBtn& GetTableKey() { return m_TableKey; }
  CPicture& GetSelMark(int r) { return m_SelMarks[r]; }
  CPicture& GetEmptyMark(int r) { return m_EmptyMarks[r]; }
  int GetKanaRowIndex() const { return m_nKanaRow; }

 protected:
  SCR_ItemRect m_rcTable;
  SCR_ItemRect m_rcColumns[SCR_KANA_ROWS];
  CBmpBtn m_TableKey;
  CPicture m_SelMarks[SCR_KANA_ROWS];
  CPicture m_EmptyMarks[SCR_KANA_ROWS];
  int m_nKanaRow = 0;
  CPointerArray m_KanaRows[SCR_KANA_ROWS];
  CScreenData* m_pSyllabaryData = nullptr;

 private:
  void EmptyKanaRows();
};
