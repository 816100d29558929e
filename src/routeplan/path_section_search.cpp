#include "routeplan/path_section_search.h"

#include <algorithm>
#include <cstring>

#include "mapdata/kwi_parcel.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_point_links.h"
#include "routeplan/path_request.h"
#include "routeplan/pdm_route_reader.h"
#include "routeplan/pdm_route_record.h"

namespace {

template <typename Entry>
AL_Status CopyEntry(uint16_t count, Entry* table, const Entry* rowEnd, uint16_t j, Entry* out) {
  // The count comes from the point's state: the row's end bounds it as well.
  if (j < count && table + j < rowEnd) {
    *out = table[j];
    return 0;
  }
  std::memset(out, 0, sizeof *out);
  return count == 0 ? PATH_ERR_END_TABLE_EMPTY : PATH_ERR_END_INDEX;
}

// A stored point's coordinate is the lower corner of its parcel unit, and a unit spans several
// coordinate units; both conversions round down, so that corner read back can fall in the unit
// below, and every re-route would place the point a unit (about 0.7 m) south or west of the last
// one. The coordinate asked for again is moved up, inside the unit, until it reads back as the
// stored position; where no step does, it stays as it was.
void IntoStoredUnit(const PDM_RoutePointInfo& point, int32_t* lon, int32_t* lat) {
  const uint32_t latWord = PATH_Le32(point.parcelCode), lonWord = PATH_Le32(point.parcelCode + 4);
  const int16_t want[2] = {KWI_XOf(point.position), KWI_YOf(point.position)};
  auto readBack = [&](int32_t x, int32_t y, int axis, int16_t* got) {
    KWI_ParcelCode code;
    int16_t local[2] = {};
    if (!KWI_ToLocalXY(x, y, point.level, &code, local) || code.latWord != latWord || code.lonWord != lonWord)
      return false;
    *got = local[axis];
    return true;
  };
  int32_t* axes[2] = {lon, lat};
  // A parcel unit of the level a route point is stored on spans far fewer coordinate units.
  constexpr int kMaxStep = 64;
  for (int axis = 0; axis < 2; ++axis) {
    for (int step = 0; step < kMaxStep; ++step) {
      int32_t at[2] = {*lon, *lat};
      at[axis] += step;
      int16_t got = 0;
      if (!readBack(at[0], at[1], axis, &got) || got > want[axis]) break;
      if (got == want[axis]) {
        *axes[axis] = at[axis];
        break;
      }
    }
  }
}

}  // namespace

uint16_t PATH_CopyRequestPoints(const PATH_PointPrep& prep) {
  const PATH_SearchRequest& request = prep.input->request;
  uint16_t kept = 0;
  for (uint16_t i = 0; i < prep.pointCount && i < PATH_MAX_ROUTE_POINTS; ++i) {
    if (i != 0 && i <= prep.skipCount) continue;
    const PATH_RequestPoint& point = request.points[i];
    PATH_RoutePointState* state = PATH_RoutePoint_GetRecord(kept);
    PATH_PointPosition* cands = PATH_RoutePoint_GetReqCands(kept);
    state->reqCandCount = 0;
    const uint16_t n = std::min<uint16_t>(point.GetPositionCount(), PATH_POINT_POSITIONS);
    for (uint16_t c = 0; c < n; ++c) {
      cands[c] = point.positions[c];
      const uint16_t flags = point.positions[c].GetFlags();
      if (flags & PATH_CAND_END_FLAG20) state->endState = PATH_END_STATE_FLAG20;
      if (flags & PATH_CAND_END_FLAG10) state->endState = PATH_END_STATE_FLAG10;
      ++state->reqCandCount;
    }
    ++kept;
  }
  return kept;
}

