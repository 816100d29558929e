/*
 * Turns one search step into the conditions record: mode bits and counts are copied, then flag and
 * preference bits are derived from the route settings and the section-end records. The flag word
 * is assigned first and later steps set or clear single bits in it, so that assignment must stay
 * ahead of them. routeCondition and roadPrefs are written only for a forward search of pass 0;
 * otherwise the record keeps what it held.
 */
#include "routesearch/path_conditions.h"

#include "routeplan/path_search_records.h"
#include "routesearch/path_section_table.h"

namespace {
bool FirstRecordHas(const PATH_EndRecordList* list, uint16_t flag) {
  return list && list->Count() > 0 && (list->Record(0)->recordFlags & flag) != 0;
}

// Some start-side record ends on a plain access road: bit 3 without bits 6-7, or bit 1.
bool AnyPlainAccess(const PATH_EndRecordList* list) {
  if (!list) return false;
  for (int i = 0; i < list->Count(); ++i) {
    uint16_t f = list->Record(i)->recordFlags;
    if (((f & 0x8) && !(f & 0xC0)) || (f & 0x2)) return true;
  }
  return false;
}

uint16_t RoadPrefs(const PATH_SearchStep& step) {
  const PATH_SearchSetting& s = step.setting;
  uint16_t p = 0;
  if (s.optionA == 1) p |= 0x4;
  if (s.optionB == 1) p |= 0x1;
  if (s.optionC == 1) p |= 0x2;
  if (s.roadMode == 2) p |= 0x100 | 0x10;
  if (s.optionD == 1) p |= 0x400;
  if (s.optionE == 1) p |= 0x200 | 0x4;
  if (s.optionF == 1) p |= 0x800;
  if (s.roadMode == 1) p |= 0x8 | 0x20;
  if (s.roadMode == 0 && AnyPlainAccess(step.ends.startRecords)) p |= 0x20;
  if (s.extraCondition != 0) p |= 0x10;
  if (step.ends.secondWord > 0) p |= 0x40;
  return p;
}
}  // namespace

void PATH_BuildConditions(const PATH_SearchStep& step, PATH_SearchConditions* c) {
  const PATH_SectionEnds& e = step.ends;
  const uint16_t mode = e.mode;
  // The kept mode bits sit at the same positions in both words, so a mask is enough. Plain
  // assignment also drops flags left by the previous search, such as PATH_COND_DIRECT.
  c->flags = mode & (PATH_COND_REPEATED | PATH_COND_MODE_BIT13 | PATH_COND_MODE_BIT2);
  if (step.setting.noTime == 1) c->flags |= PATH_COND_NO_TIME;

  c->reverse = (mode & PATH_MODE_FROM_END) ? 1 : 0;
  c->oneSided = mode & PATH_MODE_ONE_SIDED;
  c->pass = static_cast<int16_t>(e.pass);
  c->stage = static_cast<int16_t>(e.stage);
  c->stageLimit = 2;
  c->routeCount = static_cast<int16_t>(e.routeCount);
  c->sectionCount = PATH_SectionList::Table().count;
  c->pairCount = PATH_SectionList::Table().pairCount;

  if (FirstRecordHas(e.startRecords, PATH_END_EXIT_MASK_PENDING) ||
      (c->oneSided == 0 && FirstRecordHas(e.endRecords, PATH_END_EXIT_MASK_PENDING))) {
    c->flags |= PATH_COND_EXIT_MASK;
  }
  if (c->pass == 0 && c->reverse == 0) {
    uint16_t rc = e.routeCondition;
    // A low nibble of 3 is removed and the rest kept: 0x2003 is stored as 0x2000, while 0x2001
    // stays as it is.
    c->routeCondition = (rc & 15) == 3 ? static_cast<uint16_t>(rc & ~15u) : rc;
  }
  if (e.pass == 0 && c->reverse == 0 && !(mode & PATH_MODE_REPEATED)) c->roadPrefs = RoadPrefs(step);

  if (static_cast<int16_t>(e.routeCount) == 1) {
    // The flag word was assigned without the road type rule, so a repeated single-route search
    // leaves here with that bit clear.
    if (mode & PATH_MODE_REPEATED) return;
    if (c->routeCondition & 0x2000) c->flags |= PATH_COND_ROAD_TYPE_RULE;
    return;
  }
  if (e.routeCondition & 0x2000) {
    c->flags |= PATH_COND_ROAD_TYPE_RULE;
  } else {
    c->flags &= ~PATH_COND_ROAD_TYPE_RULE;
  }
}
