#include "navcontrol/nc_route_facade.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <thread>

#include "guidedata/gdm_interface.h"
#include "mapdata/kwi_accessors.h"
#include "mapdata/kwi_dataservice.h"
#include "mapdata/kwi_packed.h"
#include "mapdata/kwi_parcel.h"
#include "mapdata/kwi_records.h"
#include "navcontrol/nc_busy.h"
#include "navcontrol/nc_holiday_calendar.h"
#include "platform/file_access.h"
#include "platform/memory_plan.h"
#include "routeplan/loc_position_if.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_link_candidates.h"
#include "routeplan/path_point_links.h"
#include "routeplan/path_route_points.h"
#include "routeplan/path_section_search.h"
#include "routeplan/path_toll_table.h"
#include "routeplan/pdm_if.h"
#include "routeplan/pdm_route_reader.h"
#include "routeplan/pdm_route_store.h"
#include "wincompat/winbase.h"

std::atomic<uint8_t> NC_RouteFacade::Busy{0};

namespace {

std::atomic<NC_RouteFacade*> g_facade{nullptr};
std::atomic<NC_RouteFacadeImpl*> g_impl{nullptr};
std::mutex g_create;
NC_RouteFacadeImpl::CtrlMaker g_ctrlMaker = nullptr;
// The work store handed to the search control, kept process-wide as the other engines expect.
std::atomic<PATH_RouteStoreArea*> g_storeId{nullptr};
NC_ShapeThinning g_thinning{20, 10, 100};

constexpr uint16_t kRunLegStart = 0x4000;  // attribute word bits of a run entry
constexpr uint16_t kRunNextParcel = 0x8000;
constexpr uint16_t kRunReverse = 0x0080;
constexpr uint32_t kShapeBufferBytes = 4092;
constexpr int32_t kParcelUnits = 4096;

// The route facade's own flag, held and waited for as every facade's.
class BusyHold : public NC_BusyHold {
 public:
  BusyHold() : NC_BusyHold(NC_RouteFacade::Busy) {}
};

void WaitBusy() { NC_WaitBusy(NC_RouteFacade::Busy); }

uint8_t Bcd(uint32_t v) { return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }

void PutBcdStamp(uint8_t out[8], uint32_t year, uint32_t month, uint32_t day, uint32_t weekday, uint32_t hour,
                 uint32_t minute, uint32_t second) {
  out[0] = Bcd(year / 100);
  out[1] = Bcd(year % 100);
  out[2] = Bcd(month);
  out[3] = Bcd(day);
  out[4] = Bcd(weekday);
  out[5] = Bcd(hour);
  out[6] = Bcd(minute);
  out[7] = Bcd(second);
}

uint32_t ThinningOf(uint16_t kind) {
  if (kind == 0 || kind == 1) return g_thinning.expressway;
  if (kind == 10) return g_thinning.kind10;
  return g_thinning.other;
}

uint32_t Metres(const GEO_Pair& a, const GEO_Pair& b) {
  uint32_t d = 0;
  GEO_Distance(a, b, &d);
  return d;
}

// A copy of one stored route's guide data, read under the store's lock, with the arrays that this
// layer walks checked against the area.
struct GuideData {
  std::vector<uint8_t> bytes;
  uint16_t runs = 0, parcels = 0, points = 0;
  uint32_t runsAt = 0, parcelsAt = 0, pointsAt = 0;

  bool Load(PDM_If* pdm, uint16_t route) {
    if (pdm == nullptr) return false;
    pdm->LockRouteStore();
    uint8_t* record = nullptr;
    bool got = pdm->GetRouteSlot(route, &record) == 0 && record != nullptr;
    if (got) bytes.assign(record + PDM_REC_GUIDE_DATA, record + PDM_REC_GUIDE_DATA + PDM_GUIDE_DATA_SIZE);
    pdm->UnlockRouteStore();
    if (!got) return false;
    const uint8_t* g = bytes.data();
    runs = PATH_Le16(g + PDM_GD_LINK_COUNT);
    parcels = PATH_Le16(g + PDM_GD_PARCEL_COUNT);
    points = PATH_Le16(g + PDM_GD_POINT_COUNT);
    runsAt = 2u * PATH_Le16(g + PDM_GD_LINKS_WORD);
    parcelsAt = 2u * PATH_Le16(g + PDM_GD_PARCELS_WORD);
    pointsAt = 2u * PATH_Le16(g + PDM_GD_POINTS_WORD);
    // A stored route is in its assembled form; anything reaching past the area is refused whole.
    return runs <= PDM_MAX_LINKS && parcels <= PDM_MAX_PARCELS && points <= PDM_MAX_POINTS &&
           Fits(runsAt, runs, PDM_LINK_ENTRY_SIZE) && Fits(parcelsAt, parcels, PDM_PARCEL_CODE_SIZE) &&
           Fits(pointsAt, points, PDM_ROUTE_POINT_ENTRY_SIZE);
  }
  static bool Fits(uint32_t at, uint32_t n, uint32_t size) {
    return n == 0 || (at >= PDM_GD_HEADER_SIZE && at + static_cast<uint64_t>(n) * size <= PDM_GUIDE_DATA_SIZE);
  }
  const uint8_t* Run(uint32_t k) const { return bytes.data() + runsAt + k * PDM_LINK_ENTRY_SIZE; }
  uint16_t Attr(uint32_t k) const { return PATH_Le16(Run(k) + PDM_LE_KIND); }
  bool Parcel(uint32_t i, KWI_ParcelCode* out) const {
    if (i >= parcels) return false;
    const uint8_t* p = bytes.data() + parcelsAt + i * PDM_PARCEL_CODE_SIZE;
    out->latWord = PATH_Le32(p);
    out->lonWord = PATH_Le32(p + 4);
    return true;
  }
  // Route point i (the start of leg i, the end of leg i - 1) as a coordinate.
  bool Point(uint32_t i, GEO_Pair* out) const {
    if (i >= points) return false;
    const uint8_t* p = bytes.data() + pointsAt + i * PDM_ROUTE_POINT_ENTRY_SIZE;
    return KWI_ParcelToLonLat(PATH_Le32(p), PATH_Le32(p + 4), PATH_Le32(p + 8), p[19] & 0x0F, &out->longitude,
                              &out->latitude) != 0;
  }
};

// Walks the runs of a route with the parcel list: it advances at the first run and at every run
// with the next-parcel bit.
class RunWalk {
 public:
  explicit RunWalk(const GuideData& g) : g_(g) {}
  bool Next(uint32_t k, KWI_ParcelCode* parcel) {
    if (k == 0 || (g_.Attr(k) & kRunNextParcel) != 0) ++parcelIndex_;
    return g_.Parcel(static_cast<uint32_t>(parcelIndex_), parcel);
  }