AL_Status PATH_CollectFromStoredRoute(const PATH_PointPrep& prep, uint16_t p) {
  PDM_RouteAccessor reader;
  if (!reader.Attach(-1)) return PATH_ERR_STORED_ROUTE;
  // The accessor detaches when it goes, on every path.
  const int32_t stored = static_cast<int32_t>(reader.GetPointCount()) - prep.pointCount + prep.skipCount + p;
  PDM_RoutePointInfo point;
  if (stored < 0 || stored > 0xFFFF || reader.GetRoutePoint(static_cast<uint16_t>(stored), &point) != 0) {
    return PATH_ERR_STORED_POINT;
  }
  GeoPoint at;
  if (!PDM_ParcelPosToGeo(point.parcelCode, point.position, point.level, &at)) return PATH_ERR_STORED_POINT;
  int32_t lon = at.GetLongitude(), lat = at.GetLatitude();
  // The destination only, for now: a via point asked for inside its unit made a guided drive
  // through two via points leave its third route while following it; that is not understood yet.
  if (stored + 1 == static_cast<int32_t>(reader.GetPointCount())) IntoStoredUnit(point, &lon, &lat);
  PATH_LinkCandidate candidate{};
  if (AL_Status s = PATH_CollectViaLinks(0, PATH_LinkRefFirst(point.linkRef), lon, lat, &candidate)) {
    return s;
  }
  if (p == 1 && prep.input->request.Has(PATH_REQ_AUTO_REROUTE_MASK)) {
    for (uint16_t i = 0; i < reader.GetLinkCount(); ++i) {
      if (reader.GetLinkSection(i) != stored) continue;
      candidate.sideWord = static_cast<uint16_t>(candidate.sideWord | (reader.IsLinkFlagSet(i) ? 0x800 : 0x400));
      break;
    }
  }
  PATH_PointLinkSet* set = PATH_RoutePoint_GetRecord356(p);
  set->count = 1;
  set->links[0] = candidate;
  return 0;
}

AL_Status PATH_CollectOnePointLinks(const PATH_PointPrep& prep, uint16_t p) {
  const PATH_SearchRequest& request = prep.input->request;
  uint16_t count = 0;
  const PATH_PointPosition* cands = PATH_RoutePoint_GetReqCandList(p, &count);
  if (p == 0) {
    const PATH_PointRecord* vehicle = request.Has(PATH_START_SPECIFY_MASK) ? nullptr : &prep.input->vehicle;
    return PATH_CollectRouteLinks(count, cands, vehicle, PATH_RoutePoint_GetRecord356(0), PATH_NODE_END_START);
  }
  if (request.Has(PATH_REROUTE_MASK)) return PATH_CollectFromStoredRoute(prep, p);
  const uint16_t role = p + 1 == prep.pointCount ? PATH_NODE_END_GOAL : PATH_NODE_END_NONE;
  return PATH_CollectRouteLinks(count, cands, nullptr, PATH_RoutePoint_GetRecord356(p), role);
}

AL_Status PATH_PreparePoints(const PATH_PointPrep& prep) {
  if (prep.pointCount < 2) return PATH_ERR_POINTS_TOO_FEW;
  if (prep.pointCount > PATH_MAX_ROUTE_POINTS) return PATH_ERR_POINTS_TOO_MANY;
  if (prep.input == nullptr || PATH_CurrentRoutePointArea == nullptr) return PATH_ERR_NO_POINT_LEFT;
  const int32_t kept = static_cast<int32_t>(prep.pointCount) - prep.skipCount;
  if (kept < 1) return PATH_ERR_NO_POINT_LEFT;
  PATH_CopyRequestPoints(prep);
  for (uint16_t p = 0; p < kept; ++p) {
    if (AL_Status s = PATH_CollectOnePointLinks(prep, p)) return s;
  }
  return 0;
}

