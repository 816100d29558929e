/*
 * Turns a press on one of three buttons into a request to the main window for another screen. The
 * constructor loads the layout, Init places the window and creates the buttons from it, and
 * OnCommand writes the next screen and the windows involved into the shared context before posting
 * the change. Until Init has set the context, and again once OnDestroy has dropped the layout,
 * commands are refused with -1.
 */
#include "orvikmenu/decision_menu.h"

#include <new>

#include "app/route_setting.h"
#include "app/screen_data.h"
#include "platform/log.h"
#include "wfc/messages.h"

namespace {
// Layout items of the buttons and the button object each goes to.
constexpr int kDestinationItem = 0, kRegisterItem = 1, kCurrentItem = 2, kFrameItem = 3;
// Indexed by layout item: item 2 lives in buttons_[4], so reach buttons through this table, not by
// item number.
constexpr int kButtonOf[3] = {0, 1, 4};
}  // namespace

CDecisionMenu::CDecisionMenu() {
  layout_.reset(new (std::nothrow) CScreenData);
  if (layout_) layout_->LoadFile(u"DecisionMenu.rsu", kFrameItem);
}

// Destroyed here, while the object is still a CDecisionMenu: in the base destructor GetMessageMap
// would no longer resolve to this class.
CDecisionMenu::~CDecisionMenu() { Destroy(); }

CBmpBtn* CDecisionMenu::GetButton(int item) {
  if (item < 0 || item > 2) return nullptr;
  CBmpBtn& b = buttons_[kButtonOf[item]];
  return b.GetSafeHwnd() ? &b : nullptr;
}

int CDecisionMenu::Init(CAppContext* context) {
  // Takes no input until the buttons are in place; a missing item is logged and skipped, so the
  // window is enabled again in any case.
  EnableWindow(hwnd_, FALSE);
  context_ = context;
  if (layout_) {
    if (const ScreenItem* frame = layout_->GetRecord(kFrameItem); frame && frame->valid)
      SetWindowPos(hwnd_, HWND_TOP, frame->x, frame->y, frame->width, frame->height, SWP_SHOWWINDOW);
    else
      LOG_Printf(LOG_CAT_UI, u"DecisionMenu.rsu: item %d is missing; the menu keeps its window", kFrameItem);
    for (int item = 0; item <= 2; ++item) {
      const ScreenItem* record = layout_->GetRecord(item);
      if (!record || !record->valid) {
        LOG_Printf(LOG_CAT_UI, u"DecisionMenu.rsu: item %d is missing; its button is left out", item);
        continue;
      }
      CBmpBtn& b = buttons_[kButtonOf[item]];
      layout_->LoadImage(&b, item);
      layout_->CreateControl(hwnd_, &b, item);
    }
  }
  EnableWindow(hwnd_, TRUE);
  return 1;
}

LRESULT CDecisionMenu::OnCommand(WPARAM wParam, LPARAM) {
  if (!context_ || !layout_) return -1;
  const int id = LOWORD(wParam);
  int item = -1;
  // Stops at the first match; a button that was left out cannot match. An unknown id returns
  // before the context is changed.
  for (int i = 0; i <= 2 && item < 0; ++i)
    if (GetButton(i) && layout_->GetId(i) == id) item = i;
  if (item < 0) return -1;
  CAppContext& c = *context_;
  c.m_bPopupShown = 0;
  // The current position leads to screen 12, the destination to 8 when RouteSetting_Exists() and
  // to 7 otherwise.
  if (item == kDestinationItem || item == kCurrentItem) {
    // The next screen opens over the menu, which stays (disabled) under it.
    c.m_nNextScreenId = item == kCurrentItem ? 12 : RouteSetting_Exists() ? 8 : 7;
    c.m_hScreenWnd = nullptr;
    c.m_hDialogWnd = nullptr;
    c.m_hUnderWnd = hwnd_;
    c.m_nDialogScreenId = c.m_nCurrentScreenId;
    if (item == kDestinationItem) c.m_nMenuReturnScreenId = 2;
  } else {
    // Here the menu is handed over as the screen window itself, not as the window underneath, and
    // the main window stays enabled.
    c.m_nNextScreenId = 13;
    c.m_hScreenWnd = hwnd_;
    c.m_hDialogWnd = nullptr;
    c.m_hUnderWnd = nullptr;
  }
  c.m_nPrevReturnScreenId = 2;
  c.m_nReturnScreenId = 2;
  if (item != kRegisterItem) EnableWindow(c.m_hMainWnd, FALSE);
  // Posted, not sent: the change is handled after this handler returns, so the context must be
  // completely filled in by now.
  PostMessageW(c.m_hMainWnd, WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(context_),
               item == kRegisterItem ? reinterpret_cast<LPARAM>(this) : 0);
  return 0;
}

LRESULT CDecisionMenu::OnDestroy(WPARAM, LPARAM) {
  layout_.reset();
  return 0;
}

LRESULT CDecisionMenu::OnButtonSwallowed(WPARAM, LPARAM) {
  pressed_ = 1;
  return 0;
}

LRESULT CDecisionMenu::OnUnexpectedLButtonUp(WPARAM, LPARAM) {
  if (HWND parent = GetParent(hwnd_)) SendMessageW(parent, WFC_Messages().unexpectedLButtonUp, 0, 0);
  return 0;
}

const WFC_MSGMAP* CDecisionMenu::GetMessageMap() const {
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_COMMAND, CDecisionMenu, OnCommand),
      WFC_ON_MESSAGE(WM_DESTROY, CDecisionMenu, OnDestroy),
      WFC_ON_MESSAGE(WM_LBUTTONDOWN, CDecisionMenu, OnButtonSwallowed),
      WFC_ON_MESSAGE(WM_LBUTTONUP, CDecisionMenu, OnButtonSwallowed),
      WFC_ON_MESSAGE(WFC_Messages().unexpectedLButtonUp, CDecisionMenu, OnUnexpectedLButtonUp),
      WFC_END_OF_MAP,
  };
  static const WFC_MSGMAP map{CWnd::ClassMessageMap(), entries};
  return &map;
}
