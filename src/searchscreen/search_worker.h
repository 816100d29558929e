// The search worker of a search screen: the query runs on a short-lived thread so that the user
// interface keeps painting (the searching animation plays) while the search data files are read.
// The thread writes only into its screen's result list and posts WM_COMMAND SCR_SEARCH_DONE to the
// screen's window as its last action; the screen reads the results only once that command arrived.
//
// A screen closed from outside while its worker runs waits in WM_DESTROY for the worker to end
// before anything the worker writes is freed; the worker's late command then finds no window (or a
// screen with no search running) and is dropped.
#pragma once

#include "wincompat/winbase.h"
#include "wincompat/wintypes.h"
#include "wincompat/winuser.h"

constexpr int SCR_FOLDER_SIZE = 260;

class SCR_Worker {
 public:
  SCR_Worker() = default;
  ~SCR_Worker() { Join(); }
  SCR_Worker(const SCR_Worker&) = delete;
  SCR_Worker& operator=(const SCR_Worker&) = delete;

  // Tells the TV companion a search starts (unless notify is false: the quick first levels of a
  // walk) and starts body(argument) on a new thread. false when the thread cannot be made: the
  // search has then already ended (the companion was told).
  bool Start(LPTHREAD_START_ROUTINE body, void* argument, bool notify = true);
  // The done command arrived: false when no search runs (a late or stray command, to drop);
  // otherwise the handle is closed and the companion told the search has ended.
  bool Finish();
  // Waits for a running worker and closes its handle (a screen's WM_DESTROY).
  void Join();
  bool Running() const { return handle_ != nullptr; }
  HANDLE Handle() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
  bool notified_ = false;
};

// The data-folder copies of one screen unit: read from the settings the first time a worker of
// the unit finds a copy empty, and reused for the rest of the run.
struct SCR_UnitFolders {
  SCR_UnitFolders();
  // Fills the empty copies ("Search" "PoiFolder", "AddressFolder", "LandNameFolder").
  void Fill();
  WCHAR poi[SCR_FOLDER_SIZE] = {};
  WCHAR address[SCR_FOLDER_SIZE] = {};
  WCHAR landName[SCR_FOLDER_SIZE] = {};
  SCR_UnitFolders* next = nullptr;
};

class CAnimateCtrl;
class CScreenData;
class CWnd;

// The searching animation of a screen from its layout item (rectangle, control id, first and last
// frame image), hidden, with the frame delay of the settings; the last frame's offset from the first
// into frameSpan. false (traced) when it cannot be made.
bool SCR_CreateAnimation(CScreenData* data, int item, HWND parent, CAnimateCtrl* animation, int* frameSpan);

// WM_ACTIVATE of a screen on its searching page: the screen is redrawn and its animation shown
// again; true when handled.
bool SCR_ActivateSearching(CWnd& screen, CAnimateCtrl& animation, int searching, WPARAM wParam);
// WM_SIZE: minimised while searching, the animation is hidden; true when handled.
bool SCR_SizeSearching(CAnimateCtrl& animation, int searching, WPARAM wParam);

// Tests: empties the folder copies of every unit, as at the start of a run.
void SCR_ResetFolderCopiesForTest();
// Tests: the next worker thread cannot be created.
void SCR_FailNextThreadForTest();
