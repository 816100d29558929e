// The voice playback engine: turns guidance voice events into a chime and up to two numbered voice
// files of the voice folder, played one announcement at a time on a short-lived thread so that the
// caller never waits for a sound.
#pragma once

#include <memory>

#include "chorvel/chorvel_export.h"
#include "wincompat/wintypes.h"

// What GuideSound answers.
#define CHORVEL_STARTED 0
#define CHORVEL_NO_VOICE 0x1000  // the event has no voice (or there is no voice folder to play from)
#define CHORVEL_BUSY 0x1001      // an announcement still plays, or the event has no word here

// What one announcement thread needs; it owns this while it runs (see chorvel.cpp).
struct ChorvelAnnouncement;

class CHORVEL_API CChorvel {
 public:
  CChorvel();
  // Cuts a running announcement short and waits for its thread, so nothing it uses goes away
  // under it.
  ~CChorvel();
  // Copies the settings and the pending file names; the running announcement thread stays with the
  // engine that started it.
  CChorvel& operator=(const CChorvel& other);
  CChorvel(const CChorvel&) = delete;

  // Keeps a copy of the folder; null or empty leaves the engine without one.
  void SetVoiceFolder(LPCWSTR folder);

  // The chime and the voice files of both indexes (0..34, 0 is none) after the voice wait; an index
  // out of range plays nothing.
  void GuideDirect(LONG first, LONG second);
  // The chime and one fixed voice file, without the voice wait.
  void GuideStartSound();
  void GuideRouteOutSound();
  void GuideRouteReturnSound();
  void GuideRerouteSound();  // its thread one step above normal priority

  // The announcement of guidance voice event `event` (0..154) for a guide point `distance` metres
  // ahead in direction `direction` (0..63): CHORVEL_STARTED, CHORVEL_NO_VOICE or CHORVEL_BUSY.
  int GuideSound(LONG event, LONG distance, LONG direction);

  // The file index (0..34, 0 for nothing) of a voice code for this distance and direction, or -1
  // when the code has no word for them.
  static LONG GetVoiceIndex(LONG code, LONG distance, LONG direction);
  // The announcement thread; `announcement` is a heap std::shared_ptr<ChorvelAnnouncement> that the
  // thread takes over. Always 0.
  static DWORD WINAPI RingGuideVoice(LPVOID announcement);

 private:
  // Claims the process-wide busy flag and starts the thread; false when busy or it cannot start.
  bool Announce(LONG first, LONG second, bool wait, int priority);
  // Waits for the thread of the previous announcement (already past its last sound) and lets it go.
  void ReleaseThread(bool cutShort);
  // The chime and one fixed file, without the voice wait.
  void FixedSound(LONG file, int priority);

  LONG m_voiceWait;            // ms before a distance or direction announcement, never negative
  LPCWSTR m_firstFile;         // into the file name table; empty for none
  LPCWSTR m_secondFile;
  // The last announcement thread, kept until the next one starts or the engine goes, so that the
  // destructor can wait for it.
  HANDLE m_thread;
  DWORD m_threadId;
  std::shared_ptr<ChorvelAnnouncement> m_announcement;
};

// A voice file that is there but is no sound the host can play (cut short, a wrong header) is
// skipped as a missing one is, and told, once per file and run, to the function set here (null:
// nobody) with a text naming the file ("\My Flash Disk\VOICE\001.wav: ..."). It is called on the
// announcement's thread: it must not show a window or wait.
typedef void (*ChorvelDamageListener)(const WCHAR* text);
CHORVEL_API void fnChorvelSetDamageListener(ChorvelDamageListener listener);
// Tests: every file may be told again.
void Chorvel_ForgetDamageForTest();
