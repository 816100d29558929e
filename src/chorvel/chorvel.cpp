#include "chorvel/chorvel.h"

#include <atomic>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "chorvel/detail/chorvel_ini.h"
#include "wincompat/mmsystem.h"
#include "wincompat/winbase.h"
#include "wincompat/winerror.h"

// One announcement as its thread plays it: the three full paths and the wait, copied when the call
// is made, so that nothing the caller changes afterwards reaches a playing thread.
struct ChorvelAnnouncement {
  static const int kPathChars = 128;
  DWORD waitMs = 0;
  WCHAR paths[3][kPathChars] = {};  // chime, first file, second file; empty for none
  HANDLE cutShort = nullptr;        // manual-reset event: the engine is going, stop at once

  ChorvelAnnouncement() { cutShort = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  ~ChorvelAnnouncement() {
    if (cutShort) CloseHandle(cutShort);
  }
  ChorvelAnnouncement(const ChorvelAnnouncement&) = delete;
  ChorvelAnnouncement& operator=(const ChorvelAnnouncement&) = delete;

  bool CutShort() const { return cutShort && WaitForSingleObject(cutShort, 0) == WAIT_OBJECT_0; }
};

namespace {

const DWORD kPlayFlags = SND_FILENAME | SND_NODEFAULT;
const LONG kEventCount = 155;
const LONG kDirectionCount = 64;

const WCHAR* const kFileNames[35] = {
    u"",        u"001.wav", u"002.wav", u"003.wav", u"004.wav", u"005.wav", u"006.wav", u"007.wav",
    u"008.wav", u"009.wav", u"010.wav", u"011.wav", u"012.wav", u"013.wav", u"014.wav", u"015.wav",
    u"016.wav", u"017.wav", u"018.wav", u"019.wav", u"020.wav", u"021.wav", u"022.wav", u"023.wav",
    u"024.wav", u"025.wav", u"026.wav", u"027.wav", u"028.wav", u"029.wav", u"030.wav", u"031.wav",
    u"032.wav", u"033.wav", u"034.wav"};
const WCHAR kChime[] = u"030.wav";

// Voice codes beyond the fixed files.
const LONG kDistance = 0x100;
const LONG kDistanceToo = 0x101;
const LONG kDirection = 0x200;
const LONG kDirectionFirst = 0x201;
const LONG kDirectionSecond = 0x202;

struct EventVoice {
  LONG first, second;
};

// Rows of the event table that have a voice; every other event has none.
struct EventRow {
  LONG events[8];
  int count;
  EventVoice voice;
};
constexpr EventRow kEventRows[] = {
    {{1, 5, 9, 13}, 4, {kDistance, kDirection}},
    {{2, 6, 10, 14}, 4, {kDistanceToo, kDirection}},
    {{3, 7, 11, 15}, 4, {kDistance, kDirectionFirst}},
    {{4, 8, 12, 16}, 4, {kDistance, kDirectionSecond}},
    {{19}, 1, {kDistance, 28}},
    {{21}, 1, {kDistance, 19}},
    {{25, 26, 29, 30, 33, 34, 37, 38}, 8, {1, kDirection}},
    {{27, 31, 35, 39}, 4, {1, kDirectionFirst}},
    {{28, 32, 36, 40}, 4, {1, kDirectionSecond}},
    {{43}, 1, {1, 28}},
    {{45}, 1, {1, 19}},
    {{49, 50, 53, 54, 57, 58, 61, 62}, 8, {3, kDirection}},
    {{51, 55, 59, 63}, 4, {3, kDirectionFirst}},
    {{52, 56, 60, 64}, 4, {3, kDirectionSecond}},
    {{67}, 1, {3, 28}},
    {{69}, 1, {3, 19}},
    {{72, 73, 76, 77, 80, 81, 84, 85}, 8, {2, kDirection}},
    {{74, 78, 82, 86}, 4, {2, kDirectionFirst}},
    {{75, 79, 83, 87}, 4, {2, kDirectionSecond}},
    {{90}, 1, {2, 28}},
    {{92}, 1, {2, 19}},
    {{97}, 1, {16, 0}},
    {{99}, 1, {20, 0}},
    {{118}, 1, {1, kDirection}},
    {{119}, 1, {2, kDirection}},
    {{137, 138, 139, 140, 141, 142}, 6, {2, kDirection}},
    {{143}, 1, {2, kDirectionFirst}},
    {{144}, 1, {2, kDirectionSecond}},
    {{147}, 1, {2, 28}},
    {{149}, 1, {2, 19}},
};

struct EventTable {
  EventVoice rows[kEventCount] = {};
  constexpr EventTable() {
    for (const EventRow& r : kEventRows) {
      for (int i = 0; i < r.count; ++i) rows[r.events[i]] = r.voice;
    }
  }
};
constexpr EventTable kEvents;

struct DirectionTable {
  LONG words[kDirectionCount] = {};
  constexpr DirectionTable() {
    const LONG pairs[][2] = {{0, 14},  {1, 10},  {2, 8},   {3, 12},  {4, 31},  {5, 33}, {16, 14},
                             {17, 11}, {18, 9},  {19, 13}, {20, 32}, {21, 34}, {23, 15}};
    for (const auto& p : pairs) words[p[0]] = p[1];
  }
};
constexpr DirectionTable kDirections;

// Process-wide: one announcement plays at a time, whichever engine started it.
std::atomic<bool> g_busy{false};
// The voice folder given to SetVoiceFolder; null until set.
WCHAR* g_voiceFolder = nullptr;
// Serialises starting a thread with the folder and with an engine's record of its last thread, so
// that calls from more than one thread cannot interleave the hand-off.
std::mutex g_startLock;

size_t WLen(LPCWSTR s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// "%s\%s" of the folder and a file into a path buffer; false when it does not fit, so that a
// shortened path can never name another file.
bool JoinPath(LPCWSTR folder, LPCWSTR file, WCHAR* out) {
  size_t fl = WLen(folder), nl = WLen(file);
  if (fl + 1 + nl + 1 > static_cast<size_t>(ChorvelAnnouncement::kPathChars)) return false;
  for (size_t i = 0; i < fl; ++i) out[i] = folder[i];
  out[fl] = u'\\';
  for (size_t i = 0; i < nl; ++i) out[fl + 1 + i] = file[i];
  out[fl + 1 + nl] = 0;
  return true;
}

// Calls a no-argument export of a library of the program's own folder, named by its full path so
// that no other folder can serve it. 1 when the export was called, 0 otherwise (no library, no
// export); both are normal.
int CallLibraryExport(LPCWSTR library, LPCWSTR exportName) {
  WCHAR path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 0;
  size_t slash = 0;
  bool haveSlash = false;
  for (size_t i = 0; i < n; ++i) {
    if (path[i] == u'\\') slash = i, haveSlash = true;
  }
  if (!haveSlash) return 0;
  size_t ll = WLen(library);
  if (slash + 1 + ll + 1 > MAX_PATH) return 0;
  for (size_t i = 0; i < ll; ++i) path[slash + 1 + i] = library[i];
  path[slash + 1 + ll] = 0;
  HMODULE module = LoadLibraryW(path);
  if (!module) return 0;
  int called = 0;
  if (FARPROC proc = GetProcAddressW(module, exportName)) {
    proc();
    called = 1;
  }
  FreeLibrary(module);
  return called;
}

const WCHAR kTelvix[] = u"Telvix.dll";

std::atomic<ChorvelDamageListener> g_damageListener{nullptr};
std::mutex g_damageMutex;
std::set<std::u16string>& DamagedFiles() {
  static std::set<std::u16string> files;
  return files;
}

// A file the host found there but could not take as a sound.
void TellDamagedVoice(const WCHAR* path) {
  try {
    {
      std::lock_guard<std::mutex> l(g_damageMutex);
      if (!DamagedFiles().insert(path).second) return;
    }
    if (ChorvelDamageListener listener = g_damageListener)
      listener((std::u16string(path) + u": the file is no sound that can be played (a cut or damaged WAVE file)").c_str());
  } catch (const std::bad_alloc&) {
    // Untold: the file stays silent all the same.
  }
}
}  // namespace

void fnChorvelSetDamageListener(ChorvelDamageListener listener) { g_damageListener = listener; }

void Chorvel_ForgetDamageForTest() {
  std::lock_guard<std::mutex> l(g_damageMutex);
  DamagedFiles().clear();
}

// No exception leaves an exported call: an allocation failure answers what the call answers when it
// cannot play (nothing starts, GuideSound gives CHORVEL_BUSY), and the engine stays usable.

CChorvel::CChorvel()
    : m_voiceWait(0), m_firstFile(kFileNames[0]), m_secondFile(kFileNames[0]), m_thread(nullptr),
      m_threadId(0) {
  try {
    m_voiceWait = CChorvelIni::GetIniInt("Setting", "VoiceWait", 0, nullptr);
  } catch (const std::bad_alloc&) {
    m_voiceWait = 0;  // as without a settings file
  }
  if (m_voiceWait < 0) m_voiceWait = 0;  // a missing file answers the default as it stands
}

CChorvel::~CChorvel() {
  std::lock_guard<std::mutex> lock(g_startLock);
  ReleaseThread(true);
  m_threadId = 0;
  delete[] g_voiceFolder;
  g_voiceFolder = nullptr;
}

CChorvel& CChorvel::operator=(const CChorvel& other) {
  if (this != &other) {
    m_voiceWait = other.m_voiceWait;
    m_firstFile = other.m_firstFile;
    m_secondFile = other.m_secondFile;
  }
  return *this;
}

void CChorvel::SetVoiceFolder(LPCWSTR folder) {
  std::lock_guard<std::mutex> lock(g_startLock);
  delete[] g_voiceFolder;
  g_voiceFolder = nullptr;
  if (!folder || !folder[0]) return;
  size_t n = WLen(folder);
  // Without memory for the copy the engine has no folder, as after an empty one.
  g_voiceFolder = new (std::nothrow) WCHAR[n + 1]();
  if (!g_voiceFolder) return;
  for (size_t i = 0; i < n; ++i) g_voiceFolder[i] = folder[i];
}

void CChorvel::ReleaseThread(bool cutShort) {
  if (!m_thread) {
    m_announcement.reset();
    return;
  }
  if (cutShort && m_announcement && m_announcement->cutShort) SetEvent(m_announcement->cutShort);
  // A stop between the thread's check and its next sound would be lost; stopping again until the
  // thread is gone ends every wait it can be in. A wait the host cannot make for want of memory is
  // tried again: the thread is gone only when the wait says so.
  for (;;) {
    DWORD waited = static_cast<DWORD>(WAIT_TIMEOUT);
    try {
      waited = WaitForSingleObject(m_thread, 10);
      if (waited == static_cast<DWORD>(WAIT_TIMEOUT) && cutShort) PlaySoundW(nullptr, nullptr, kPlayFlags);
    } catch (const std::bad_alloc&) {
      Sleep(10);
    }
    if (waited != static_cast<DWORD>(WAIT_TIMEOUT)) break;
  }
  CloseHandle(m_thread);
  m_thread = nullptr;
  m_announcement.reset();
}

bool CChorvel::Announce(LONG first, LONG second, bool wait, int priority) {
  std::lock_guard<std::mutex> lock(g_startLock);
  // The busy test and the claim are one step: of two quick calls exactly one gets the thread, and
  // the other changes nothing of the first one's announcement.
  bool idle = false;
  if (!g_busy.compare_exchange_strong(idle, true)) return false;
  // The busy flag is claimed: every way out that starts no thread gives it back, also when memory
  // runs out on the way (here or in the host layer).
  std::shared_ptr<ChorvelAnnouncement>* handOver = nullptr;
  bool started = false;
  try {
    // Our previous thread, if any, has cleared the flag and is on its way out.
    ReleaseThread(false);
    m_firstFile = kFileNames[first];
    m_secondFile = kFileNames[second];

    auto a = std::make_shared<ChorvelAnnouncement>();
    a->waitMs = wait ? static_cast<DWORD>(m_voiceWait) : 0;
    LPCWSTR files[3] = {kChime, m_firstFile, m_secondFile};
    bool fits = a->cutShort != nullptr && g_voiceFolder != nullptr;
    for (int i = 0; i < 3 && fits; ++i) {
      if (files[i][0]) fits = JoinPath(g_voiceFolder, files[i], a->paths[i]);
    }
    if (!fits) {
      g_busy.store(false);
      return false;
    }
    handOver = new std::shared_ptr<ChorvelAnnouncement>(a);
    DWORD id = 0;
    // The host starts no thread when it cannot make one, whether it answers null or throws.
    HANDLE h = CreateThread(nullptr, 0, RingGuideVoice, handOver, 0, &id);
    if (!h) {
      delete handOver;
      g_busy.store(false);
      return false;
    }
    started = true;  // the thread owns the hand-over and gives the flag back
    m_thread = h;
    m_threadId = id;
    m_announcement = a;
    SetThreadPriority(h, priority);
    return true;
  } catch (const std::bad_alloc&) {
    if (started) return true;
    delete handOver;
    g_busy.store(false);
    return false;
  }
}

// Whether an announcement can be made at all: without a usable folder there is nothing to play.
// Under the start lock: another thread may be replacing (and freeing) the folder meanwhile.
static bool HaveVoiceFolder() {
  std::lock_guard<std::mutex> lock(g_startLock);
  return g_voiceFolder && WLen(g_voiceFolder) + 1 + 7 + 1 <= static_cast<size_t>(ChorvelAnnouncement::kPathChars);
}

void CChorvel::GuideDirect(LONG first, LONG second) {
  if (g_busy.load()) return;
  if (first < 0 || first > 34 || second < 0 || second > 34 || !HaveVoiceFolder()) return;
  Announce(first, second, true, THREAD_PRIORITY_NORMAL);
}

void CChorvel::FixedSound(LONG file, int priority) {
  if (g_busy.load() || !HaveVoiceFolder()) return;
  Announce(file, 0, false, priority);
}

void CChorvel::GuideStartSound() { FixedSound(18, THREAD_PRIORITY_NORMAL); }
void CChorvel::GuideRouteOutSound() { FixedSound(21, THREAD_PRIORITY_NORMAL); }
void CChorvel::GuideRouteReturnSound() { FixedSound(22, THREAD_PRIORITY_NORMAL); }
// A new route matters more than the map's other work: one step above normal.
void CChorvel::GuideRerouteSound() { FixedSound(23, THREAD_PRIORITY_ABOVE_NORMAL); }

int CChorvel::GuideSound(LONG event, LONG distance, LONG direction) {
  if (g_busy.load()) return CHORVEL_BUSY;
  if (event < 0 || event >= kEventCount) return CHORVEL_NO_VOICE;
  const EventVoice& row = kEvents.rows[event];
  if (row.first == 0) return CHORVEL_NO_VOICE;
  LONG first = GetVoiceIndex(row.first, distance, direction);
  LONG second = GetVoiceIndex(row.second, distance, direction);
  if (first < 0 || second < 0) return CHORVEL_BUSY;
  if (!HaveVoiceFolder()) return CHORVEL_NO_VOICE;
  return Announce(first, second, true, THREAD_PRIORITY_NORMAL) ? CHORVEL_STARTED : CHORVEL_BUSY;
}

LONG CChorvel::GetVoiceIndex(LONG code, LONG distance, LONG direction) {
  if (code >= 0 && code <= 34) return code;
  switch (code) {
    case kDistance:
    case kDistanceToo:
      if (distance >= 300 && distance < 400) return 4;
      if (distance >= 700 && distance < 800) return 5;
      if (distance >= 1000 && distance < 1100) return 6;
      if (distance >= 2000 && distance < 2100) return 7;
      return -1;
    case kDirection:
      if (direction < 0 || direction >= kDirectionCount || kDirections.words[direction] == 0) return -1;
      return kDirections.words[direction];
    case kDirectionFirst:
      return direction == 4 || direction == 20 ? kDirections.words[direction] : -1;
    case kDirectionSecond:
      return direction == 5 || direction == 21 ? kDirections.words[direction] : -1;
    default:
      return 0;
  }
}

DWORD WINAPI CChorvel::RingGuideVoice(LPVOID announcement) {
  auto* handOver = static_cast<std::shared_ptr<ChorvelAnnouncement>*>(announcement);
  std::shared_ptr<ChorvelAnnouncement> a = std::move(*handOver);
  delete handOver;
  // The busy flag was claimed for this thread by the call that started it.
  if (a->waitMs) WaitForSingleObject(a->cutShort, a->waitMs);
  // An engine that goes during the wait ends the announcement before it began: no notices either.
  if (!a->CutShort()) {
    CallLibraryExport(kTelvix, u"SendStartGuidance");
    PlaySoundW(nullptr, nullptr, kPlayFlags);
    for (const WCHAR* path : a->paths) {
      if (a->CutShort()) break;
      // A missing file is simply silent: the host refuses it and the next one plays. A file that is
      // there but not a sound is silent too, and told.
      if (!path[0]) continue;
      SetLastError(ERROR_SUCCESS);
      if (!PlaySoundW(path, nullptr, kPlayFlags) &&
          (GetLastError() == ERROR_INVALID_PARAMETER || GetLastError() == ERROR_CANTREAD))
        TellDamagedVoice(path);
    }
    CallLibraryExport(kTelvix, u"SendStopGuidance");
  }
  a.reset();
  g_busy.store(false);
  return 0;
}