namespace {

// Entry j of the table a side of a point uses, by the work area's side selection.
template <typename Entry>
AL_Status CopySideEntry(void (*select)(uint16_t, uint32_t, uint16_t*, Entry**), Entry* (*row)(uint16_t, uint32_t),
                        uint16_t side, uint32_t point, uint16_t j, Entry* out) {
  if (point >= PATH_MAX_ROUTE_POINTS) {
    std::memset(out, 0, sizeof *out);
    return PATH_ERR_END_TABLE_EMPTY;
  }
  uint16_t count = 0;
  Entry* table = nullptr;
  select(side, point, &count, &table);
  return CopyEntry(count, table, row(0, point) + PATH_POINT_ENDS, j, out);
}

}  // namespace

AL_Status PATH_GetSearchEnd(uint16_t side, uint32_t point, uint16_t j, PATH_SearchEnd* out) {
  return CopySideEntry(&PATH_RoutePoint_GetCandLinks, &PATH_RoutePoint_SearchEndAt, side, point, j, out);
}

AL_Status PATH_GetEndLink(uint16_t side, uint32_t point, uint16_t j, PATH_SearchEndLink* out) {
  return CopySideEntry(&PATH_RoutePoint_GetEndLinks, &PATH_RoutePoint_GetCand48, side, point, j, out);
}

void PATH_CopyPointRecord(uint8_t* destination, const uint8_t* source, uint32_t count) {
  std::memmove(destination, source, static_cast<size_t>(count) * PDM_LINK_ENTRY_SIZE);
}

void PATH_CopyPointRecord2(uint8_t* destination, const uint8_t* source, uint32_t count) {
  std::memmove(destination, source, static_cast<size_t>(count) * 8);
}

void PATH_MakePointLinkRecord(const PATH_LinkCandidate& c, uint8_t out[32]) {
  std::memset(out, 0, 32);
  PATH_PutLe32(out, c.parcelCode[0]);
  PATH_PutLe32(out + 4, c.parcelCode[1]);
  PATH_PutLe16(out + 8, c.footX);
  PATH_PutLe16(out + 10, c.footY);
  for (int i = 0; i < 3; ++i) PATH_PutLe16(out + 12 + 2 * i, c.linkId[i]);
  out[18] = static_cast<uint8_t>(c.linkWord & 0x0F);
  out[19] = static_cast<uint8_t>(((c.linkWord >> 4) & 0x0F) + ((c.candidateWord & 0x400) ? 0x80 : 0));
  PATH_PutLe16(out + 20, c.attribute);
  // The stored route's point entry: bytes 22-23 reserved, the two lengths at 24 and 26 and the
  // link address at 28, where the route reader and guidance take them.
  PATH_PutLe16(out + 24, c.lengthToFoot);
  PATH_PutLe16(out + 26, c.lengthFromFoot);
  PATH_PutLe32(out + 28, c.linkAddress);
}

void PATH_FillLinkEntry(uint32_t link, uint16_t level, const uint8_t piece[18], uint8_t out[18]) {
  const uint64_t number = PATH_LinkRefFirst(piece + PDM_LE_REF);
  const uint64_t last = number + PATH_Le16(piece + PDM_LE_SPAN);
  const uint64_t first = std::min<uint64_t>(number, link);
  const uint64_t span = std::max<uint64_t>(last, link) - first;
  uint8_t entry[18];
  std::memcpy(entry, piece, sizeof entry);
  PATH_PutLinkRefFirst(entry + PDM_LE_REF, static_cast<uint32_t>(first));
  // A range wider than a span can hold keeps the widest span there is.
  PATH_PutLe16(entry + PDM_LE_SPAN, static_cast<uint16_t>(std::min<uint64_t>(span, 0xFFFF)));
  entry[PDM_LE_MARKS] = static_cast<uint8_t>(0x80 + (level & 0x7F));
  std::memcpy(out, entry, sizeof entry);
}

