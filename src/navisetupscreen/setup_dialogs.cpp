/*
 * Runs small dialogs from a layout file: the constructor loads the layout, Init builds the
 * window's contents from it, and OnPaint draws the background and the message. A button press is
 * matched to its item, the derived class's Answer writes the next screen into the shared context,
 * and a posted change then closes the dialog. The layout lives until WM_DESTROY or the destructor,
 * whichever comes first.
 */
#include "navisetupscreen/setup_dialogs.h"

#include <new>

#include "app/data_file_check.h"
#include "navisetupscreen/navi_set.h"
#include "platform/log.h"
#include "wfc/messages.h"

CSetupDialog::CSetupDialog(const WCHAR* layoutFile, int buttons) : m_nButtons(buttons), m_pszLayoutFile(layoutFile) {
  m_pScreenData = new (std::nothrow) CScreenData;
  if (m_pScreenData) m_pScreenData->LoadFile(layoutFile, 0);
}

// GetMessageMap still resolves to this class here, so a WM_DESTROY sent by Destroy reaches
// OnDestroy, which nulls the layout pointer before the delete below.
CSetupDialog::~CSetupDialog() {
  Destroy();
  delete m_pScreenData;
}

int CSetupDialog::Init(CAppContext* context, int messageItem) {
  EnableWindow(hwnd_, FALSE);
  m_pAppContext = context;
  m_nMessageItem = messageItem;
  if (m_pScreenData) {
    int items[4] = {0, 1, 2, messageItem};
    bool present[4] = {};
    const int itemCount = 4;
    // Item 0 is then checked twice, and present[2] goes unread because the button loop stops at 1.
    if (m_nButtons == 1) items[2] = 0;  // only one button: item 2 is a message
    NAVISET_CheckItems(m_pScreenData, m_pszLayoutFile, items, messageItem >= 0 ? itemCount : itemCount - 1, present);
    if (present[0]) {
      m_Frame = *m_pScreenData->GetRecord(0);
      SetWindowPos(hwnd_, HWND_TOPMOST, m_Frame.x, m_Frame.y, m_Frame.width, m_Frame.height, SWP_SHOWWINDOW);
      m_pScreenData->LoadImage(&m_Background, 0);
    }
    if (messageItem >= 0 && !present[3]) m_nMessageItem = -1;
    for (int b = 1; b <= m_nButtons; ++b)
      if (present[b]) {
        m_pScreenData->LoadImage(&m_Buttons[b - 1], b);
        m_pScreenData->CreateControl(hwnd_, &m_Buttons[b - 1], b);
      }
  }
  EnableWindow(hwnd_, TRUE);
  return 1;
}

LRESULT CSetupDialog::OnCommand(WPARAM wParam, LPARAM) {
  if (!m_pAppContext || !m_pScreenData) return -1;
  const int id = LOWORD(wParam);
  int item = 0;
  for (int b = 1; b <= m_nButtons && !item; ++b)
    if (m_Buttons[b - 1].GetSafeHwnd() && m_pScreenData->GetId(b) == id) item = b;
  if (!item) return -1;
  // Answer must come first: the posted request is for the screen it leaves in the context.
  Answer(item);
  NAVISET_PostChange(m_pAppContext, this, true);
  return 0;
}

LRESULT CSetupDialog::OnPaint(WPARAM, LPARAM) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  const bool drawn = dc && NAVISET_PaintBackground(hwnd_, dc, &m_Background, m_Frame.width, m_Frame.height);
  if (drawn && m_nMessageItem >= 0) NAVISET_DrawItemText(dc, m_pScreenData, m_nMessageItem, nullptr, -2, MessageText());
  // Needed even when nothing was drawn: without it the area stays invalid and WM_PAINT keeps
  // coming.
  EndPaint(hwnd_, &ps);
  return drawn ? 0 : -1;
}

LRESULT CSetupDialog::OnDestroy(WPARAM, LPARAM) {
  delete m_pScreenData;
  m_pScreenData = nullptr;
  return 0;
}

const WFC_MSGMAP* CSetupDialog::GetMessageMap() const {
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_COMMAND, CSetupDialog, OnCommand),
      WFC_ON_MESSAGE(WM_PAINT, CSetupDialog, OnPaint),
      WFC_ON_MESSAGE(WM_DESTROY, CSetupDialog, OnDestroy),
      WFC_END_OF_MAP,
  };
  static const WFC_MSGMAP map{CWnd::ClassMessageMap(), entries};
  return &map;
}

void CNaviEnd::Answer(int item) {
  CAppContext& c = *m_pAppContext;
  if (item == 1) {
    // The program ends, and the page under this question goes with it.
    c.m_nNextScreenId = 0;
    c.m_hDialogWnd = c.m_hUnderWnd;
  } else {
    c.m_nNextScreenId = 28;
    c.m_bReuseScreen = 1;
  }
}

void CTracePointReset::Answer(int item) {
  CAppContext& c = *m_pAppContext;
  if (item == 1) PostMessageW(c.m_hMainWnd, WFC_Messages().mapDataWork, 3, 0);
  c.m_nNextScreenId = 29;
  c.m_bReuseScreen = 1;
}

int CFileRestored::Init(CAppContext* context, int file) {
  // Set before the base Init shows the window, since painting takes the text from MessageText.
  m_Notice = APP_RestoredFileNotice(file);
  // The user file's check is told here alone; the log keeps what the user was told.
  if (!m_Notice.empty()) LOG_Printf(LOG_CAT_UI, u"the file-restored notice: %s", m_Notice.c_str());
  // File 0 gives item 2 and file 4 gives item 6; any other index gives -1, no message.
  return CSetupDialog::Init(context, file >= 0 && file <= 4 ? 2 + file : -1);
}

void CFileRestored::Answer(int) {
  CAppContext& c = *m_pAppContext;
  bool more = false;
  // One flag still set is enough to ask for screen 49 again; with none set, the context's
  // m_nDialogScreenId comes next.
  for (uint8_t restored : c.m_bRestored) more = more || restored;
  c.m_nNextScreenId = more ? 49 : c.m_nDialogScreenId;
}
