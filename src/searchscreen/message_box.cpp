/*
 * Shows a message over the screen that opened it and hands the pressed button's command back. The
 * constructor takes the message id from the context, Show picks the frame, text and buttons for
 * that id, and OnCommand posts the screen change and then the command. The text shown may point
 * into the layout data, so m_pszText must not be used after m_pMsgData is deleted.
 */
#include "searchscreen/message_box.h"

#include <new>

#include "app/app_context.h"
#include "searchscreen/result_list.h"
#include "wfc/messages.h"

CMessageBox::CMessageBox(CAppContext* context) : m_pMsgContext(context) {
  m_nScreenId = context ? context->m_nNextScreenId : 0;
  m_pMsgData = new (std::nothrow) CScreenData;
}

CMessageBox::~CMessageBox() {
  Destroy();
  delete m_pMsgData;
  m_pMsgData = nullptr;
}

int CMessageBox::FrameItem(int screenId) { return screenId >= 42 && screenId <= 48 ? screenId - 36 : 5; }

void CMessageBox::Show(const WCHAR* text, int buttonCode) {
  if (!m_pMsgData) return;
  const int frame = FrameItem(m_nScreenId);
  m_pMsgData->LoadFile(u"MessageBox.rsu", frame);
  m_pMsgData->LoadImage(&m_MsgBackground, frame);
  m_rcText = m_pMsgData->GetRect(TextItem(m_nScreenId));
  const RECT window = m_pMsgData->GetRect(frame);
  SetWindowPos(hwnd_, HWND_TOPMOST, window.left, window.top, window.right - window.left, window.bottom - window.top,
               SWP_SHOWWINDOW);
  const ScreenItem* item = m_pMsgData->GetRecord(frame);
  // The caller's text comes first, then the frame's caption, and an empty caption counts as no
  // text. Only the pointer is stored, so a caller's text must live as long as the message is
  // painted.
  m_pszText = text ? text : item && item->caption && !item->caption->empty() ? item->caption->c_str() : nullptr;
  // Without a frame record a negative buttonCode ends as -1, which makes no buttons.
  const int code = buttonCode >= 0 ? buttonCode : item ? static_cast<int>(item->word) : -1;
  const int first = code == 0 ? 0 : 1;
  const int count = code == 0 ? 1 : code == 1 ? 2 : 0;
  // Code 1 puts layout item 1 into m_Buttons[0] and item 2 into m_Buttons[1].
  for (int b = 0; b < count; ++b) {
    m_pMsgData->LoadImage(&m_Buttons[b], first + b);
    m_pMsgData->CreateControl(hwnd_, &m_Buttons[b], first + b);
  }
  Redraw();
}

LRESULT CMessageBox::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (!m_pMsgContext) return 0;
  CAppContext& c = *m_pMsgContext;
  // The return id is read before it is overwritten: the opener becomes the next screen, and this
  // message's id becomes the return id.
  c.m_nNextScreenId = c.m_nReturnScreenId;
  c.m_nReturnScreenId = m_nScreenId;
  c.m_hScreenWnd = hwnd_;
  c.m_bReuseScreen = 1;
  // The change first: the opener is enabled again before it acts on the button.
  PostMessageW(c.m_hMainWnd, WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(m_pMsgContext),
               reinterpret_cast<LPARAM>(this));
  PostMessageW(c.m_hUnderWnd, WM_COMMAND, wParam, lParam);
  return 0;
}

LRESULT CMessageBox::OnPaint(WPARAM, LPARAM) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  const int result = SCR_PaintScreen(hwnd_, dc, m_MsgBackground.GetBitmap(), m_pszText, m_rcText, RGB(0, 0, 0),
                                     DT_WORDBREAK | DT_CENTER | DT_VCENTER | DT_NOCLIP);
  EndPaint(hwnd_, &ps);
  return result;
}

LRESULT CMessageBox::OnDestroy(WPARAM, LPARAM) {
  // The text may be the layout's: it goes with it.
  m_pszText = nullptr;
  delete m_pMsgData;
  m_pMsgData = nullptr;
  return 0;
}

const WFC_MSGMAP* CMessageBox::GetMessageMap() const {
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_COMMAND, CMessageBox, OnCommand),
      WFC_ON_MESSAGE(WM_PAINT, CMessageBox, OnPaint),
      WFC_ON_MESSAGE(WM_DESTROY, CMessageBox, OnDestroy),
      WFC_END_OF_MAP,
  };
  static const WFC_MSGMAP map{CWnd::ClassMessageMap(), entries};
  return &map;
}