 private:
  const GuideData& g_;
  int32_t parcelIndex_ = -1;
};

// The parcel blocks one reading of a route has fetched for its links, each copied once with its
// link records indexed: a route's links lie in a few parcels, which were otherwise fetched again and
// walked record by record for every link looked for in them.
class LinkParcels {
 public:
  struct Held {
    bool usable = false;
    std::vector<uint8_t> bytes;
    std::vector<RT_LinkRecordSpot> spots;
    KWI_BlockView View() const { return KWI_BlockView(bytes.data(), bytes.size()); }
  };

  const Held& Get(int32_t level, const KWI_ParcelCode& parcel, int32_t selectorX, int32_t selectorY) {
    const Key key{static_cast<uint32_t>(level), parcel.latWord, parcel.lonWord,
                  static_cast<uint32_t>(selectorX), static_cast<uint32_t>(selectorY)};
    auto [at, added] = held_.try_emplace(key);
    if (added) Fetch(level, parcel, selectorX, selectorY, &at->second);
    return at->second;
  }

 private:
  using Key = std::array<uint32_t, 5>;

  static void Fetch(int32_t level, const KWI_ParcelCode& parcel, int32_t selectorX, int32_t selectorY,
                    Held* out) {
    KWI_ParcelAccessor accessor(254);
    if (!accessor.Read(level, parcel.latWord, parcel.lonWord, selectorX, selectorY) ||
        accessor.GetDataPtr() == nullptr)
      return;
    KWI_ParcelLocator locator;
    if (!locator.Locate(level, parcel.latWord, parcel.lonWord)) return;
    const uint8_t* data = static_cast<const uint8_t*>(accessor.GetDataPtr());
    out->bytes.assign(data, data + accessor.GetDataSize());
    KWI_BlockView sub;
    if (KWI_GetSubRecord(0, out->View(), &sub) == 0) return;
    rtIndexLinkRecords(out->View(), &out->spots);
    out->usable = true;
  }

  std::map<Key, Held> held_;
};

// Reads one link of a run in one parcel: the first of the four sub-block selections whose record
// holds the link. A long link cut at a sub-block edge keeps its identifier in both sub-blocks; with
// `entry` (the run's parcel-relative entry point, where the run begins) the piece that begins there in
// travel order is taken among them, else the first. Without it the second piece of a link cut in two
// read the first piece again: the route was drawn twice over one and never over the other.
bool QueryLinkIn(LinkParcels* parcels, int32_t level, const KWI_ParcelCode& parcel, const uint16_t id[2],
                 uint8_t direction, RT_LinkItem* item, RT_ShapeOutput* shape, RT_ShapePoint* buffer,
                 const uint32_t* entry = nullptr) {
  static const int32_t kSelectors[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  auto query = [&](const int32_t s[2]) {
    const LinkParcels::Held& held = parcels->Get(level, parcel, s[0], s[1]);
    if (!held.usable) return false;
    rtClearLinkItem(item);
    *shape = RT_ShapeOutput{};
    RT_ShapeRequest request{shape, buffer, kShapeBufferBytes};
    return rtQueryRouteLinkInfoIndexed(id, held.View(), held.spots, direction, item, request) == 0;
  };
  int best = -1;
  int64_t bestOff = 0;
  for (int k = 0; k < 4; ++k) {
    if (!query(kSelectors[k])) continue;
    if (entry == nullptr || shape->count == 0) return true;
    const RT_ShapePoint& first = buffer[direction != 0 ? shape->count - 1 : 0];
    const int64_t dx = first.x - KWI_XOf(*entry), dy = first.y - KWI_YOf(*entry);
    const int64_t off = dx * dx + dy * dy;
    if (best < 0 || off < bestOff) {
      best = k;
      bestOff = off;
    }
    if (off == 0) break;
  }
  if (best < 0) return false;
  // The last read may have been another piece: read the chosen one again.
  return query(kSelectors[best]);
}

}  // namespace

// A piece of a link in a parcel of the level it was found on: its shape in that parcel's units, in
// stored order.
struct NC_LinkPiece {
  KWI_ParcelCode parcel;
  std::vector<RT_ShapePoint> shape;
};

// One link of a run as the map data gave it: where it was found and its shape in that parcel's
// units, in stored order, then its pieces in the parcels beyond, in travel order.
struct NC_FoundLink {
  RT_LinkItem item;
  KWI_ParcelCode parcel;
  int32_t level = 0;
  uint8_t legStart = 0;
  std::vector<RT_ShapePoint> shape;
  std::vector<NC_LinkPiece> beyond;
};

// The links of one run entry, with the entry and its parcel they were looked up for.
struct NC_RunLinks {
  uint8_t run[PDM_LINK_ENTRY_SIZE] = {};
  KWI_ParcelCode parcel;
  std::vector<NC_FoundLink> links;

