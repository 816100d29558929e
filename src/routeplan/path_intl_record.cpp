/*
 * Keeps the history of re-routes in PATH_IntlCurrent and derives a class from 0 to 4 from it.
 * PATH_IntlBeginSearch first loads the record; a request that is no re-route clears it, while a
 * re-route turns the vehicle record and both areas into a situation for PATH_IntlUpdate. The
 * update may clear the history, then classifies, stores the class and counts, in that order,
 * because the rules read the class and counts left by the re-route before.
 */
#include "routeplan/path_intl_record.h"

#include <cstring>

#include "platform/log.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_request.h"
#include "routeplan/pdm_if.h"
#include "routeplan/pdm_route_reader.h"

PATH_IntlRecord PATH_IntlCurrent = {{0, 0, 0, 0, 0, 0, PATH_IntlRecord::kNoKey, 0}};

namespace {
uint8_t* Rec() { return PATH_IntlCurrent.bytes; }

void Trace(const WCHAR* format, long value) { LOG_Printf(LOG_CAT_PATH, format, value); }

// Alternates between class 2 and class 0 on every third re-route; the class the rule looks at is the
// one the record still holds from the re-route before, since this rule assigns the first class.
uint8_t Toggle(const PATH_IntlSituation& s) {
  uint8_t previous = Rec()[PATH_IntlRecord::kClass];
  // The stored count excludes the re-route in hand, so counts 2, 5 and 8 let the class change; a
  // second flag of 1 lets it change at any count.
  if ((Rec()[PATH_IntlRecord::kCount] + 1) % 3 != 0 && s.secondFlag != 1) return PATH_INTL_PLAIN;
  return previous <= PATH_INTL_HEADING_AGREES ? PATH_INTL_ALTERNATING : PATH_INTL_PLAIN;
}

void Bump(uint32_t at) {
  if (Rec()[at] < PATH_IntlRecord::kMaxCount) ++Rec()[at];
}

void Count(const PATH_IntlSituation& s, uint8_t cls) {
  // The old key must be read before the new one is stored below, or every re-route would count as
  // a repeat.
  uint16_t key = PATH_Le16(Rec() + PATH_IntlRecord::kKey);
  if (s.positionKey == key) {
    if (Rec()[PATH_IntlRecord::kSameKeyCount] < 0xFF) ++Rec()[PATH_IntlRecord::kSameKeyCount];
  } else {
    Rec()[PATH_IntlRecord::kSameKeyCount] = 1;
  }
  PATH_PutLe16(Rec() + PATH_IntlRecord::kKey, s.positionKey);
  // With a state other than 1 the count stops at 2, and the class 3 and 4 counters and the mark
  // then stay as they are; the key and its own count are already updated.
  if (s.stateC != 1 && Rec()[PATH_IntlRecord::kCount] >= 2) return;
  Bump(PATH_IntlRecord::kCount);
  if (cls == PATH_INTL_REPEATED) {
    Bump(PATH_IntlRecord::kClass3Count);
    // The mark outlives PATH_IntlReset, which leaves byte 5 alone.
    Rec()[PATH_IntlRecord::kClass3Mark] = 1;
  } else if (cls == PATH_INTL_FREQUENT) {
    Bump(PATH_IntlRecord::kClass4Count);
  }
}
}  // namespace

PATH_IntlSituation PATH_IntlSituation::From(const PATH_PointRecord& vehicle, const uint8_t* areaA,
                                            const uint8_t* areaB) {
  PATH_IntlSituation s;
  s.heading = vehicle.kindWord;
  s.stateC = vehicle.stateC;
  s.secondFlag = vehicle.linkTail[0];
  s.positionKey = vehicle.valueE;
  s.roadClass = vehicle.valueF;
  s.linkIndex = PATH_Le16(areaA + 2);
  s.distance = PATH_Le32(areaA + 18);
  s.count = PATH_Le16(areaB);
  s.further = PATH_Le16(areaB + 2);
  s.roadHeading = PATH_Le16(areaB + 4);
  s.roadFlag = PATH_Le16(areaB + 6);
  return s;
}

// Headings 65,000 and 500 are 64,500 apart, which gives 1,035.
uint16_t PATH_IntlHeadingDifference(uint16_t a, uint16_t b) {
  uint32_t d = a > b ? a - b : b - a;
  // 65,535 rather than 65,536: the difference across the zero direction is kept one unit short.
  if (d > 32768) d = 65535 - d;
  return static_cast<uint16_t>(d);
}

