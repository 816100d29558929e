// The animation control: a child window that shows a run of images of the resource file one after
// another on a frame thread of its own, so that the animation keeps going while the user-interface
// thread is busy (a route search, a long load). The frame thread only draws (through its own window
// DC); it never dispatches messages.
#pragma once

#include <atomic>

#include "wfc/pointer_array.h"
#include "wfc/wnd.h"

class CResImage;

class CAnimateCtrl : public CWnd {
 public:
  CAnimateCtrl() = default;
  // Stops the frame thread first, then frees the frames and destroys the window.
  ~CAnimateCtrl() override;

  int Create(LPCWSTR caption, DWORD style, int x, int y, int width, int height, HWND parent, int id);
  // Appends the images firstImageId..lastImageId as frames; 0 at the first that does not load (the
  // frames added before stay), 1 otherwise (also when first > last).
  int AddFrames(int firstImageId, int lastImageId);
  // Shows frames first..last, count frames in all (-1: until Stop); a pass once begun is completed.
  // 1 when the frame thread started; 0 for a range outside the frames or while a thread runs.
  int Play(int first, int last, int count);
  // Asks the frame thread to end and waits until it has finished the frame it shows; 1.
  int Stop();

  void SetDelay(int milliseconds) { delay_ = milliseconds; }
  // The point of each frame shown at the window's top-left corner (frames larger than the window
  // keep a margin); set while no frame thread runs, as Play reads it on its thread.
  void SetSourceOffset(int x, int y) {
    sourceX_ = x;
    sourceY_ = y;
  }
  int GetDelay() const { return delay_; }
  int GetFrameCount() const { return frames_.GetSize(); }
  // Whether a frame thread is showing frames (false again after a natural end).
  bool IsPlaying() const { return thread_ != nullptr && !finished_.load(); }

 private:
  static DWORD WINAPI FrameThread(LPVOID self);
  void ShowFrames();
  // Closes the handle of a thread that has ended.
  void JoinThread();

  HANDLE thread_ = nullptr;  // touched by the user-interface thread only
  CPointerArray frames_;     // of owned CResImage
  int delay_ = 100;
  int first_ = 0;
  int last_ = 0;
  int remaining_ = 0;  // frame thread's own while it runs
  std::atomic<int> busy_{0};
  int sourceX_ = 0;
  int sourceY_ = 0;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> finished_{false};
};
