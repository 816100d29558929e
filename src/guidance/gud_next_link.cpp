/*
 * Finds the links that leave the end of a given link, works out the turn angle to each and picks
 * the one to follow. Search fetches the candidates, fills a branch table column by column and
 * chooses by route, by smallest turn or by a given id; the branches not chosen go to the branch
 * store. The arrival angle is carried from call to call through carriedAngle, so links have to be
 * searched in travel order. The second half reads the map parcel records that hold such links,
 * through a holder that owns the accessor.
 */
#include "guidance/gud_next_link.h"

#include <cstdlib>

#include "guidance/gud_link.h"
#include "mapdata/kwi_accessors.h"
#include "mapdata/kwi_records.h"
#include "platform/log.h"
#include "routeplan/path_bytes.h"
#include "routeplan/pdm_route_reader.h"
#include "routeplan/rt_link_utils.h"
#include "routeplan/rt_next_links.h"

namespace {
const WCHAR kSource[] = u"GUD_GP_GetNextLinkAndAngle";
constexpr uint32_t kSubRecordLinks = 0;
constexpr uint32_t kSubRecord2 = 2;

uint32_t StartXY(const RT_LinkItem& r) { return GUD_PointXY(r, GUD_P0); }
uint32_t EndXY(const RT_LinkItem& r) { return GUD_PointXY(r, GUD_P3); }

// The direction of the segment leaving the link's start in travel direction.
uint32_t FirstSegmentDirection(const RT_LinkItem& r, uint16_t* angle) {
  uint32_t points[2];
  uint16_t word = 0;
  const uint32_t s = GUD_LinkEndSegment(r, true, points, &word);
  if (s != 0) return s;
  return GUD_SegmentDirection(points, r.head.parcel, angle);
}

// The one of two candidates that is not the link the walk came from.
const RT_LinkItem& OtherOfTwo(const RT_LinkItem* items) { return items[0].ringClosed == 1 ? items[1] : items[0]; }

}  // namespace

// Sets the flag to 1 when the restriction code covers the link's direction: 3 for both, 1 for
// direction 0, 2 for direction 1. A code for the opposite direction leaves the flag as it was, so
// the caller has to preset it.
void GUD_BranchRestriction(const RT_LinkItem& c, uint8_t* flag) {
  const uint8_t direction = c.head.direction;
  uint16_t code = 0;
  if (direction == 0) {
    code = (c.segAttr[0] & 0x8000) != 0 ? (GUD_ForwardRestriction(c) & 3) : 0;
  } else {
    code = GUD_BackwardRestriction(c) & 3;
  }
  if (code == 3 || (code == 1 && direction == 0) || (code == 2 && direction == 1)) {
    *flag = 1;
  } else if (code == 0) {
    *flag = 0;
  }
}

namespace {

void FillColumns(const RT_LinkItem& c, uint32_t i, GUD_BranchTable* t) {
  t->flag[i] = static_cast<uint8_t>((c.segAttr[0] >> 14) & 1);
  // 0xFFFF is passed through whole; shifted and masked it would read as 7, an ordinary value.
  t->attribute[i] = c.head.attrC == 0xFFFF ? 0xFFFF : static_cast<uint16_t>((c.head.attrC >> 6) & 7);
  t->kind[i] = GUD_LinkKindOf(c);
  // MarkClass4 has to run before this. Class 4 candidates are split by side into 1 or 2, and
  // StraightBranch treats these two as equal.
  if (t->class4[i] != 0) {
    const uint16_t side = GUD_SideClass(GUD_PointWord(c, GUD_P0), c.head.direction);
    t->roadClass[i] = (side == 1 || side == 2) ? 2 : 1;
  } else {
    t->roadClass[i] = GUD_RoadClassOf(c);
  }
  t->p0Word[i] = GUD_PointWord(c, GUD_P0);
  t->kindWord[i] = c.linkAttr;
  t->lastWord[i] = static_cast<uint16_t>(c.shapeRef >> 16);
  t->road[i] = static_cast<uint16_t>(15 - c.block);
  t->direction[i] = c.head.direction;
}

int32_t Magnitude(int16_t angle) { return std::abs(static_cast<int32_t>(angle)); }
}  // namespace

