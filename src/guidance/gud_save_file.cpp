#include "guidance/gud_save_file.h"

#include <cstring>
#include <string>

#include "guidance/gud_arrive_time.h"
#include "guidance/gud_engine_state.h"
#include "guidance/gud_forecast.h"
#include "guidance/gud_gp_search.h"
#include "guidance/gud_judge_if.h"
#include "guidance/gud_locator.h"
#include "guidance/gud_publish.h"
#include "guidance/gud_reroute.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_tour_time.h"
#include "guidance/gud_work_memory.h"
#include "guidedata/gdm_average_speed.h"
#include "guidedata/gdm_interface.h"
#include "platform/file_access.h"
#include "platform/log.h"
#include "routeplan/path_bytes.h"
#include "routeplan/pdm_route_reader.h"

namespace {
const WCHAR kSource[] = u"GUD_DM_GuideInfoControl";
constexpr uint32_t kRingMask = 0x1FF;
constexpr uint32_t kPartialLinkSections = 7;
constexpr char kSpeedVersion[] = "1.01";
constexpr char kSpeedOwner[] = "GDM";



// CRC-32 (reflected, polynomial 0xEDB88320) of the file body.
uint32_t BodyChecksum(const uint8_t* data, uint32_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::u16string Widen(const char* text) {
  std::u16string out;
  for (const char* p = text; *p != '\0'; ++p) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
  return out;
}

void Fail(uint32_t code) { LOG_ReportError(kSource, __LINE__, code, AL_NO_OPTION); }

// Why the speed file's bytes are not a sound file of this version: "" when they are.
std::u16string SpeedFileFault(bool read, const std::string& bytes) {
  auto number = [](size_t n) { return Widen(std::to_string(n).c_str()); };
  constexpr uint32_t kFileBytes = GUD_SPEED_FILE_HEADER + GUD_SPEED_AREA_BYTES;
  if (!read) return u"the file cannot be read";
  if (bytes.size() != kFileBytes)
    return u"the file has " + number(bytes.size()) + u" bytes, not " + number(kFileBytes);
  const uint8_t* in = reinterpret_cast<const uint8_t*>(bytes.data());
  if (std::memcmp(in, kSpeedOwner, sizeof kSpeedOwner) != 0) return u"its owner is not " + Widen(kSpeedOwner);
  if (std::memcmp(in + 4, kSpeedVersion, sizeof kSpeedVersion - 1) != 0)
    return u"its version is not " + Widen(kSpeedVersion);
  if (PATH_Le32(in + 8) != GUD_SPEED_AREA_BYTES)
    return u"its body size is not " + number(GUD_SPEED_AREA_BYTES);
  if (PATH_Le32(in + 12) != BodyChecksum(in + GUD_SPEED_FILE_HEADER, GUD_SPEED_AREA_BYTES))
    return u"its checksum does not match its body";
  return std::u16string();
}
}  // namespace

static_assert(sizeof(GUD_EngineState::guideInfoArea) == GUD_GUIDE_INFO_AREA_BYTES);
static_assert(sizeof(GUD_EngineState::speedArea) == GUD_SPEED_AREA_BYTES);

uint8_t* GUD_GuideInfoArea() { return GUD_State().guideInfoArea; }
uint8_t* GUD_SpeedArea() { return GUD_State().speedArea; }
void GUD_ClearSaveAreas() {
  std::memset(GUD_GuideInfoArea(), 0, GUD_GUIDE_INFO_AREA_BYTES);
  std::memset(GUD_SpeedArea(), 0, GUD_SPEED_AREA_BYTES);
}

// --- Guide-info area ---

GUD_GuideInfoFile::GUD_GuideInfoFile() {
  SetName("\\GUIDEINF.DAT");
  SetVersion("5.02");
  SetOwner("GUD");
}

bool GUD_GuideInfoFile::Resolve(Modules* m) const {
  if (task_ == nullptr) return false;
  // The route adviser is not part of every build; without it the advice bytes stay zero.
  m->adviser = task_->GetAdviceStore();
  m->drop = task_->GetDropControl();
  if (m->drop == nullptr) return false;
  m->reroute = task_->GetRerouteControl();
  if (m->reroute == nullptr) return false;
  m->arrive = task_->GetArriveTime();
  if (m->arrive == nullptr) return false;
  m->areaView = task_->GetRouteAreaView();
  if (m->areaView == nullptr) return false;
  m->search = task_->GetGuidePointSearch();
  if (m->search == nullptr) return false;
  m->tourTime = task_->GetOwnTourTime();
  if (m->tourTime == nullptr) return false;
  m->forecast = task_->GetForecast();
  return true;
}

uint32_t GUD_GuideInfoFile::Save() {
  Modules m;
  if (!Resolve(&m)) {
    Fail(GUD_ERR_SAVE);
    return GUD_ERR_SAVE;
  }
  uint8_t area[GUD_GUIDE_INFO_AREA_BYTES] = {};
  if (GUD_State().routeLinkRing != nullptr) {
    const GUD_LinkRecord* record = GUD_WorkMemory::RouteRingRecord(GUD_GP_Link::GetProgressMark() & kRingMask);
    std::memcpy(area + GUD_GI_RING_RECORD, record, sizeof(GUD_LinkRecord));
  }
  PATH_PutLe32(area + GUD_GI_LINK_START, GUD_GP_Link::GetLinkStartDistance());
  PATH_PutLe16(area + GUD_GI_PASSED, static_cast<uint16_t>(m.drop->GetPassedCount()));
  PATH_PutLe16(area + GUD_GI_SAVE_REQUEST, static_cast<uint16_t>(GUD_GP_Link::GetSaveRequest()));
  PATH_PutLe32(area + GUD_GI_ROUTE_ID, GUD_GP_SearchGuidePoint::GetSearchRouteId());
  if (m.adviser != nullptr) {
    uint8_t advice[8];
    if (m.adviser->GetLastAdvice(advice)) std::memcpy(area + GUD_GI_LAST_ADVICE, advice, 8);
  }
  PATH_PutLe32(area + GUD_GI_DRIVEN, GUD_GM_RerouteControl::GetDrivenDistance());
  m.arrive->GetLinkBlock().Write(area + GUD_GI_LINK_BLOCK);
  PATH_PutLe32(area + GUD_GI_ROUTE_DISTANCE, GUD_GM_GetRouteDistance());
  GEO_Pair reference;
  uint32_t flag = 0;
  m.arrive->GetReference(&reference, &flag);  // without one: the empty point, flag 0
  PATH_PutLe32(area + GUD_GI_REFERENCE, static_cast<uint32_t>(reference.longitude));
  PATH_PutLe32(area + GUD_GI_REFERENCE + 4, static_cast<uint32_t>(reference.latitude));
  int32_t next = -1;
  m.arrive->GetNext(&next);
  PATH_PutLe32(area + GUD_GI_NEXT_DISTANCE, static_cast<uint32_t>(next));
  PATH_PutLe32(area + GUD_GI_REFERENCE_FLAG, flag);
  uint32_t params[3] = {};
  if (m.forecast != nullptr) m.forecast->GetRouteParams(params);
  for (uint32_t k = 0; k < 3; ++k) PATH_PutLe32(area + GUD_GI_ROUTE_PARAMS + 4 * k, params[k]);
  m.tourTime->GetState(area + GUD_GI_TOUR_STATE);
  std::memcpy(GUD_GuideInfoArea(), area, sizeof area);
  return 0;
}

uint32_t GUD_GuideInfoFile::Restore() {
  Modules m;
  if (!Resolve(&m)) {
    Fail(GUD_ERR_RESTORE);
    return GUD_ERR_RESTORE;
  }
  const uint8_t* area = GUD_GuideInfoArea();
  // Every precondition is checked before anything is applied: a rejected area changes nothing, and
  // the load falls back to a search from the route start.
  bool sound = PATH_Le32(area + GUD_GI_ROUTE_ID) == routeId_ && GUD_State().routeLinkRing != nullptr;
  int16_t passed = static_cast<int16_t>(PATH_Le16(area + GUD_GI_PASSED));
  if (passed < minimum_) passed = minimum_;
  GUD_LinkRecord record;
  std::memcpy(&record, area + GUD_GI_RING_RECORD, sizeof record);
  if (sound) {
    PDM_RouteAccessor route;
    sound = route.Attach(-1) == 1 && passed >= 0 && passed + 2 <= route.GetPointCount() &&
            static_cast<uint32_t>(passed) < kPartialLinkSections && record.routeLinkIndex >= 0 &&
            record.routeLinkIndex < route.GetLinkCount();
  }
  if (!sound) {
    Fail(GUD_ERR_RESTORE);
    return GUD_ERR_RESTORE;
  }

  const uint32_t linkStart = PATH_Le32(area + GUD_GI_LINK_START);
  GUD_GP_Link::SetLinkStartDistance(linkStart);
  m.drop->SetPassedCount(passed);
  GUD_GM_SetPassedCount(static_cast<uint16_t>(passed));
  GUD_GP_Link::SetSaveRequest(static_cast<int16_t>(PATH_Le16(area + GUD_GI_SAVE_REQUEST)));
  task_->SetCurrentRouteId(PATH_Le32(area + GUD_GI_ROUTE_ID));
  if (m.adviser != nullptr) m.adviser->PushAdvice(area + GUD_GI_LAST_ADVICE);
  // The same eight bytes are where the look-ahead walks begin: link id, then its index word.
  if (GUD_GP_StartReferenceIf* walker = GUD_GetStartReferenceHolder()) {
    const uint8_t* advice = area + GUD_GI_LAST_ADVICE;
    walker->SetStartReference({PATH_Le32(advice), PATH_Le16(advice + 4), PATH_Le16(advice + 6)});
  }
  GUD_GM_RerouteControl::AddDrivenDistance(PATH_Le32(area + GUD_GI_DRIVEN));
  const GUD_AT_LinkBlock block = GUD_AT_LinkBlock::Read(area + GUD_GI_LINK_BLOCK);
  m.arrive->SetLinkBlock(block);
  uint8_t blockBytes[8];
  block.Write(blockBytes);
  GUD_GM_SetArrivalInfo(blockBytes);
  // The travelled route distance counts from the section start; the distance into the current link
  // is what it has beyond the link's start.
  const uint32_t travelled = PATH_Le32(area + GUD_GI_ROUTE_DISTANCE);
  m.arrive->SetRefDistance(travelled > linkStart ? static_cast<int32_t>(travelled - linkStart) : 0);
  GUD_GM_SetRouteDistance(travelled);
  m.arrive->ClearReference();
  m.arrive->SetReference({static_cast<int32_t>(PATH_Le32(area + GUD_GI_REFERENCE)),
                          static_cast<int32_t>(PATH_Le32(area + GUD_GI_REFERENCE + 4))},
                         PATH_Le32(area + GUD_GI_REFERENCE_FLAG));
  const uint32_t next = PATH_Le32(area + GUD_GI_NEXT_DISTANCE);
  if (next != 0xFFFFFFFFu) {
    m.arrive->RestoreNext(static_cast<int32_t>(next));
  } else {
    m.arrive->ClearNext();
  }
  m.tourTime->SetState(area + GUD_GI_TOUR_STATE);
  if (m.forecast != nullptr) {
    uint32_t params[3];
    for (uint32_t k = 0; k < 3; ++k) params[k] = PATH_Le32(area + GUD_GI_ROUTE_PARAMS + 4 * k);
    m.forecast->RestoreRouteParams(params);
  }

  *GUD_WorkMemory::RouteRingRecord(0) = record;
  m.search->SetLaneSum(record.item.head.attrB);
  m.search->StartFrom(record, passed);
  // The resumed search numbers its guide points from 0 again (the load cleared the guide-info
  // header); a consumer window left from before the abort would have its first points taken for
  // passed ones, so it starts afresh as after a search from the route start.
  GUD_State().consumerWindow = {};
  // The data manager keeps the restored link position (the area's leading link item).
  GUD_GM_SetGuideInfo(area);
  return 0;
}

// --- Speed area ---

GUD_SpeedFile::GUD_SpeedFile() {
  SetName("\\GDMAVESP.DAT");
  SetVersion(kSpeedVersion);
  SetOwner(kSpeedOwner);
}

std::u16string GUD_SpeedFile::Path() const { return Widen(Name()); }

uint32_t GUD_SpeedFile::Save() {
  GDM_Proxy* gdm = GDM_GetInstance();
  GDM_AverageSpeed* learner = gdm != nullptr ? gdm->GetAverageSpeed() : nullptr;
  if (learner == nullptr) {
    Fail(GUD_ERR_SAVE);
    return GUD_ERR_SAVE;
  }
  const uint8_t* saved = nullptr;
  uint32_t size = 0;
  learner->GetSaveData(&saved, &size);
  uint8_t area[GUD_SPEED_AREA_BYTES] = {};
  if (saved != nullptr) std::memcpy(area, saved, size < 4 ? size : 4);
  PATH_PutLe16(area + 4, GUD_State().judgeOption);
  PATH_PutLe16(area + 6, GUD_State().phraseOption);
  std::memcpy(GUD_SpeedArea(), area, sizeof area);

  // The file: a header naming owner, version, body size and checksum, written whole to a new file
  // that then takes the old one's place, so a power cut leaves the old file or the new one.
  std::string bytes(GUD_SPEED_FILE_HEADER + GUD_SPEED_AREA_BYTES, '\0');
  uint8_t* out = reinterpret_cast<uint8_t*>(&bytes[0]);
  std::memcpy(out, kSpeedOwner, sizeof kSpeedOwner - 1);
  std::memcpy(out + 4, kSpeedVersion, sizeof kSpeedVersion - 1);
  PATH_PutLe32(out + 8, GUD_SPEED_AREA_BYTES);
  PATH_PutLe32(out + 12, BodyChecksum(area, GUD_SPEED_AREA_BYTES));
  std::memcpy(out + GUD_SPEED_FILE_HEADER, area, GUD_SPEED_AREA_BYTES);
  const std::u16string path = Path();
  const std::u16string fresh = path + u".new";
  if (!AL_File_WriteWhole(fresh, bytes) || !AL_File_Replace(fresh, path)) {
    Fail(GUD_ERR_SAVE);
    return GUD_ERR_SAVE;
  }
  return 0;
}

bool GUD_SpeedFile::Load() {
  std::memset(GUD_SpeedArea(), 0, GUD_SPEED_AREA_BYTES);
  const std::u16string path = Path();
  // No file is the first start, with nothing learnt yet: nothing to tell.
  if (!AL_File_SizeOf(path, nullptr)) return false;
  std::string bytes;
  const std::u16string fault = SpeedFileFault(AL_File_ReadWhole(path, &bytes), bytes);
  if (!fault.empty()) {
    // The learner then starts again from the set speeds, and its next save writes over the name.
    AL_File_KeepAndTellDamage(path, fault);
    return false;
  }
  std::memcpy(GUD_SpeedArea(), bytes.data() + GUD_SPEED_FILE_HEADER, GUD_SPEED_AREA_BYTES);
  return true;
}

uint32_t GUD_SpeedFile::Restore() {
  GDM_Proxy* gdm = GDM_GetInstance();
  GDM_AverageSpeed* learner = gdm != nullptr ? gdm->GetAverageSpeed() : nullptr;
  if (learner == nullptr) {
    Fail(GUD_ERR_RESTORE);
    return GUD_ERR_RESTORE;
  }
  learner->SetSaveData(GUD_SpeedArea());
  GUD_State().judgeOption = PATH_Le16(GUD_SpeedArea() + 4) != 0 ? 1 : 0;
  GUD_State().phraseOption = PATH_Le16(GUD_SpeedArea() + 6) != 0 ? 1 : 0;
  return 0;
}
