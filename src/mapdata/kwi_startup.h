// The data start-up job: brings the ALLDATA.KWI header, the management data with the level table,
// the route network index and file table and the three file tables into their memory blocks, once,
// in a fixed order, when the map-data service starts.
#pragma once

#include "platform/item_queue.h"
#include "wincompat/wintypes.h"

class KWI_Task {
 public:
  KWI_Task() = default;
  virtual ~KWI_Task() = default;
  KWI_Task(const KWI_Task&) = delete;
  KWI_Task& operator=(const KWI_Task&) = delete;
  virtual void Run() {}
  virtual bool IsReady() { return true; }

 protected:
  OwnedItemQueue values_;
};

class KWI_DataInit : public KWI_Task {
 public:
  static KWI_DataInit* Instance();
  static void Destroy();

  // The route network index, the network file table, FACIL.TBL, ROAD.TBL and HWYID.TBL.
  void Run() override { LoadNetworkAndTables(); }
  bool IsReady() override { return true; }
  // Header, management data and level table, then Run; true.
  virtual bool LoadAllData();
  void LoadNetworkAndTables();

 private:
  KWI_DataInit() = default;
  static KWI_DataInit* s_instance;
};

// A file of the map data set that is there but damaged (its header cannot be read, or a part its
// directory, the route network index or the network file table names lies beyond the file's end):
// found when the data starts, told once per file and run to the function set here (null: nobody),
// with a text naming the file and what is wrong. Called on the thread that starts the data: it must
// not show a window or wait. Route searches over such data fail; the drawing does not use it.
using KWI_DamageListener = void (*)(const WCHAR* text);
void KWI_SetDamageListener(KWI_DamageListener listener);
// Tests: every file may be told again.
void KWI_ForgetDamageForTest();

// Where HWYID.TBL is looked for: at this absolute device path, not under the map root.
inline constexpr const char16_t* KWI_HWYID_PATH = u"\\00\\MAP\\HWYID.TBL";
