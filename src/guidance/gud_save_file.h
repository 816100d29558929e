// The guidance save areas: the 200-byte guide-info area that lets guidance resume where it was, and
// the 12-byte speed area with the learnt average speed and the two guidance options. Each has a
// descriptor naming it by file name, version and owner, with Save gathering the modules' state and
// Restore applying it. The speed area also lives on in a file of the device root, so that a learnt
// speed and the options outlive a restart; the guide-info area stays in memory, since the route id
// it is matched by starts again with the program.
#pragma once

#include <cstdint>
#include <string>

#include "guidance/gud_payload.h"
#include "guidance/gud_records.h"

class GUD_RouteTask;
class GUD_GM_ArriveTime;
class GUD_GM_DropControl;
class GUD_GM_RerouteControl;
class GUD_GP_SearchGuidePoint;
class GUD_RouteAreaView;
class GUD_TourTime;
class GUD_VF_Main;

constexpr uint32_t GUD_ERR_RESTORE = GUD_ERR_NO_SAVE_DESCRIPTOR;  // 0xF00B1100
constexpr uint32_t GUD_ERR_SAVE = GUD_ERR_NO_PAYLOAD;             // 0xF00B1101
constexpr uint32_t GUD_GUIDE_INFO_AREA_BYTES = 200;
constexpr uint32_t GUD_SPEED_AREA_BYTES = 12;
constexpr uint32_t GUD_SPEED_FILE_HEADER = 16;  // owner 4, version 4, body size u32, checksum u32

// Offsets in the guide-info area.
enum GUD_GuideInfoOffset : uint32_t {
  GUD_GI_RING_RECORD = 0,
  GUD_GI_LINK_START = 116,
  GUD_GI_PASSED = 120,
  GUD_GI_SAVE_REQUEST = 122,
  GUD_GI_ROUTE_ID = 124,
  GUD_GI_LAST_ADVICE = 128,
  GUD_GI_DRIVEN = 136,
  GUD_GI_LINK_BLOCK = 140,
  GUD_GI_ROUTE_DISTANCE = 148,
  GUD_GI_REFERENCE = 152,
  GUD_GI_NEXT_DISTANCE = 160,
  GUD_GI_REFERENCE_FLAG = 164,
  GUD_GI_ROUTE_PARAMS = 168,
  GUD_GI_TOUR_STATE = 180,
};

// The two process-wide areas (zeroed at program start and by the engine reset).
uint8_t* GUD_GuideInfoArea();
uint8_t* GUD_SpeedArea();
void GUD_ClearSaveAreas();

// The route adviser's last advice as the save sees it; null until the adviser exists (then the
// advice bytes are saved as zeros and not restored).
class GUD_AdviceStoreIf {
 public:
  virtual ~GUD_AdviceStoreIf() = default;
  virtual bool GetLastAdvice(uint8_t out[8]) = 0;
  // The current last advice becomes the previous one.
  virtual void PushAdvice(const uint8_t in[8]) = 0;
};

class GUD_GuideInfoFile : public GUD_SaveFile {
 public:
  GUD_GuideInfoFile();
  void SetRouteId(uint32_t routeId) override { routeId_ = routeId; }
  void SetMinimumValue(int16_t minimum) override { minimum_ = minimum; }
  void SetTask(GUD_RouteTask* task) { task_ = task; }
  uint32_t Restore() override;
  uint32_t Save() override;

 private:
  struct Modules {
    GUD_AdviceStoreIf* adviser = nullptr;
    GUD_GM_DropControl* drop = nullptr;
    GUD_GM_RerouteControl* reroute = nullptr;
    GUD_GM_ArriveTime* arrive = nullptr;
    GUD_RouteAreaView* areaView = nullptr;
    GUD_GP_SearchGuidePoint* search = nullptr;
    GUD_TourTime* tourTime = nullptr;
    GUD_VF_Main* forecast = nullptr;
  };
  bool Resolve(Modules* m) const;

  uint32_t routeId_ = 0;
  int16_t minimum_ = 0;
  GUD_RouteTask* task_ = nullptr;
};

class GUD_SpeedFile : public GUD_SaveFile {
 public:
  GUD_SpeedFile();
  uint32_t Restore() override;
  uint32_t Save() override;
  // Reads the file back into the speed area; a missing, short or damaged file leaves it zeroed, so
  // that the learner starts again from the set speeds. A damaged one (one that is there but is not
  // a whole file of this owner and version) is kept as "\GDMAVESP.DAT.bad" before the next save
  // writes over it, and told once as damage; a missing one is the first start and is not told.
  // False when nothing was taken.
  bool Load();
  // The device path of the file.
  std::u16string Path() const;
};