int32_t GUD_GP_GetNextLinkAndAngle::Search(const RT_RouteLinkPair& pair, const GUD_LinkRecord& current,
                                           GUD_NextLinkMode mode, RT_LinkItem* next, GUD_BranchTable* table,
                                           RT_ShapeOutput* shape, GUD_BranchStoreEntry* others,
                                           const GUD_CandidateAreas& areas, uint16_t* carriedAngle) {
  // Returns the route step's value in the route and shape modes. The straight and given modes
  // leave the initial value in place unless an error occurs or the given link isn't found. In
  // given mode next is an input that names the wanted link.
  GUD_ScopeGuard guard;
  RT_LinkItem* cand = areas.candidates;
  RT_ShapeOutput descriptors[RT_NEXT_LINKS_MAX];
  const bool shapes = mode == GUD_NEXT_SHAPE;
  uint16_t n = 0;
  const AL_Status walked =
      rtGetNextLinkAndShape(current.item.head, StartXY(current.item), EndXY(current.item), cand, descriptors,
                            shapes ? areas.shapeBuffer : nullptr, shapes ? areas.shapeCapacity : 0, &n);
  if (walked != 0) {
    LOG_ReportError(kSource, __LINE__, walked, n);
    return GUD_NEXT_NONE;
  }

  uint16_t in = 0;
  const bool withTable = mode != GUD_NEXT_SHAPE && table != nullptr;
  if (mode != GUD_NEXT_SHAPE) {
    if (table != nullptr) {
      *table = GUD_BranchTable{};
      table->continuing = GUD_NO_BRANCH;
      MarkClass4(n, cand, table);
    }
    uint32_t points[2];
    uint16_t word = 0;
    if (GUD_LinkEndSegment(current.item, false, points, &word) != 0) return GUD_NEXT_NONE;
    GUD_SegmentDirection(points, current.item.head.parcel, &in);
    // With two links at the node the one leading on supplies the direction; with another count the
    // angle of the previous call is used. The first link is left out, as it has no earlier link to
    // take an angle from.
    if (current.firstLinkFlag == 0 && GUD_LinkLength(current.item) < GUD_CONNECTOR_METRES) {
      // Arriving over a connector: its own direction says nothing about the turn.
      if (n != 2) {
        in = *carriedAngle;
      } else if (FirstSegmentDirection(OtherOfTwo(cand), &in) == GUD_ERR_BAD_DIRECTION) {
        return GUD_NEXT_NONE;
      }
    }
    *carriedAngle = in;
  }

  int32_t result = GUD_NEXT_NO_CANDIDATE;
  bool matched = false;
  uint32_t widen = 0;  // raised by 2 for every zero-length first segment
  for (uint32_t i = 0; i < n; ++i) {
    RT_LinkItem& c = cand[i];
    const bool comeFrom = c.ringClosed == 1;
    if (mode != GUD_NEXT_SHAPE) {
      uint16_t out = 0;
      const uint32_t s = FirstSegmentDirection(c, &out);
      if (s == GUD_ERR_BAD_DIRECTION) return GUD_NEXT_NONE;
      if (s == GUD_ERR_ZERO_SEGMENT) widen += 2;
      // The direction of a very short candidate is unreliable too. If the node beyond it has
      // exactly two links, the other one's direction is used instead; otherwise the candidate is
      // taken as straight on, or as pointing back if it is the link come from.
      if (GUD_LinkLength(c) < GUD_CONNECTOR_METRES) {
        bool lookedThrough = false;
        if (n > 2 && areas.second != nullptr) {
          uint16_t beyond = 0;
          if (rtGetNextLinkAndShape(c.head, StartXY(c), EndXY(c), areas.second, nullptr, nullptr, 0, &beyond) == 0 &&
              beyond == 2) {
            FirstSegmentDirection(OtherOfTwo(areas.second), &out);
            widen = 0;
            lookedThrough = true;
          }
        }
        if (!lookedThrough) out = comeFrom ? static_cast<uint16_t>(0x7FFF - in) : in;
      }
      if (widen != 0) {
        uint16_t low = in, high = out;
        GUD_AngleWindow(in, out, widen, comeFrom ? 1 : 0, &low, &high);
        in = low;
        out = high;
        if (widen != 1) widen -= 2;
      }
      const int16_t turn = GUD_AngleDiff(in, out);
      // Written into the candidate itself, so the copies made for next and for the branch store
      // carry the angle.
      c.turnAngle = static_cast<uint16_t>(turn);
      if (withTable) {
        table->angle[i] = turn;
        FillColumns(c, i, table);
        if (comeFrom) {
          // The way back gets no angle in the table; its index in comeFrom identifies it.
          table->angle[i] = GUD_NO_ANGLE;
          table->comeFrom = static_cast<uint16_t>(i);
        }
      }
    }
    if (mode == GUD_NEXT_ROUTE || mode == GUD_NEXT_SHAPE) {
      if (mode == GUD_NEXT_ROUTE && withTable) table->incomingAngle = static_cast<int16_t>(in);
      // There is no break on a match: if several candidates step along the route, the last one
      // wins, and all of them still get their table columns.
      const int r = rtShapeQuery_Step(pair, c);
      if (r != 0) {
        *next = c;
        matched = true;
        result = r;
        if (mode == GUD_NEXT_SHAPE && shape != nullptr) *shape = descriptors[i];
        if (withTable) {
          table->chosen = static_cast<uint16_t>(i);
          if (r == GUD_NEXT_SAME) table->continuing = static_cast<uint16_t>(i);
        }
      }
    }
    if (table != nullptr) GUD_BranchRestriction(c, &table->restriction[i]);
  }
  // Tells a node with links but none on the route from a node with no links at all, which keeps
  // GUD_NEXT_NO_CANDIDATE.
  if ((mode == GUD_NEXT_ROUTE || mode == GUD_NEXT_SHAPE) && n > 0 && !matched) result = GUD_NEXT_NONE;

  if (mode != GUD_NEXT_SHAPE && withTable) {
    table->count = n;
    if (mode == GUD_NEXT_STRAIGHT && n > 0) {
      // Needs count and the filled columns, so it can't move into the candidate loop.
      table->chosen = StraightBranch(current, *table);
      *next = cand[table->chosen];
    } else if (mode == GUD_NEXT_GIVEN) {
      // Entry 0 stands in when the id isn't found, which keeps chosen a valid index for
      // chosenLength below; the result reports the miss.
      table->chosen = 0;
      bool found = false;
      for (uint32_t i = 0; i < n && !found; ++i) {
        if (cand[i].head.linkId == next->head.linkId) {
          table->chosen = static_cast<uint16_t>(i);
          found = true;
        }
      }
      if (!found) result = GUD_NEXT_NONE;
    }
    if (n > 0) table->chosenLength = GUD_LinkLength(cand[table->chosen]);
  }

  if (others != nullptr) {
    uint32_t kept = 0, dropped = 0;
    for (uint32_t i = 0; i < n; ++i) {
      // Reads next's id whether or not a candidate matched, so next must hold a defined link when
      // others is given.
      if (cand[i].head.linkId == next->head.linkId || cand[i].head.linkId == current.item.head.linkId) continue;
      // The store's entry has room for 14 items; a node can have 16 links.
      if (kept < GUD_BRANCH_STORE_ITEMS) {
        others->items[kept++] = cand[i];
      } else {
        ++dropped;
      }
    }
    others->count = kept;
    if (dropped != 0) LOG_ReportError(kSource, __LINE__, GUD_ERR_BRANCHES_DROPPED, dropped);
  }
  return result;
}

