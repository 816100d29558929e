/*
 * Asks or tells the driver something for a limited time and sends the map one answer at most. Init
 * builds the window for a mode and starts a thread that waits out the display time. Button and
 * time-out compete for the shared state word, which must be 1 when the dialog opens: a button
 * moves it to 2, the thread to 3, and only the side whose exchange succeeds goes on to answer.
 * OnDestroy joins the thread and then sets the word to 0.
 */
#include "orvikmenu/reroute_dialog.h"

#include <new>

#include "app/screen_data.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "wfc/messages.h"
#include "wincompat/winbase.h"

namespace {

// The buttons of each mode (layout items), -1 for none.
struct ModeButtons {
  int items[3];
};
// Item numbers fill buttons_ from slot 0, and Init skips -1. The notices, modes 4 and 5, fall to
// the default and get no buttons.
ModeButtons ButtonsOf(int mode) {
  switch (mode) {
    case 0:
      return {{6, 4, -1}};
    case 1:
      return {{9, 8, 7}};
    case 3:
      return {{6, 5, -1}};
    default:
      return {{-1, -1, -1}};
  }
}

bool IsNotice(int mode) { return mode == 4 || mode == 5; }

}  // namespace

// What the display thread shares with its dialog: the wake-up event and what it copied at the
// start. It is the thread's as much as the dialog's, so neither frees it under the other.
struct CRerouteDialog::Waiter {
  HANDLE wake = nullptr;
  HWND dialog = nullptr;
  int displayTime = 0;
  int displaySlice = 0;
  // Neither this nor running is owned: both words must outlive the thread, which is why EndThread
  // waits for it.
  std::atomic<int32_t>* state = nullptr;
  std::atomic<int32_t>* running = nullptr;
  // Runs when the last shared_ptr goes, so the event cannot be closed while the thread still waits
  // on it.
  ~Waiter() {
    if (wake) CloseHandle(wake);
  }
};

UINT CRerouteDialog::TimedOutMessage() { return WM_APP + 0x33; }

const WCHAR* CRerouteDialog::Text(int mode) {
  switch (mode) {
    case 0:
      return u"リルートします。\n最寄の経由地を削除してリルートする場合は\n経由地削除ボタンを押してください。";
    case 1:
      return u"誘導中のルートを外れました。\n\nリルートしない場合は\nキャンセルボタンを押してください。\n\n最寄の経由地"
             u"を削除してリルートする場合は\n[経由地削除]ボタンを押してください。";
    case 3:
      return u"誘導経路を外れました。\nリルートしない場合は\nキャンセルボタンを押してください。";
    case 4:
      return u"リルートしました。";
    case 5:
      return u"走行中は実際の道路標識にしたがってください。";
    default:
      return u"";
  }
}

CRerouteDialog::CRerouteDialog(bool notice) {
  layout_.reset(new (std::nothrow) CScreenData);
  if (layout_) layout_->LoadFile(u"RerouteDialog.rsu", notice ? 1 : 0);
}

// OnDestroy ends the thread too, but this call also covers a dialog whose window is already gone;
// a second call does nothing.
CRerouteDialog::~CRerouteDialog() {
  EndThread();
  Destroy();
}

int CRerouteDialog::TimeOutAnswer(int mode) {
  if (mode == 0) return 2;
  if (mode == 1 || mode == 3) return 1;
  return -1;
}