  bool IsFor(const uint8_t* entry, const KWI_ParcelCode& entryParcel) const {
    return parcel == entryParcel && std::memcmp(run, entry, sizeof run) == 0;
  }
};

namespace {

// The parcel across the edge a point on its parcel's edge lies on, and the point in that parcel's
// units; false for a point inside its parcel or at the map data's edge.
bool AcrossEdge(int32_t level, const KWI_ParcelCode& parcel, int32_t x, int32_t y, KWI_ParcelCode* across,
                int16_t* ax, int16_t* ay) {
  const int32_t dx = x >= kParcelUnits ? 1 : x <= 0 ? -1 : 0, dy = y >= kParcelUnits ? 1 : y <= 0 ? -1 : 0;
  if ((dx == 0 && dy == 0) || !KWI_NeighbourParcel(dy, dx, level, parcel.latWord, parcel.lonWord, across))
    return false;
  *ax = static_cast<int16_t>(x - dx * kParcelUnits);
  *ay = static_cast<int16_t>(y - dy * kParcelUnits);
  return true;
}

// The pieces of a found link beyond its first piece: while the last piece read ends on its parcel's
// edge, the piece of the same identifier that begins there in the parcel across it (or, on a line
// between the parcel's sub-blocks, in the sub-block beside). A piece that ends anywhere else (the
// link's end) or finds no such piece ends the walk; so does a piece count no link could need,
// against damaged data.
void ReadPiecesBeyond(LinkParcels* parcels, int32_t level, const uint16_t id[2], bool reverse, NC_FoundLink* link,
                      RT_ShapePoint* buffer) {
  constexpr size_t kMostPieces = 256;
  while (link->beyond.size() < kMostPieces) {
    const NC_LinkPiece* last = link->beyond.empty() ? nullptr : &link->beyond.back();
    const std::vector<RT_ShapePoint>& shape = last ? last->shape : link->shape;
    const KWI_ParcelCode& from = last ? last->parcel : link->parcel;
    if (shape.empty()) return;
    const RT_ShapePoint& end = reverse ? shape.front() : shape.back();
    KWI_ParcelCode next = from;
    int16_t ex = end.x, ey = end.y;
    const bool onEdge = end.x <= 0 || end.x >= kParcelUnits || end.y <= 0 || end.y >= kParcelUnits;
    if (onEdge) {
      if (!AcrossEdge(level, from, end.x, end.y, &next, &ex, &ey)) return;  // the map data ends there
    } else if (end.x != kParcelUnits / 2 && end.y != kParcelUnits / 2) {
      return;  // inside the parcel and off its sub-block lines: the link ends here
    }
    const uint32_t entry = KWI_PackXY(ex, ey);
    RT_LinkItem item;
    RT_ShapeOutput found;
    if (!QueryLinkIn(parcels, level, next, id, reverse ? 1 : 0, &item, &found, buffer, &entry) || found.count == 0)
      return;
    const uint32_t count = std::min<uint32_t>(found.count, kShapeBufferBytes / sizeof(RT_ShapePoint));
    const RT_ShapePoint& begin = buffer[reverse ? count - 1 : 0];
    if (begin.x != ex || begin.y != ey) return;  // another piece of the link, not the one that goes on
    NC_LinkPiece piece;
    piece.parcel = next;
    piece.shape.assign(buffer, buffer + count);
    link->beyond.push_back(std::move(piece));
  }
}

// Whether a piece's first point in travel order lies at (x, y), give or take the unit the entry
// point's rounding may move it.
bool BeginsAt(const RT_ShapePoint* points, uint32_t count, bool reverse, int32_t x, int32_t y) {
  if (count == 0) return false;
  const RT_ShapePoint& first = points[reverse ? count - 1 : 0];
  return std::abs(first.x - x) <= 1 && std::abs(first.y - y) <= 1;
}

// A run may begin on its parcel's edge with a link whose piece there lies in the parcel across (a
// search end's link, listed once from the end and again for the rest of it): the piece found in the
// run's parcel then ends at the entry instead of beginning there, and drawing it went back over the
// link and forth again. The piece across the edge that begins at the entry is taken in its place.
void TakePieceAcrossEntry(LinkParcels* parcels, int32_t level, const uint16_t id[2], bool reverse, uint32_t entry,
                          KWI_ParcelCode* parcel, RT_LinkItem* item, RT_ShapeOutput* shape,
                          std::vector<RT_ShapePoint>* buffer) {
  const int32_t x = KWI_XOf(entry), y = KWI_YOf(entry);
  const uint32_t count = std::min<uint32_t>(shape->count, static_cast<uint32_t>(buffer->size()));
  if (BeginsAt(buffer->data(), count, reverse, x, y)) return;
  KWI_ParcelCode across;
  int16_t ax = 0, ay = 0;
  if (!AcrossEdge(level, *parcel, x, y, &across, &ax, &ay)) return;
  const uint32_t moved = KWI_PackXY(ax, ay);
  std::vector<RT_ShapePoint> other(buffer->size());
  RT_LinkItem otherItem;
  RT_ShapeOutput otherShape;
  if (!QueryLinkIn(parcels, level, across, id, reverse ? 1 : 0, &otherItem, &otherShape, other.data(), &moved)) return;
  if (!BeginsAt(other.data(), std::min<uint32_t>(otherShape.count, static_cast<uint32_t>(other.size())), reverse, ax, ay))
    return;
  *parcel = across;
  *item = otherItem;
  *shape = otherShape;
  buffer->swap(other);
}

// The level and the link numbers of a run entry.
struct RunRange {
  int32_t level = -1;
  uint32_t first = 0, last = 0;
  bool Holds(int32_t l, uint32_t link) const { return l == level && link >= first && link <= last; }
};

RunRange RangeOfRun(const uint8_t* run) {
  const uint32_t first = PATH_LinkRefFirst(run + PDM_LE_REF);
  return RunRange{(PATH_Le16(run + PDM_LE_KIND) >> 8) & 0x0F, first, first + PATH_Le16(run + PDM_LE_SPAN)};
}

// Looks up each link of a run in one parcel of the map data. A link is looked for at the level of
// the link before it when that one was found; the first link of a run has none before it and is
// looked for on every level, level 0 first: a run of the upper network gives its position at that
// level, while its links lie in the level-0 parcels as well. A link missing from the map data is
// left out. `next` is the route's next run entry (null after the last).
void FindRunLinks(LinkParcels* parcels, const uint8_t* run, const KWI_ParcelCode& runParcel,
                  const uint8_t* next, NC_RunLinks* out) {
  static const int32_t kNeighbours[9][2] = {{0, 0},  {0, -1}, {0, 1},  {-1, 0}, {-1, -1},
                                            {-1, 1}, {1, 0},  {1, -1}, {1, 1}};
  static const int32_t kLevels[4] = {0, 2, 4, 6};
  std::memcpy(out->run, run, sizeof out->run);
  out->parcel = runParcel;
  out->links.clear();
  const uint32_t first = PATH_LinkRefFirst(run + PDM_LE_REF);
  const uint32_t further = PATH_Le16(run + PDM_LE_SPAN);
  const uint16_t attr = PATH_Le16(run + PDM_LE_KIND);
  const bool reverse = (attr & kRunReverse) != 0;
  const uint32_t position = PATH_Le32(run + PDM_LE_X);
  KWI_ParcelCode currentParcel = runParcel;
  int32_t currentLevel = (attr >> 8) & 0x0F;
  bool previousFound = false;
  std::vector<RT_ShapePoint> buffer(kShapeBufferBytes / sizeof(RT_ShapePoint));
  const RunRange following = next != nullptr ? RangeOfRun(next) : RunRange{};

  for (uint32_t n = 0; n <= further; ++n) {
    const uint32_t linkNumber = reverse ? first + further - n : first + n;
    const uint16_t id[2] = {static_cast<uint16_t>(linkNumber >> 16), static_cast<uint16_t>(linkNumber)};
    RT_LinkItem item;
    RT_ShapeOutput shape;
    KWI_ParcelCode foundParcel;
    int32_t foundLevel = -1;
    const int32_t* levels = previousFound ? &currentLevel : kLevels;
    const size_t levelCount = previousFound ? 1 : 4;
    for (size_t l = 0; l < levelCount && foundLevel < 0; ++l) {
      const int32_t level = levels[l];
      KWI_ParcelCode base = currentParcel;
      if (level != currentLevel) {
        int32_t lon = 0, lat = 0;
        KWI_ParcelCode code;
        int16_t xy[2];
        if (KWI_ParcelToLonLat(currentParcel.latWord, currentParcel.lonWord, position, currentLevel, &lon,
                               &lat) &&
            KWI_ToLocalXY(lon, lat, level, &code, xy))
          base = code;
      }
      for (const auto& d : kNeighbours) {
        KWI_ParcelCode parcel = base;
        if ((d[0] != 0 || d[1] != 0) &&
            !KWI_NeighbourParcel(d[1], d[0], level, base.latWord, base.lonWord, &parcel))
          continue;
        // The run's entry point is given in its own parcel at its own level, where its first link
        // is looked for first.
        const bool atEntry = n == 0 && level == ((attr >> 8) & 0x0F) && parcel == runParcel;
        if (QueryLinkIn(parcels, level, parcel, id, reverse ? 1 : 0, &item, &shape, buffer.data(),
                        atEntry ? &position : nullptr)) {
          foundParcel = parcel;
          foundLevel = level;
          if (out->links.empty() && level == ((attr >> 8) & 0x0F) && parcel == runParcel)
            TakePieceAcrossEntry(parcels, level, id, reverse, position, &foundParcel, &item, &shape, &buffer);
          break;
        }
      }
    }
    previousFound = foundLevel >= 0;
    if (!previousFound) continue;  // missing from the map data: the next link looks on every level
    currentParcel = foundParcel;
    currentLevel = foundLevel;
    NC_FoundLink found;
    found.item = item;
    found.parcel = foundParcel;
    found.level = foundLevel;
    found.legStart = (n == 0 && (attr & kRunLegStart) != 0) ? 1 : 0;
    found.shape.assign(buffer.begin(), buffer.begin() + std::min<size_t>(shape.count, buffer.size()));
    // A link crossing parcel edges lies in one piece a parcel under the same identifier: each piece
    // after the first is read on across the edge the one before ends at. With the first piece alone
    // the shape ran straight from its edge to the next link, and the next link, beyond a parcel the
    // first piece's neighbours do not reach, was not found at all: so on a run of a level above the
    // one its links were found on, which spans many of that level's parcels, and on a level-0 run
    // whose network unit reaches over several parcels. Where the route lists a link again in the
    // next run (in the parcel its next piece lies in, or once more from a search end), that run
    // draws the pieces.
    if (!following.Holds((attr >> 8) & 0x0F, linkNumber)) {
      ReadPiecesBeyond(parcels, foundLevel, id, reverse, &found, buffer.data());
      if (!found.beyond.empty()) currentParcel = found.beyond.back().parcel;
    }
    out->links.push_back(std::move(found));
  }
}

// The links and the thinned shape of one run entry from its looked-up links; 1 when a point was
// produced. With keepLinkEnds each link's last point stays even when it lies within the thinning
// distance: a leg's first or last run is trimmed to the leg's end point, and a short end link thinned
// to its first point alone could not be trimmed, so the route was drawn from a point up to the
// thinning distance beyond its start (or stopped as far short of its destination).
int EmitRunShape(const NC_RunLinks& found, std::vector<GEO_Pair>* points, std::vector<NC_RouteLink>* links,
                 bool keepLinkEnds = false) {
  const uint16_t attr = PATH_Le16(found.run + PDM_LE_KIND);
  const bool reverse = (attr & kRunReverse) != 0;
  const uint32_t thinning = ThinningOf(attr & 0x0F);
  const size_t before = points->size();
  for (const NC_FoundLink& f : found.links) {
    uint32_t measured = 0;
    const size_t pieces = 1 + f.beyond.size();
    for (size_t q = 0; q < pieces; ++q) {
      const KWI_ParcelCode& parcel = q == 0 ? f.parcel : f.beyond[q - 1].parcel;
      const std::vector<RT_ShapePoint>& shape = q == 0 ? f.shape : f.beyond[q - 1].shape;
      const uint32_t count = static_cast<uint32_t>(shape.size());
      for (uint32_t j = 0; j < count; ++j) {
        const RT_ShapePoint& s = shape[reverse ? count - 1 - j : j];
        GEO_Pair p{};
        if (!KWI_ParcelToLonLat(parcel.latWord, parcel.lonWord, KWI_PackXY(s.x, s.y), f.level, &p.longitude,
                                &p.latitude))
          continue;
        if ((q == 0 && j == 0) || points->size() == before) {
          points->push_back(p);
          continue;
        }
        uint32_t d = Metres(points->back(), p);
        measured += d;
        if (d > thinning || (keepLinkEnds && q + 1 == pieces && j + 1 == count && d > 0)) points->push_back(p);
      }
    }
    if (links != nullptr) {
      NC_RouteLink link;
      link.item = f.item;
      link.legStart = f.legStart;
      link.measured = measured;
      links->push_back(link);
    }
  }
  return points->size() > before ? 1 : 0;
}

// A level-0 parcel point brought into the parcel of base: unchanged in the same parcel, shifted by
// whole parcels from one of its eight neighbours; false otherwise.
bool IntoParcel(const KWI_ParcelCode& base, const KWI_ParcelCode& code, int32_t x, int32_t y, int32_t* outX,
                int32_t* outY) {
  if (code == base) {
    *outX = x;
    *outY = y;
    return true;
  }
  for (int32_t dy = -1; dy <= 1; ++dy) {
    for (int32_t dx = -1; dx <= 1; ++dx) {
      if (dx == 0 && dy == 0) continue;
      KWI_ParcelCode n;
      if (KWI_NeighbourParcel(dy, dx, 0, base.latWord, base.lonWord, &n) && n == code) {
        *outX = x + dx * kParcelUnits;
        *outY = y + dy * kParcelUnits;
        return true;
      }
    }
  }
  return false;
}

struct LocalPoint {
  KWI_ParcelCode code;
  int32_t x = 0, y = 0;
  bool ok = false;
};

LocalPoint ToLocal(const GEO_Pair& p) {
  LocalPoint l;
  int16_t xy[2] = {0, 0};
  l.ok = KWI_ToLocalXY(p.longitude, p.latitude, 0, &l.code, xy) != 0;
  l.x = xy[0];
  l.y = xy[1];
  return l;
}

bool Packable(int32_t v) { return v >= INT16_MIN && v <= INT16_MAX; }

// The segment of t nearest to p (its end index j, from 1) and the foot of the perpendicular; the
// earlier segment wins a tie. False when no segment can be compared.
}  // namespace

bool NC_FindNearestSegment(const std::vector<GEO_Pair>& t, const GEO_Pair& p, size_t* segment, GEO_Pair* foot) {
  if (t.size() < 2) return false;
  const LocalPoint lp = ToLocal(p);
  if (!lp.ok) return false;
  bool any = false;
  int32_t best = 0;
  for (size_t j = 1; j < t.size(); ++j) {
    const LocalPoint a = ToLocal(t[j - 1]), b = ToLocal(t[j]);
    if (!a.ok || !b.ok) continue;
    int32_t bx, by, px, py;
    if (!IntoParcel(a.code, b.code, b.x, b.y, &bx, &by) || !IntoParcel(a.code, lp.code, lp.x, lp.y, &px, &py))
      continue;
    if (!Packable(bx) || !Packable(by) || !Packable(px) || !Packable(py)) continue;
    const uint32_t pa = KWI_PackXY(static_cast<int16_t>(a.x), static_cast<int16_t>(a.y));
    const uint32_t pb = KWI_PackXY(static_cast<int16_t>(bx), static_cast<int16_t>(by));
    const uint32_t pp = KWI_PackXY(static_cast<int16_t>(px), static_cast<int16_t>(py));
    uint16_t heading = 0;
    KWI_PointDirection(pa, pb, &heading);
    uint32_t f = 0;
    int32_t distance = 0;
    KWI_ClosestPointOnSegment(pp, pa, pb, heading, &f, &distance);
    if (any && distance >= best) continue;
    GEO_Pair g{};
    if (!KWI_ParcelToLonLat(a.code.latWord, a.code.lonWord, f, 0, &g.longitude, &g.latitude)) continue;
    any = true;
    best = distance;
    *segment = j;
    *foot = g;
  }
  return any;
}

namespace {

void TrimStart(std::vector<GEO_Pair>* t, const GEO_Pair& p) {
  size_t j = 0;
  GEO_Pair foot{};
  if (!NC_FindNearestSegment(*t, p, &j, &foot)) return;
  t->erase(t->begin(), t->begin() + static_cast<std::ptrdiff_t>(j));
  t->insert(t->begin(), foot);
}

void TrimEnd(std::vector<GEO_Pair>* t, const GEO_Pair& p) {
  size_t j = 0;
  GEO_Pair foot{};
  if (!NC_FindNearestSegment(*t, p, &j, &foot)) return;
  t->erase(t->begin() + static_cast<std::ptrdiff_t>(j), t->end());
  t->push_back(foot);
}

}  // namespace

// ---- implementation: life cycle ----

void NC_RouteFacadeImpl::SetCtrlMaker(CtrlMaker maker) { g_ctrlMaker = maker; }

const NC_ShapeThinning& NC_RouteFacadeImpl::GetThinning() { return g_thinning; }

NC_RouteFacadeImpl* NC_RouteFacadeImpl::Instance() {
  NC_RouteFacadeImpl* impl = g_impl.load(std::memory_order_acquire);
  if (impl != nullptr) return impl;
  std::lock_guard<std::mutex> lock(g_create);
  impl = g_impl.load(std::memory_order_acquire);
  if (impl != nullptr) return impl;
  impl = new (std::nothrow) NC_RouteFacadeImpl();
  if (impl == nullptr) return nullptr;
  impl->Start();
  g_impl.store(impl, std::memory_order_release);
  return impl;
}

void NC_RouteFacadeImpl::Start() {
  stopFlag_ = 0;
  shapePoints_.clear();
  sectionStarts_.clear();
  BusyHold hold;
  AL_MemorySystem_Start();
  if (KWI_DataService* data = KWI_DataService::Instance()) data->Start();
  if (TollControl* toll = TollControl_GetInstance()) {
    toll->CreateHeadLoader();
    toll->AttachHeadArea();
  }
  stopFlag_ = 0;
  ctrl_ = g_ctrlMaker != nullptr ? g_ctrlMaker() : new (std::nothrow) PATH_Ctrl();
  if (ctrl_ != nullptr) {
    ctrl_->OnStart();
    ctrl_->SetAbortFlag(&stopFlag_);
  }
  executeArg_ = 0;
  routeData_ = PATH_ServiceTable.get != nullptr ? PATH_ServiceTable.get() : nullptr;
  if (routeData_ != nullptr) {
    routeData_->Init();
    routeData_->Start();
    storeId_ = routeData_->PrepareWorkArea();
  }
  if (ctrl_ != nullptr) ctrl_->SetRouteWorkEntry(storeId_);
  g_storeId.store(storeId_);
  currentRoute_ = NC_NO_ROUTE;
  shapeRoute_ = NC_NO_ROUTE;
  pointCount_ = 0;
  request_.Clear();
  ForgetReroutePlace();
  std::memset(&result_, 0, sizeof result_);
  linkListRebuilt_ = 0;
  aveSpeed1_ = 80;
  aveSpeed2_ = 80;
  aveSpeed3_ = 30;
  g_thinning = NC_ShapeThinning{20, 10, 100};
  StampLocalTime();
  holidays_ = new (std::nothrow) NC_HolidayCalendar();
  if (holidays_ != nullptr) holidays_->Load();
  PATH_SetHolidayCalendar(&NC_RouteFacadeImpl::IsHoliday);
}

void NC_RouteFacadeImpl::Shutdown() {
  PATH_SetHolidayCalendar(nullptr);
  delete ctrl_;
  ctrl_ = nullptr;
  if (PATH_ServiceTable.destroy != nullptr) PATH_ServiceTable.destroy();
  routeData_ = nullptr;
  storeId_ = nullptr;
  g_storeId.store(nullptr);
  TollControl_Destroy();
  KWI_DataService::Destroy();
  AL_MemorySystem_Stop();
  AL_FileAccess::GetInstance();
  AL_FileAccess::ReleaseInstance();
  delete holidays_;
  holidays_ = nullptr;
  std::vector<GEO_Pair>().swap(shapePoints_);
  std::vector<NC_ShapeSection>().swap(sectionStarts_);
}

uint16_t NC_RouteFacadeImpl::IsHoliday(const uint8_t date[8]) {
  NC_RouteFacadeImpl* impl = g_impl.load(std::memory_order_acquire);
  if (impl == nullptr || impl->holidays_ == nullptr || date == nullptr) return 0;
  return static_cast<uint16_t>(impl->holidays_->Query(date));
}

void NC_RouteFacadeImpl::StampLocalTime() {
  SYSTEMTIME st{};
  GetLocalTime(&st);
  PutBcdStamp(departure_, st.wYear, st.wMonth, st.wDay, st.wDayOfWeek, st.wHour, st.wMinute, st.wSecond);
}

void NC_RouteFacadeImpl::ForgetShape() {
  shapePoints_.clear();
  sectionStarts_.clear();
  shapeRoute_ = NC_NO_ROUTE;
}

void NC_RouteFacadeImpl::ClearPointsLocked() {
  pointCount_ = 0;
  pointRefused_ = false;
  result_.SetRouteCount(0);
  currentRoute_ = NC_NO_ROUTE;
  ForgetShape();
  runLinks_.clear();
}

// ---- search ----

void NC_RouteFacadeImpl::ForgetReroutePlace() {
  // As the guidance's route status reads off the route: no link index, no link, no link ahead; and
  // no guide point. A re-route from here leaves the re-route record as the route carries it.
  std::memset(rerouteA_, 0, sizeof rerouteA_);
  PATH_PutLe16(rerouteA_ + 2, 0xFFFF);
  PATH_PutLe32(rerouteA_ + 4, 0xFFFFFFFFu);
  std::memset(rerouteA_ + 22, 0xFF, sizeof rerouteA_ - 22);
  std::memset(rerouteB_, 0, sizeof rerouteB_);
  PATH_PutLe16(rerouteB_, 0xFFFF);
}

bool NC_RouteFacadeImpl::SearchLocked() {
  // A point the request had no room for was the destination or a via point before it: searched
  // without it, the route would end at the wrong place. Refused as route planning refuses more points
  // than a request holds, before anything is searched or stored.
  if (pointRefused_) {
    lastCode_ = PATH_ERR_POINTS_TOO_MANY;
    std::memset(&result_, 0, sizeof result_);
    ClearPointsLocked();
    return false;
  }
  for (int32_t i = 0; i < pointCount_; ++i) {
    PATH_RequestPoint& p = request_.points[i];
    p.SetPositionCount(1);
    p.positions[0].SetEntryId(PATH_ENTRY_ID_NONE);
  }
  request_.SetRoutesWanted(1);
  request_.SetPointCount(static_cast<uint16_t>(pointCount_));
  request_.SetDepartureTime(departure_);
  const uint16_t speeds[3] = {aveSpeed1_, aveSpeed2_, aveSpeed3_};
  for (uint32_t i = 0; i < PATH_SPEED_COUNT; ++i) request_.SetSpeed(i, speeds[i % 3]);
  std::memset(&result_, 0, sizeof result_);
  g_thinning = NC_ShapeThinning{20, 10, 100};
  // Every search, successful or not, leaves no shape behind, nor links looked up for one.
  ForgetShape();
  runLinks_.clear();

  const bool reroute = request_.Has(PATH_REROUTE_MASK);
  if (ctrl_ != nullptr) {
    ctrl_->SetRerouteAreas(reroute ? rerouteA_ : nullptr, reroute ? rerouteB_ : nullptr);
    // A re-route is classified by where the car was: the last position the guidance gave its
    // engine, which the position store keeps. The store is fetched per search because the guidance
    // facade may have released it since; a plain search keeps a new record.
    ctrl_->AttachPositionStore(reroute ? LOC_PositionInstanceViaTable() : nullptr);
  }
  lastCode_ = ctrl_ != nullptr ? ctrl_->Execute(&request_, executeArg_, &result_) : PATH_ERR_CONTROL;
  bool ok = lastCode_ == 0;
  // A place is good for the one re-route it was taken for.
  ForgetReroutePlace();
  if (ok) {
    for (uint16_t i = 0; i < result_.GetRouteCount(); ++i) ctrl_->CommitRoute(i);
    if (routeData_ != nullptr) routeData_->SR_SaveTempRoute(0);
    linkListRebuilt_ = 0;
    currentRoute_ = NC_NO_ROUTE;
    // The committed routes stay in the store; the screens treat the search as failed.
    ok = CountRouteLinks() <= NC_ROUTE_MAX_LINKS;
  }
  if (!ok) ClearPointsLocked();
  return ok;
}

// ---- selection, expansion and shape ----

uint32_t NC_RouteFacadeImpl::CountRouteLinks() {
  GuideData g;
  if (!g.Load(routeData_, PDM_CURRENT_ROUTE)) return 0;
  uint32_t n = 0;
  for (uint32_t k = 0; k < g.runs; ++k) n += PATH_Le16(g.Run(k) + PDM_LE_SPAN) + 1u;
  return n;
}

uint32_t NC_RouteFacadeImpl::ExpandRouteLinks(std::vector<NC_RouteLink>* out) {
  out->clear();
  GuideData g;
  if (!g.Load(routeData_, currentRoute_)) return 0;
  out->reserve(CountRouteLinks() + 1);
  RunWalk walk(g);
  std::vector<GEO_Pair> points;
  runLinks_.resize(g.runs);
  LinkParcels parcels;
  for (uint32_t k = 0; k < g.runs; ++k) {
    KWI_ParcelCode parcel;
    walk.Next(k, &parcel);
    points.clear();
    FindRunLinks(&parcels, g.Run(k), parcel, k + 1 < g.runs ? g.Run(k + 1) : nullptr, &runLinks_[k]);
    EmitRunShape(runLinks_[k], &points, out);
  }
  return static_cast<uint32_t>(out->size());
}

int NC_RouteFacadeImpl::SelectRoute() {
  if (linkListRebuilt_ == 1) return 1;
  linkListRebuilt_ = 1;
  std::vector<NC_RouteLink> items;
  const uint32_t n = ExpandRouteLinks(&items);
  if (n > NC_ROUTE_MAX_LINKS || routeData_ == nullptr) return 0;
  if (routeData_->SR_SaveTempRoute(currentRoute_) != 0) return 0;
  routeData_->LockRouteStore();
  uint8_t* record = nullptr;
  int result = 0;
  if (routeData_->GetRouteSlot(PDM_CURRENT_ROUTE, &record) == 0 && record != nullptr) {
    uint8_t* head = record + PDM_REC_GUIDE_DATA;
    const uint32_t reach = PDM_CURRENT_ROUTE_EXTENT - PDM_REC_GUIDE_DATA;
    const uint64_t listAt = 2ull * PDM_REBUILT_LINKS_WORD;
    // Only a list that fits inside the current route's area is written.
    if (listAt + static_cast<uint64_t>(n) * PDM_LINK_ENTRY_SIZE <= reach) {
      PATH_PutLe16(head + PDM_GD_PARCELS_WORD, PATH_Le16(head + PDM_GD_LINKS_WORD));
      PATH_PutLe16(head + PDM_GD_LINKS_WORD, static_cast<uint16_t>(PDM_REBUILT_LINKS_WORD));
      PATH_PutLe16(head + PDM_GD_LINK_COUNT, 0);
      head[2] = head[3] = head[6] = head[7] = 0;
      std::memset(head + listAt, 0, static_cast<size_t>(n) * PDM_LINK_ENTRY_SIZE);
      RT_GuideArea area;
      area.base = head;
      area.size = reach;
      area.maxLinks = static_cast<uint16_t>(NC_ROUTE_MAX_LINKS);
      area.maxParcels = static_cast<uint16_t>(PDM_REBUILT_MAX_PARCELS);
      area.maxFacilities = static_cast<uint16_t>(PDM_MAX_FACILITIES);
      for (uint32_t k = 0; k < n; ++k) {
        const uint16_t before = PATH_Le16(head + PDM_GD_LINK_COUNT);
        if (rtFillRouteLinkEntry(0, items[k].item, area) != 0) break;
        if (k == 0 || items[k].legStart == 1) {
          uint8_t* e = head + listAt + static_cast<uint64_t>(before) * PDM_LINK_ENTRY_SIZE;
          PATH_PutLe16(e + PDM_LE_KIND, static_cast<uint16_t>(PATH_Le16(e + PDM_LE_KIND) | kRunLegStart));
        }
      }
      result = 1;
    }
  }
  routeData_->UnlockRouteStore();
  return result;
}

void NC_RouteFacadeImpl::Select(uint16_t route) {
  if (route == currentRoute_) return;
  currentRoute_ = route;
  SelectRoute();
}

int NC_RouteFacadeImpl::BuildShape(uint16_t route) {
  GuideData g;
  if (!g.Load(routeData_, route)) return 1;
  RunWalk walk(g);
  LinkParcels parcels;
  int32_t leg = -1;
  std::vector<GEO_Pair> t;
  for (uint32_t k = 0; k < g.runs; ++k) {
    KWI_ParcelCode parcel;
    walk.Next(k, &parcel);
    const uint16_t attr = g.Attr(k);
    const bool legFirst = k == 0 || (attr & kRunLegStart) != 0;
    if (legFirst) ++leg;
    const bool legLast = k + 1 == g.runs || (g.Attr(k + 1) & kRunLegStart) != 0;
    t.clear();
    // The link list was rebuilt from the same runs just before: their links are not looked up again.
    if (k >= runLinks_.size() || !runLinks_[k].IsFor(g.Run(k), parcel)) {
      if (k >= runLinks_.size()) runLinks_.resize(k + 1);
      FindRunLinks(&parcels, g.Run(k), parcel, k + 1 < g.runs ? g.Run(k + 1) : nullptr, &runLinks_[k]);
    }
    if (EmitRunShape(runLinks_[k], &t, nullptr, legFirst || legLast) != 0) {
      GEO_Pair p{};
      if (legFirst && g.Point(static_cast<uint32_t>(leg), &p)) TrimStart(&t, p);
      if (legLast && g.Point(static_cast<uint32_t>(leg) + 1, &p)) TrimEnd(&t, p);
      shapePoints_.insert(shapePoints_.end(), t.begin(), t.end());
    } else {
      GEO_Pair p{};
      if (KWI_ParcelToLonLat(parcel.latWord, parcel.lonWord, PATH_Le32(g.Run(k) + PDM_LE_X), (attr >> 8) & 0x0F,
                             &p.longitude, &p.latitude))
        shapePoints_.push_back(p);
    }
    NC_ShapeSection s;
    s.points = static_cast<uint16_t>(shapePoints_.size());
    sectionStarts_.push_back(s);
  }
  runLinks_.clear();
  return 1;
}

uint16_t NC_RouteFacadeImpl::EnsureShape(uint16_t route) {
  if (!RouteInRange(route)) return 0;
  Select(route);
  if (shapeRoute_ != route) {
    ForgetShape();
    shapeRoute_ = route;
    BuildShape(route);
  }
  return static_cast<uint16_t>(shapePoints_.size());
}

bool NC_RouteFacadeImpl::FindRoad(uint32_t* distance, const GEO_Pair* coordinate, uint16_t kind) {
  *distance = 0;
  if (coordinate == nullptr) return false;
  PATH_LinkCandidate candidates[8] = {};
  // A destination takes the links of direction flag 1. A start takes the link a search would start
  // on: side flag B (which the map gives expressways) only as near as the nearest road and 5 m; the
  // side-B links alone measured a point on a town street to the nearest expressway.
  const AL_Status found =
      kind == PATH_POINT_KIND_START
          ? PATH_FindStartLink(0, coordinate->longitude, coordinate->latitude, kind, candidates)
          : PATH_FindStartLinks(1, 0, coordinate->longitude, coordinate->latitude, kind, candidates);
  if (found != 0) return false;
  GEO_Pair foot{};
  const PATH_LinkCandidate& c = candidates[0];
  if (!KWI_ParcelToLonLat(c.parcelCode[0], c.parcelCode[1], KWI_PackXY(static_cast<int16_t>(c.footX),
                                                                     static_cast<int16_t>(c.footY)),
                          0, &foot.longitude, &foot.latitude))
    return false;
  *distance = Metres(*coordinate, foot);
  return true;
}

// ---- the facade ----

NC_RouteFacade* NC_RouteFacade::Instance() {
  NC_RouteFacade* f = g_facade.load(std::memory_order_acquire);
  if (f != nullptr) return f;
  std::lock_guard<std::mutex> lock(g_create);
  f = g_facade.load(std::memory_order_acquire);
  if (f == nullptr) {
    f = new (std::nothrow) NC_RouteFacade();
    g_facade.store(f, std::memory_order_release);
  }
  return f;
}

void NC_RouteFacade::Destroy() {
  // The static calls make the implementation without the facade object (the program only uses
  // those): it is ended whether or not the object exists, and none is made here just to end it.
  // Left alive, it would keep the work store the route data freed and search on it next time.
  NC_RouteFacadeImpl* impl = g_impl.load(std::memory_order_acquire);
  {
    BusyHold hold;
    if (impl != nullptr) {
      impl->Shutdown();
      g_impl.store(nullptr, std::memory_order_release);
      delete impl;
    }
  }
  delete g_facade.exchange(nullptr);
}

void NC_RouteFacade::ResetRequest() {
  NC_RouteFacadeImpl* impl = NC_RouteFacadeImpl::Instance();
  if (impl == nullptr) return;
  BusyHold hold;
  impl->request_.Clear();
  impl->ClearPointsLocked();
  impl->StampLocalTime();
}

void NC_RouteFacade::ClearPoints() {
  NC_RouteFacadeImpl* impl = NC_RouteFacadeImpl::Instance();
  if (impl == nullptr) return;
  BusyHold hold;
  impl->ClearPointsLocked();
}

bool NC_RouteFacade::AddPoint(const GEO_Pair* coordinate, uint16_t kind) {
  NC_RouteFacadeImpl* impl = NC_RouteFacadeImpl::Instance();
  if (impl == nullptr || coordinate == nullptr) return false;
  BusyHold hold;
  if (impl->pointCount_ < 0 || impl->pointCount_ >= static_cast<int32_t>(PATH_MAX_ROUTE_POINTS)) {
    impl->pointRefused_ = true;
    return false;
  }
  PATH_RequestPoint& p = impl->request_.points[impl->pointCount_];
  p.SetCoordinate(*coordinate);
  p.positions[0].SetCoordinate(*coordinate);
  const uint16_t stored = (kind == 1 || kind == 2) ? kind : PATH_POINT_KIND_VIA;
  p.positions[0].SetFlags(static_cast<uint16_t>((p.positions[0].GetFlags() & ~PATH_POINT_KIND_MASK) | stored));
  ++impl->pointCount_;
  return true;
}

void NC_RouteFacade::SetSearchFlags(uint32_t requestWord) {
  NC_RouteFacadeImpl* impl = NC_RouteFacadeImpl::Instance();
  if (impl == nullptr) return;
  WaitBusy();
  impl->request_.SetRequestWord(requestWord);
}

void NC_RouteFacade::TakeReroutePlace() {
  NC_RouteFacadeImpl* impl = NC_RouteFacadeImpl::Instance();
  if (impl == nullptr) return;
  BusyHold hold;
  GDM_Proxy* gdm = GDM_AccessGetInstance();
  if (gdm == nullptr) {
    impl->ForgetReroutePlace();
    return;
  }
  gdm->GetRoutePosition(impl->rerouteA_);
  gdm->GetAdviserTag(impl->rerouteB_);
}

void NC_RouteFacade::SetPointFlags(uint16_t value) {
  NC_RouteFacadeImpl* impl = NC_RouteFacadeImpl::Instance();
  if (impl == nullptr) return;
  WaitBusy();
  for (int32_t i = 0; i < impl->pointCount_; ++i) impl->request_.SetCondition(static_cast<uint32_t>(i), value);
}

uint16_t NC_RouteFacade::GetFirstPointFlag() {
  NC_RouteFacadeImpl* impl = NC_RouteFacadeImpl::Instance();
  if (impl == nullptr) return 0;
  WaitBusy();
  return impl->pointCount_ > 0 ? impl->request_.GetCondition(0) : 0;
}

bool NC_RouteFacade::Search() {
  NC_RouteFacadeImpl* impl = NC_RouteFacadeImpl::Instance();
  if (impl == nullptr) return false;
  BusyHold hold;
  return impl->SearchLocked();
}

uint16_t NC_RouteFacade::GetRouteCount() {
  NC_RouteFacadeImpl* impl = NC_RouteFacadeImpl::Instance();
  if (impl == nullptr) return 0;
  WaitBusy();
  return impl->result_.GetRouteCount();
}

namespace {
// One query of stored route i under the busy flag: the route selected, then read through route
// planning's reader; none when i is not below the route count or the route cannot be read.
template <typename T, typename Read>
T QueryStored(uint16_t route, T none, Read read) {
  NC_RouteFacadeImpl* impl = NC_RouteFacadeImpl::Instance();
  if (impl == nullptr) return none;
  BusyHold hold;
  if (!impl->RouteInRange(route)) return none;
  impl->Select(route);
  PDM_RouteAccessor reader;
  if (!reader.Attach(route)) return none;
  const T value = read(reader, none);
  reader.Detach();
  return value;
}
}  // namespace

uint16_t NC_RouteFacade::GetRouteLinkCount(uint16_t route) {
  return QueryStored<uint16_t>(route, 0, [](PDM_RouteAccessor& r, uint16_t) { return r.GetLinkCount(); });
}

uint16_t NC_RouteFacade::BuildRouteShape(uint16_t route) {
  NC_RouteFacadeImpl* impl = NC_RouteFacadeImpl::Instance();
  if (impl == nullptr) return 0;
  BusyHold hold;
  return impl->EnsureShape(route);
}

bool NC_RouteFacade::GetShapePoint(GEO_Pair* out, uint16_t route, uint32_t point) {
  NC_RouteFacadeImpl* impl = NC_RouteFacadeImpl::Instance();
  if (impl == nullptr || out == nullptr) return false;
  BusyHold hold;
  impl->EnsureShape(route);
  if (!impl->RouteInRange(route) || point >= impl->shapePoints_.size()) return false;
  *out = impl->shapePoints_[point];
  return true;
}

int32_t NC_RouteFacade::GetShapeSection(uint16_t route, uint32_t point) {
  NC_RouteFacadeImpl* impl = NC_RouteFacadeImpl::Instance();
  if (impl == nullptr) return -1;
  BusyHold hold;
  if (!impl->RouteInRange(route)) return -1;
  impl->EnsureShape(route);
  for (size_t k = 0; k < impl->sectionStarts_.size(); ++k)
    if (impl->sectionStarts_[k].points > point) return static_cast<int32_t>(k);
  return -1;
}

uint32_t NC_RouteFacade::GetRouteDistance(uint16_t route) {
  return QueryStored<uint32_t>(route, 0, [](PDM_RouteAccessor& r, uint32_t none) {
    uint32_t metres = 0;
    return r.GetDistance(&metres) == 0 ? metres : none;
  });
}

uint32_t NC_RouteFacade::GetRouteTimes(uint16_t route) {
  return QueryStored<uint32_t>(route, 0, [](PDM_RouteAccessor& r, uint32_t none) {
    int32_t standard = 0, learned = 0;
    return r.GetTimes(&standard, &learned) == 0 ? static_cast<uint32_t>(standard) : none;
  });
}

int32_t NC_RouteFacade::GetRouteToll(uint16_t route) {
  return QueryStored<int32_t>(route, 0, [](PDM_RouteAccessor& r, int32_t none) {
    int32_t toll = 0;
    if (r.GetToll(&toll) != 0) return none;
    return toll == -1 ? -1 : toll * 10;
  });
}

uint8_t NC_RouteFacade::GetLinkDirFlag(uint16_t route, uint16_t link) {
  return QueryStored<uint8_t>(route, 0, [link](PDM_RouteAccessor& r, uint8_t) {
    return static_cast<uint8_t>(r.GetLinkDirFlag(link) != 0 ? 1 : 0);
  });
}

bool NC_RouteFacade::DistanceToRoad(uint32_t* distance, const GEO_Pair* coordinate) {
  NC_RouteFacadeImpl* impl = NC_RouteFacadeImpl::Instance();
  if (impl == nullptr || distance == nullptr) return false;
  BusyHold hold;
  return impl->FindRoad(distance, coordinate, PATH_POINT_KIND_DESTINATION);
}

bool NC_RouteFacade::DistanceToRoad2(uint32_t* distance, const GEO_Pair* coordinate) {
  NC_RouteFacadeImpl* impl = NC_RouteFacadeImpl::Instance();
  if (impl == nullptr || distance == nullptr) return false;
  BusyHold hold;
  return impl->FindRoad(distance, coordinate, PATH_POINT_KIND_START);
}

int32_t NC_RouteFacade::SetRouteFolder(NC_TextRef folder) {
  // The implementation first: its map-data tables and calendar load from the folder in force.
  NC_RouteFacadeImpl::Instance();
  std::u16string text;
  if (!LoadResString(text, folder)) {
    if (folder.GetText() == nullptr) return 0;
    text = folder.GetText();
  }
  DataRoot_Set(text.c_str());
  return 1;
}

#define NC_SPEED_ACCESSORS(n)                                         \
  uint16_t NC_RouteFacade::GetAveSpeed##n() {                         \
    NC_RouteFacadeImpl* impl = NC_RouteFacadeImpl::Instance();        \
    return impl != nullptr ? impl->aveSpeed##n##_ : 0;                \
  }                                                                   \
  void NC_RouteFacade::SetAveSpeed##n(uint16_t v) {                   \
    if (NC_RouteFacadeImpl* impl = NC_RouteFacadeImpl::Instance())    \
      impl->aveSpeed##n##_ = v;                                       \
  }
NC_SPEED_ACCESSORS(1)
NC_SPEED_ACCESSORS(2)
NC_SPEED_ACCESSORS(3)
#undef NC_SPEED_ACCESSORS

void NC_RouteFacade::SetDepartureTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                                      uint16_t second) {
  NC_RouteFacadeImpl* impl = NC_RouteFacadeImpl::Instance();
  if (impl == nullptr) return;
  PutBcdStamp(impl->departure_, year, month, day, PATH_WeekdayOf(year, month, day), hour, minute, second);
}