void GUD_GP_GetNextLinkAndAngle::MarkClass4(uint32_t count, const RT_LinkItem* candidates, GUD_BranchTable* table) {
  for (uint32_t i = 0; i < count && i < GUD_BRANCH_MAX; ++i) {
    table->class4[i] = GUD_RoadClassOf(candidates[i]) == 4 ? 1 : 0;
  }
}

// Picks the branch that goes straightest on, among those whose side class is not 2 or 3. If none
// qualifies, the link come from is returned.
uint16_t GUD_GP_GetNextLinkAndAngle::StraightBranch(const GUD_LinkRecord& current, const GUD_BranchTable& table) {
  const uint32_t n = table.count < GUD_BRANCH_MAX ? table.count : GUD_BRANCH_MAX;
  auto usable = [&](uint32_t i) {
    const uint16_t side = GUD_SideClass(table.p0Word[i], table.direction[i]);
    return side != 2 && side != 3;
  };
  // Folds class 2 into 1, so the two halves of a split class 4 road don't compete by class.
  auto classOf = [&](uint32_t i) { return table.roadClass[i] == 2 ? 1 : table.roadClass[i]; };
  uint32_t best = table.comeFrom;
  int32_t bestAngle = best < GUD_BRANCH_MAX ? Magnitude(table.angle[best]) : 0x7FFF;
  uint32_t first = 0;
  while (first < n && !usable(first)) ++first;
  if (first >= n) return static_cast<uint16_t>(best);
  best = first;
  uint16_t bestClass = classOf(first);
  bestAngle = Magnitude(table.angle[first]);
  const uint16_t kind = GUD_LinkKindOf(current.item);
  for (uint32_t j = first + 1; j < n; ++j) {
    if (!usable(j)) continue;
    const int32_t a = Magnitude(table.angle[j]);
    const uint16_t cls = classOf(j);
    bool take = false;
    // While the best so far turns sharply, any smaller turn beats it. Once it is below the limit,
    // sharper candidates are out and the link kind counts before the angle: arriving on kind 3
    // with a best of kind 1, a candidate of kind 3 wins even with a larger turn.
    if (bestAngle >= GUD_STRAIGHT_LIMIT) {
      take = a < bestAngle;
    } else if (a < GUD_STRAIGHT_LIMIT) {
      // Both near straight on: the same link kind as the arriving link first, then the road class.
      const uint16_t kj = table.kind[j], kb = table.kind[best];
      if (kj != kind) {
        take = kb != kind && (kj < kb || (kj == kb && a < bestAngle));
      } else if (kb != kind) {
        take = true;
      } else if (cls != bestClass) {
        // Lower classes win, but a class outside 1 to 7 can't displace one that differs from it.
        take = cls >= 1 && cls <= 7 && cls < bestClass;
      } else {
        take = a < bestAngle;
      }
    }
    if (take) {
      best = j;
      bestAngle = a;
      bestClass = cls;
    }
  }
  return static_cast<uint16_t>(best);
}