int CRerouteDialog::Init(CAppContext* context, int mode) {
  context_ = context;
  mode_ = mode;
  const int frame = IsNotice(mode) ? 1 : 0;
  if (layout_) {
    const ScreenItem* item = layout_->GetRecord(frame);
    if (item && item->valid) {
      layout_->LoadImage(&background_, frame);
      SetWindowPos(hwnd_, HWND_TOP, item->x, item->y, item->width, item->height, SWP_SHOWWINDOW);
    } else {
      LOG_Printf(LOG_CAT_UI, u"RerouteDialog.rsu: item %d is missing; the dialog has no frame", frame);
    }
    const ModeButtons buttons = ButtonsOf(mode);
    for (int i = 0; i < 3; ++i) {
      const int at = buttons.items[i];
      if (at < 0) continue;
      const ScreenItem* record = layout_->GetRecord(at);
      if (!record || !record->valid) {
        LOG_Printf(LOG_CAT_UI, u"RerouteDialog.rsu: item %d is missing; its button is left out", at);
        continue;
      }
      layout_->LoadImage(&buttons_[i], at);
      layout_->CreateControl(hwnd_, &buttons_[i], at);
    }
  }
  // The questions share the Delete key and the notices the ReRoute key. A missing key gives 0,
  // which closes the dialog almost at once.
  const char* key = IsNotice(mode) ? "ReRouteDialogDispTimeReRoute" : "ReRouteDialogDispTimeDelete";
  displayTime_ = static_cast<int>(SETTING_GetInt("Map", key, 0, nullptr));
  displaySlice_ = static_cast<int>(SETTING_GetInt("Map", "ReRouteDialogDispTimeBase", 0, nullptr));

  // The thread gets copies of all it needs; it never reads the dialog.
  auto waiter = std::make_shared<Waiter>();
  waiter->wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  waiter->dialog = hwnd_;
  waiter->displayTime = displayTime_;
  waiter->displaySlice = displaySlice_;
  waiter->state = context->m_pRerouteDialogState;
  waiter->running = context->m_pRerouteTimerRunning;
  // Set before the thread starts; set later, it could overwrite the 0 of a thread that had already
  // ended.
  if (waiter->running) *waiter->running = 1;
  // CreateThread passes one raw pointer, so a shared_ptr on the heap carries the reference over.
  // The thread deletes it, or the failure branch below does if no thread started.
  auto* handed = new (std::nothrow) std::shared_ptr<Waiter>(waiter);
  if (handed && waiter->wake) thread_ = CreateThread(nullptr, 0, DisplayThread, handed, 0, &threadId_);
  if (thread_) {
    waiter_ = waiter;
  } else {
    delete handed;
    if (waiter->running) *waiter->running = 0;
    LOG_Printf(LOG_CAT_UI, u"the reroute dialog's display thread could not start: it stays until answered");
  }
  return 1;
}

DWORD WINAPI CRerouteDialog::DisplayThread(LPVOID param) {
  std::shared_ptr<Waiter> w = *static_cast<std::shared_ptr<Waiter>*>(param);
  delete static_cast<std::shared_ptr<Waiter>*>(param);
  // A negative value becomes 0, since -1 cast to DWORD would be INFINITE.
  const auto ms = [](int v) { return static_cast<DWORD>(v < 0 ? 0 : v); };
  // Without a state word the question counts as answered, so the thread posts nothing.
  const auto answered = [&w] { return !w->state || w->state->load() != 1; };
  // A wake-up is the dialog going or a button that won: either way the thread has nothing to do.
  bool woken = WaitForSingleObject(w->wake, ms(w->displayTime % 100 + w->displaySlice)) == WAIT_OBJECT_0;
  for (int i = 0, count = w->displayTime / 100 - 1; !woken && i < count; ++i) {
    woken = WaitForSingleObject(w->wake, ms(w->displaySlice)) == WAIT_OBJECT_0;
    if (!woken && answered()) woken = true;
  }
  if (!woken && w->state) {
    int32_t expected = 1;
    // The exchange fails if a button has moved the word to 2, and then no time-out is posted.
    if (w->state->compare_exchange_strong(expected, 3)) PostMessageW(w->dialog, TimedOutMessage(), 0, 0);
  }
  if (w->running) *w->running = 0;
  return 0;
}

void CRerouteDialog::EndThread() {
  if (!thread_) return;
  if (waiter_ && waiter_->wake) SetEvent(waiter_->wake);
  // Waiting without limit on the user-interface thread cannot deadlock here, because the display
  // thread only posts to the dialog and never sends.
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
  waiter_.reset();
}

