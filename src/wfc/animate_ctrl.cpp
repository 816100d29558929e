/*
 * Plays a range of loaded images in a window from a separate thread. AddFrames fills the frame
 * list, Play sets the range and count and starts the thread, and ShowFrames copies each frame to
 * the window and sleeps between them. The threads share plain fields without a lock, so these are
 * set before the start; only the atomic flags carry the stop request and the end across.
 */
#include "wfc/animate_ctrl.h"

#include <new>

#include "wfc/detail/window_support.h"
#include "wfc/res_image.h"
#include "wincompat/winbase.h"

CAnimateCtrl::~CAnimateCtrl() {
  // ShowFrames reads the frames and draws into the window, so the thread must be gone before
  // either is released.
  Stop();
  for (int32_t i = 0; i < frames_.GetSize(); ++i) delete static_cast<CResImage*>(frames_.GetAt(i));
  frames_.RemoveAll();
  Destroy();
}

int CAnimateCtrl::Create(LPCWSTR caption, DWORD style, int x, int y, int width, int height, HWND parent, int id) {
  return CWnd::Create(0, nullptr, caption, style, x, y, width, height, parent,
                      WFC_IdAsMenu(id), nullptr, nullptr);
}

int CAnimateCtrl::AddFrames(int firstImageId, int lastImageId) {
  for (int id = firstImageId; id <= lastImageId; ++id) {
    CResImage* frame = new (std::nothrow) CResImage;
    if (!frame) return 0;
    // A frame that was not stored has no owner in the array, so it is deleted here.
    if (!frame->Load(id) || !frames_.SetAtGrow(frames_.GetSize(), frame)) {
      delete frame;
      return 0;
    }
  }
  return 1;
}

void CAnimateCtrl::JoinThread() {
  if (!thread_) return;
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
}

int CAnimateCtrl::Play(int first, int last, int count) {
  // A thread that ended by itself after its last pass leaves the control ready to play again.
  if (thread_ && finished_.load()) JoinThread();
  if (thread_ || first < 0 || first > last || last > frames_.GetSize() - 1) return 0;
  first_ = first;
  last_ = last;
  remaining_ = count;
  stopRequested_ = false;
  // Cleared before the thread starts: cleared afterwards, it could wipe out the end mark of a very
  // short run and leave IsPlaying true.
  finished_ = false;
  thread_ = CreateThread(nullptr, 0, &CAnimateCtrl::FrameThread, this, 0, nullptr);
  return thread_ ? 1 : 0;
}

int CAnimateCtrl::Stop() {
  if (thread_) {
    stopRequested_ = true;
    JoinThread();
  }
  return 1;
}

DWORD WINAPI CAnimateCtrl::FrameThread(LPVOID self) {
  static_cast<CAnimateCtrl*>(self)->ShowFrames();
  return 0;
}

void CAnimateCtrl::ShowFrames() {
  const LONG width = rect_.right - rect_.left, height = rect_.bottom - rect_.top;
  CDC* dc = CDC::FromHandle(GetDC(hwnd_));
  HDC memory = CreateCompatibleDC(dc->m_hDC);
  if (!memory) {
    WFC_TRACE("CreateCompatibleDC Error.\n");
  } else {
    bool stopped = false;
    while (remaining_ != 0 && !stopped) {
      for (int i = first_; i <= last_; ++i) {
        const CResImage* frame = static_cast<const CResImage*>(frames_.GetAt(i));
        HGDIOBJ old = SelectObject(memory, frame->GetBitmap());
        BitBlt(dc->m_hDC, 0, 0, width, height, memory, sourceX_, sourceY_, SRCCOPY);
        SelectObject(memory, old);
        busy_ = 1;
        Sleep(static_cast<DWORD>(delay_));
        busy_ = 0;
        if (stopRequested_.load()) {
          stopped = true;
          break;
        }
        // Counted per frame, checked between passes: a pass once begun runs to its last frame.
        if (remaining_ != -1 && remaining_ != 0) --remaining_;
      }
    }
  }
  ReleaseDC(dc);
  if (memory) DeleteDC(memory);
  finished_ = true;
}