AL_Status PATH_MakeLinkEntry(uint32_t link, uint16_t targetLevel, const PATH_RoutePieceLink& piece, uint8_t outCode[8],
                             uint8_t outEntry[18]) {
  const uint32_t position = PATH_Le32(piece.entry + PDM_LE_X);
  uint32_t code[2];
  uint16_t x = 0, y = 0;
  if (!PATH_ConvertParcelPos(piece.parcelCode, static_cast<uint16_t>(position), static_cast<uint16_t>(position >> 16),
                             piece.level, targetLevel, code, &x, &y)) {
    return PATH_ERR_LEVEL_CONVERSION;
  }
  PATH_FillLinkEntry(link, targetLevel, piece.entry, outEntry);
  PATH_PutLe16(outEntry + PDM_LE_X, x);
  PATH_PutLe16(outEntry + PDM_LE_Y, y);
  PATH_PutLe32(outCode, code[0]);
  PATH_PutLe32(outCode + 4, code[1]);
  return 0;
}

AL_Status PATH_MakeLinkEntryFromPoint(uint32_t link, uint16_t level, const uint8_t* position,
                                      const PATH_RoutePieceLink& piece, uint8_t outCode[8], uint8_t outEntry[18]) {
  PATH_FillLinkEntry(link, level, piece.entry, outEntry);
  if (position != nullptr) {
    std::memmove(outCode, position, 8);
  } else {
    PATH_PutLe32(outCode, piece.parcelCode[0]);
    PATH_PutLe32(outCode + 4, piece.parcelCode[1]);
  }
  return 0;
}

namespace {

PATH_RoutePieceLink PieceOf(const uint8_t in[PATH_LINK_ENTRY_RECORD_BYTES]) {
  PATH_RoutePieceLink piece{};
  piece.parcelCode[0] = PATH_Le32(in);
  piece.parcelCode[1] = PATH_Le32(in + 4);
  std::memcpy(piece.entry, in + 8, sizeof piece.entry);
  piece.level = piece.entry[PDM_LE_MARKS] & 0x0F;
  return piece;
}

}  // namespace

int PATH_RouteLinkEntryBuilder::MakeLinkEntry(uint32_t linkRef, uint16_t level,
                                              const uint8_t in[PATH_LINK_ENTRY_RECORD_BYTES],
                                              uint8_t out[PATH_LINK_ENTRY_RECORD_BYTES]) {
  uint8_t code[8], entry[18];
  AL_Status s = PATH_MakeLinkEntry(linkRef, level, PieceOf(in), code, entry);
  if (s != 0) return static_cast<int>(s);
  std::memcpy(out, code, 8);
  std::memcpy(out + 8, entry, 18);
  return 0;
}

int PATH_RouteLinkEntryBuilder::MakeLinkEntryFromPoint(uint32_t linkRef, uint16_t level, const PATH_Coord* point,
                                                       const uint8_t in[PATH_LINK_ENTRY_RECORD_BYTES],
                                                       uint8_t out[PATH_LINK_ENTRY_RECORD_BYTES]) {
  uint8_t placed[8];
  int16_t xy[2] = {0, 0};
  if (point != nullptr) {
    KWI_ParcelCode code;
    if (!KWI_ToLocalXY(point->x, point->y, level, &code, xy)) return PATH_LINK_ENTRY_NOT_PLACED;
    PATH_PutLe32(placed, code.latWord);
    PATH_PutLe32(placed + 4, code.lonWord);
  }
  uint8_t code[8], entry[18];
  AL_Status s = PATH_MakeLinkEntryFromPoint(linkRef, level, point != nullptr ? placed : nullptr, PieceOf(in), code, entry);
  if (s != 0) return static_cast<int>(s);
  if (point != nullptr) {
    PATH_PutLe16(entry + PDM_LE_X, static_cast<uint16_t>(xy[0]));
    PATH_PutLe16(entry + PDM_LE_Y, static_cast<uint16_t>(xy[1]));
  }
  std::memcpy(out, code, 8);
  std::memcpy(out + 8, entry, 18);
  return 0;
}

PATH_LinkEntryBuilder* PATH_RouteLinkEntries() {
  static PATH_RouteLinkEntryBuilder builder;  // no state: one serves every search
  return &builder;
}