void CRerouteDialog::PostAnswer(int answer) {
  CAppContext& c = *context_;
  PostMessageW(c.m_hMainWnd, WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(context_),
               reinterpret_cast<LPARAM>(this));
  // The close request always goes out first; the answer follows only in map mode 3 and only if it
  // is not negative, so a notice just closes.
  if (answer >= 0 && c.m_nMapMode == 3)
    PostMessageW(c.m_hMainWnd, WFC_Messages().mapDataWork, 0, static_cast<LPARAM>(answer));
}

LRESULT CRerouteDialog::OnTimedOut(WPARAM, LPARAM) {
  if (!context_) return 0;
  CAppContext& c = *context_;
  c.m_hScreenWnd = hwnd_;
  c.m_bReuseScreen = 0;
  c.m_nNextScreenId = 1;
  PostAnswer(TimeOutAnswer(mode_));
  return 0;
}

LRESULT CRerouteDialog::OnCommand(WPARAM wParam, LPARAM) {
  if (!context_) return -1;
  const int id = LOWORD(wParam);
  int answer;
  if (id == REROUTE_ID_DELETE_VIA) answer = 0;
  else if (id == REROUTE_ID_CANCEL) answer = 1;
  else if (id == REROUTE_ID_REROUTE) answer = 2;
  else return -1;
  CAppContext& c = *context_;
  // OnTimedOut writes the same three values, so they can be set before it is known which side won.
  c.m_hScreenWnd = hwnd_;
  c.m_bReuseScreen = 0;
  c.m_nNextScreenId = 1;
  // A second press finds 2 instead of 1 and returns here without posting again. A null state
  // pointer ends here as well.
  int32_t expected = 1;
  if (!c.m_pRerouteDialogState || !c.m_pRerouteDialogState->compare_exchange_strong(expected, 2))
    return 0;  // the time-out has answered
  EndThread();
  PostAnswer(answer);
  return 0;
}

LRESULT CRerouteDialog::OnPaint(WPARAM, LPARAM) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  if (dc && layout_) {
    const bool notice = IsNotice(mode_);
    if (const ScreenItem* frame = layout_->GetRecord(notice ? 1 : 0); frame && frame->valid)
      background_.Blt(0, 0, frame->width, frame->height, hwnd_, dc, 0);
    if (const ScreenItem* area = layout_->GetRecord(notice ? 3 : 2); area && area->valid) {
      RECT r{area->x, area->y, area->x + area->width, area->y + area->height};
      LOGFONTW font{};
      // If the layout gives no font, the text is drawn in the one the device context already has.
      HFONT made = layout_->GetFont(notice ? 3 : 2, &font) ? CreateFontIndirectW(&font) : nullptr;
      HGDIOBJ old = made ? SelectObject(dc, made) : nullptr;
      SetBkMode(dc, TRANSPARENT);
      // Keeps the low 24 bits, the colour part of a COLORREF: 0xFF102030 becomes 0x102030.
      SetTextColor(dc, area->colour & 0xFFFFFF);
      DrawTextW(dc, Text(mode_), -1, &r, DT_CENTER | DT_WORDBREAK);
      if (made) {
        // The old font goes back first, because a font must not be deleted while it is selected
        // into a device context.
        SelectObject(dc, old);
        DeleteObject(made);
      }
    }
  }
  EndPaint(hwnd_, &ps);
  return 0;
}

LRESULT CRerouteDialog::OnDestroy(WPARAM, LPARAM) {
  // The thread never outlives its dialog.
  EndThread();
  layout_.reset();
  // Cleared only after the thread has ended; otherwise an old thread could take the 1 set for the
  // next dialog.
  if (context_ && context_->m_pRerouteDialogState) *context_->m_pRerouteDialogState = 0;
  return 0;
}

const WFC_MSGMAP* CRerouteDialog::GetMessageMap() const {
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_COMMAND, CRerouteDialog, OnCommand),
      WFC_ON_MESSAGE(WM_DESTROY, CRerouteDialog, OnDestroy),
      WFC_ON_MESSAGE(WM_PAINT, CRerouteDialog, OnPaint),
      WFC_ON_MESSAGE(TimedOutMessage(), CRerouteDialog, OnTimedOut),
      WFC_END_OF_MAP,
  };
  static const WFC_MSGMAP map{CWnd::ClassMessageMap(), entries};
  return &map;
}
