/*
 * Runs a screen's query on one thread at a time and reports its start and end to Telvix.dll. Start
 * launches the thread, Finish closes it off when the done command arrives, and Join blocks until
 * the thread has ended. Beside that it keeps a linked list of data-folder copies, filled from the
 * settings on demand, and holds the helpers that create, show and hide the searching animation.
 */
#include "searchscreen/search_worker.h"

#include <atomic>

#include "app/screen_data.h"
#include "platform/module_call.h"
#include "platform/settings.h"
#include "wfc/animate_ctrl.h"
#include "wfc/wnd.h"

namespace {

// The null is a constant initialiser, in place before any constructor runs, so units in different
// source files can link themselves in whatever their order. Nothing unlinks a unit, so each must
// live as long as the list is walked.
SCR_UnitFolders* g_units = nullptr;  // every unit's copies, linked at static initialisation
std::atomic<bool> g_failNextThread{false};

void FillOne(WCHAR* copy, const char* key, const char* defaultText) {
  // The first character alone decides: a filled copy is kept, while a copy the settings left empty
  // is asked for again next time.
  if (copy[0]) return;
  SETTING_GetString("Search", key, defaultText, copy, SCR_FOLDER_SIZE, nullptr);
}

}  // namespace

bool SCR_Worker::Start(LPTHREAD_START_ROUTINE body, void* argument, bool notify) {
  // An earlier worker must be over first, or its handle would be overwritten and two threads could
  // write the same result list. This blocks the caller until then.
  Join();
  notified_ = notify;
  if (notify) MODULE_CallExport(u"Telvix.dll", u"SendStartSearching");
  // The exchange clears the test flag as it reads it, so just one creation fails.
  HANDLE thread = g_failNextThread.exchange(false) ? nullptr : CreateThread(nullptr, 0, body, argument, 0, nullptr);
  if (!thread) {
    if (notify) MODULE_CallExport(u"Telvix.dll", u"SendStopSearching");
    return false;
  }
  handle_ = thread;
  return true;
}

bool SCR_Worker::Finish() {
  // A null handle means the search was already finished or joined, which is how a late command is
  // recognised.
  if (!handle_) return false;
  // The command is the worker's last action: what is left of it touches nothing of the screen.
  CloseHandle(handle_);
  handle_ = nullptr;
  if (notified_) MODULE_CallExport(u"Telvix.dll", u"SendStopSearching");
  return true;
}

void SCR_Worker::Join() {
  if (!handle_) return;
  // There is no timeout, so a worker must never wait for the thread that calls this, or both would
  // hang.
  WaitForSingleObject(handle_, INFINITE);
  CloseHandle(handle_);
  handle_ = nullptr;
}

SCR_UnitFolders::SCR_UnitFolders() {
  next = g_units;
  g_units = this;
}

void SCR_UnitFolders::Fill() {
  FillOne(poi, "PoiFolder", "\\My Flash Disk\\SEARCH");
  FillOne(address, "AddressFolder", "\\My Flash Disk\\SEARCH");
  FillOne(landName, "LandNameFolder", "\\My Flash Disk\\LANDNAME");
}

void SCR_ResetFolderCopiesForTest() {
  for (SCR_UnitFolders* unit = g_units; unit; unit = unit->next) {
    unit->poi[0] = 0;
    unit->address[0] = 0;
    unit->landName[0] = 0;
  }
}

void SCR_FailNextThreadForTest() { g_failNextThread = true; }

bool SCR_CreateAnimation(CScreenData* data, int item, HWND parent, CAnimateCtrl* animation, int* frameSpan) {
  const ScreenItem* anim = data ? data->GetRecord(item) : nullptr;
  if (!anim || !anim->valid ||
      !animation->Create(u"", WS_CHILD, anim->x, anim->y, anim->width, anim->height, parent, anim->id)) {
    WFC_TRACE("CAnimateCtrl::Create ID[ IDC_S_DIALOG_ANIM ] Error.");
    return false;
  }
  // The two images are the first and last frame. The caller's frameSpan is written only after this
  // check; images 5 and 12 give 7.
  if (!animation->AddFrames(anim->images[0], anim->images[1]) || animation->GetFrameCount() == 0) {
    WFC_TRACE("Animate Bitmap ID[ IDB_S_DIALOG01 - IDB_S_DIALOG08 ] Error.");
    return false;
  }
  *frameSpan = anim->images[1] - anim->images[0];
  animation->SetDelay(SETTING_GetInt("Setting", "AnimDelayTime", 100, nullptr));
  return true;
}

bool SCR_ActivateSearching(CWnd& screen, CAnimateCtrl& animation, int searching, WPARAM wParam) {
  // The high word of wParam carries the minimised state, so only the low word is compared.
  // Activation by a mouse click has another value and is not handled here.
  if (!searching || LOWORD(wParam) != WA_ACTIVE) return false;
  screen.Redraw();
  if (animation.GetSafeHwnd()) ShowWindow(animation.GetSafeHwnd(), SW_SHOW);
  return true;
}

bool SCR_SizeSearching(CAnimateCtrl& animation, int searching, WPARAM wParam) {
  if (!searching || wParam != SIZE_MINIMIZED) return false;
  if (animation.GetSafeHwnd()) ShowWindow(animation.GetSafeHwnd(), SW_HIDE);
  return true;
}