// The first rule that fits decides, so their order matters; the record is only read here.
uint8_t PATH_IntlClassify(const PATH_IntlSituation& s, uint32_t routeStatus) {
  const long c = Rec()[PATH_IntlRecord::kCount];
  if (c >= 10) {
    Trace(u"Intl FO_DE", 0);
    return PATH_INTL_FREQUENT;
  }
  if ((routeStatus & PATH_INTL_ROUTE_ALTERNATE_BITS) != 0) {
    Trace(u"Intl SU2 c=%d", c);
    return Toggle(s);
  }
  if (s.positionKey == 0) {
    Trace(u"Intl ON_HI", 0);
    return PATH_INTL_REPEATED;
  }
  if (s.stateC != 1) {
    Trace(u"Intl SAI_RE", 0);
    return PATH_INTL_PLAIN;
  }
  uint16_t difference = PATH_IntlHeadingDifference(s.heading, s.roadHeading);
  // 8192 is an eighth of a turn, so the headings must lie within 45 degrees.
  if (s.count < 0xFFFF && s.further < 70 && difference < 8192 && s.roadFlag != 1) {
    Trace(u"Intl MIS d=%ld", difference);
    return PATH_INTL_HEADING_AGREES;
  }
  if (c == 0) {
    if (s.secondFlag == 1) {
      Trace(u"Intl 1TOL", 0);
      return PATH_INTL_ALTERNATING;
    }
    Trace(u"Intl 1", 0);
    return PATH_INTL_PLAIN;
  }
  if (s.roadClass != 5 && s.count < 0xFFFF) {
    if (s.count != 0 && s.roadFlag != 1) {
      Trace(u"Intl SIT_n=%d", s.count);
      return Toggle(s);
    }
    if (s.count > 1 && s.roadFlag == 1) {
      Trace(u"Intl SIT-RE n=%d", s.count);
      return Toggle(s);
    }
  }
  // An unknown n alternates only at counts 1 and 2, as count 0 was answered above.
  if (s.count == 0xFFFF && c < 3) {
    Trace(u"Intl RG_INV c=%d", c);
    return Toggle(s);
  }
  // Three counted class 3 results turn the next one into class 4.
  return Rec()[PATH_IntlRecord::kClass3Count] < 3 ? PATH_INTL_REPEATED : PATH_INTL_FREQUENT;
}

void PATH_IntlUpdate(uint32_t requestWord, const PATH_IntlSituation& s, uint32_t routeStatus) {
  // 3,500 m with n = 2 clears the history, with n = 0 it does not; an unknown n never clears it.
  // After a reset the classification below starts from count 0.
  bool known = s.count != 0xFFFF;
  if ((known && s.count != 0 && s.distance >= 3000) || (s.count == 0 && s.distance >= 10000) ||
      (known && s.count > 5))
    PATH_IntlReset();
  uint8_t cls = PATH_IntlClassify(s, routeStatus);
  // The request bit lifts classes 0 and 1 only; the lifted class is the one stored, so the next
  // Toggle starts from it.
  if (cls <= PATH_INTL_HEADING_AGREES && (requestWord & 0x40000000u) != 0) cls = PATH_INTL_ALTERNATING;
  Rec()[PATH_IntlRecord::kClass] = cls;
  Count(s, cls);
  if (LOG_IsCategoryOn(LOG_CAT_PATH)) {
    LOG_Printf(LOG_CAT_PATH, u"Intl t=%ld c=%02ld%02ld%02ld%02ld", static_cast<long>(cls),
               static_cast<long>(Rec()[1]), static_cast<long>(Rec()[2]), static_cast<long>(Rec()[3]),
               static_cast<long>(Rec()[4]));
    if ((routeStatus & PATH_INTL_ROUTE_SECONDARY) != 0) LOG_Printf(LOG_CAT_PATH, u"Intl SecondryRoute");
  }
}

int32_t PATH_IntlBeginSearch(uint32_t requestWord, const PATH_PointRecord& vehicle, uint8_t* areaA, uint8_t* areaB) {
  PATH_IntlLoad();
  if ((requestWord & PATH_REROUTE_MASK) == 0) {
    PATH_IntlReset();
    PATH_IntlClearMark();
    return 0;
  }
  if ((requestWord & PATH_COMPARE_ROUTE_MASK) != 0) return 0;
  PDM_RouteAccessor route;
  if (!route.Attach(-1)) return PATH_ERR_NO_CURRENT_ROUTE;
  PATH_IntlSituation s = PATH_IntlSituation::From(vehicle, areaA, areaB);
  // A vehicle link outside the route is no error: the class and counts stay as loaded.
  if (s.linkIndex < 0xFFFF && s.linkIndex < route.GetLinkCount()) {
    uint32_t status = (route.HasFlag4000() ? 0x4000u : 0u) | (route.HasFlag2000() ? 0x2000u : 0u) |
                      (route.HasFlag1000() ? 0x1000u : 0u);
    PATH_IntlUpdate(requestWord, s, status);
  }
  route.Detach();
  return 0;
}

uint8_t PATH_IntlGetClass() { return Rec()[PATH_IntlRecord::kClass]; }

void PATH_IntlReset() {
  std::memset(Rec(), 0, 5);
  PATH_PutLe16(Rec() + PATH_IntlRecord::kKey, PATH_IntlRecord::kNoKey);
}

void PATH_IntlLoad() {
  uint8_t ref[PATH_INTL_RECORD_SIZE];
  // The copy starts as the present record, so without the service the record is written back
  // unchanged.
  std::memcpy(ref, Rec(), sizeof ref);
  if (PDM_If* pdm = PATH_ServiceTable.get()) pdm->GetCurrentRouteRef(ref);
  std::memcpy(Rec(), ref, sizeof ref);
}

void PATH_IntlCopy(uint8_t out[PATH_INTL_RECORD_SIZE]) { std::memcpy(out, Rec(), PATH_INTL_RECORD_SIZE); }
void PATH_IntlClearMark() { Rec()[PATH_IntlRecord::kClass3Mark] = 0; }
// The stored key stays, so a next re-route at the same key counts as 2.
void PATH_RerouteTrace_SetFlag() { Rec()[PATH_IntlRecord::kSameKeyCount] = 1; }