GUD_ParcelRecordHolder::GUD_ParcelRecordHolder() = default;
GUD_ParcelRecordHolder::~GUD_ParcelRecordHolder() { Release(); }

// Drops the accessor without calling its Release first, unlike Release below.
void GUD_ParcelRecordHolder::Init() { accessor_.reset(); }

void GUD_ParcelRecordHolder::Release() {
  if (accessor_ != nullptr) accessor_->Release();
  accessor_.reset();
}

// Reads one parcel record and keeps its accessor until the next Read or Release. The view in data
// is built on the accessor's pointer, so it should be used before either of them. The parcel is
// selected by the sub-parcel named in linkWord if there is one, otherwise by position.
uint32_t GUD_ParcelRecordHolder::Read(const GUD_LinkRequest& request, KWI_BlockView* data) {
  Release();
  if ((request.word & GUD_READ_SECOND_KIND) != 0) {
    accessor_ = std::make_unique<KWI_ParcelAccessor2>(254);
  } else {
    accessor_ = std::make_unique<KWI_ParcelAccessor>(254);
  }
  int32_t column = 0, row = 0;
  bool read = false;
  if (rtGetSubParcelSelector(request.linkWord, &column, &row)) {
    read = accessor_->Read(GUD_ROUTE_LEVEL, request.parcel.latWord, request.parcel.lonWord, column, row);
  } else {
    RT_ConnectTarget at;
    if (!rtConvertConnectPoint(GUD_ROUTE_LEVEL, request.parcel, request.position, &at)) return RT_ERR_CONVERT;
    read = accessor_->ReadEx(GUD_ROUTE_LEVEL, at.parcel.latWord, at.parcel.lonWord, KWI_XOf(at.point),
                             KWI_YOf(at.point));
  }
  if (!read) return accessor_->GetStatus();
  *data = KWI_BlockView(accessor_->GetDataPtr(), accessor_->GetDataSize());
  // The request bits are tested in a fixed order: plain wins over whole, and whole over sub-record
  // 2.
  if ((request.word & GUD_READ_PLAIN) != 0) return 0;
  if ((request.word & GUD_READ_WHOLE) != 0) {
    KWI_BlockView links;
    // A whole read still demands a link section but hands back the full record; it also sets the
    // parcel scale from it.
    if (!KWI_GetSubRecord(kSubRecordLinks, *data, &links)) return RT_ERR_NO_LINK_SECTION;
    rtSetParcelScale(*data);
  } else if ((request.word & GUD_READ_SUB_RECORD_2) != 0) {
    KWI_BlockView sub;
    if (!KWI_GetSubRecord(kSubRecord2, *data, &sub)) return RT_ERR_NO_LINK_SECTION;
    *data = sub;
  }
  return 0;
}

uint32_t GUD_ReadRoutePointRecord(const PDM_RoutePointInfo& point, GUD_ParcelRecordHolder* holder,
                                  KWI_BlockView* data) {
  GUD_LinkRequest request;
  request.word = GUD_READ_WHOLE;
  // The parcel is stored as eight raw bytes, four for each of its two words.
  request.parcel = {PATH_Le32(point.parcelCode), PATH_Le32(point.parcelCode + 4)};
  request.position = point.position;
  // A stored route point's value is its link record's attribute word, whose bits 12-15 are the
  // road class, not a sub-parcel selector: for classes 4-7 its bits 14-15 read 01, and reading
  // "by link" would fetch whichever sub-parcel bits 0 and 4 happen to name. The point's own
  // position always lies in the (sub-)parcel that holds its link.
  request.linkWord = 0;
  return holder->Read(request, data);
}

// Turns the six stored id bytes into a route link entry. On a return of 0 from GetLinkId the entry
// is left unchanged, so the caller has to preset it.
void GUD_RouteLinkEntryOf(PDM_RouteReader& route, uint16_t i, RT_RouteLinkEntry* entry) {
  uint8_t id[6];
  if (route.GetLinkId(i, id) == 0) return;
  entry->idHigh = PATH_Le16(id);
  entry->idLow = PATH_Le16(id + 2);
  entry->span = PATH_Le16(id + 4);
  entry->direction = route.IsLinkFlagSet(i) ? 1 : 0;
}
