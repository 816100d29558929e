// The message screen (ids 42-48) the search screens open over themselves for warnings and
// confirmations. The opener stays alive, disabled, beneath it; a button closes the message and
// hands the button's command on to the opener, which reads the context's return id (the message id)
// to know which message the button belongs to.
//
// Layout "MessageBox.rsu", the frame item of the id as origin: 42-47 take items 6-11, 48 item 12 and
// any other id item 5. The frame's text (field 10) is the message, its field 12 the buttons: 0 one
// (item 0), 1 two (items 1 and 2), anything else none. The text rectangle is item 3 (item 4 for 48).
#pragma once

#include "app/screen_data.h"
#include "wfc/bitmap_controls.h"
#include "wfc/res_image.h"
#include "wfc/wnd.h"

class CAppContext;

class CMessageBox : public CWnd {
 public:
  explicit CMessageBox(CAppContext* context);
  ~CMessageBox() override;

  // text null: the frame's text; buttonCode negative: the frame's field 12.
  void Show(const WCHAR* text, int buttonCode);

  LRESULT OnCommand(WPARAM wParam, LPARAM lParam);
  LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
  LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
  const WFC_MSGMAP* GetMessageMap() const override;

  static int FrameItem(int screenId);
  static int TextItem(int screenId) { return screenId == 48 ? 4 : 3; }
  int GetScreenId() const { return m_nScreenId; }
  const WCHAR* GetText() const { return m_pszText; }
  const RECT& GetTextRect() const { return m_rcText; }
  CBmpBtn& GetButton(int i) { return m_Buttons[i]; }

 private:
  CScreenData* m_pMsgData = nullptr;
  const WCHAR* m_pszText = nullptr;
  RECT m_rcText{0, 0, 0, 0};
  CResImage m_MsgBackground;
  CBmpBtn m_Buttons[2];
  int m_nScreenId = 0;
  CAppContext* m_pMsgContext = nullptr;
};
