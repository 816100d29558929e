// The parcel evaluator's turn costs and the shape geometry of parcel-road labels.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "mapdata/kwi_records.h"
#include "routeplan/path_search_records.h"
#include "routesearch/path_link_cost.h"
#include "routesearch/path_parcel_engine.h"

namespace {
// Stands for "no angle" wherever degrees are expected. PATH_ParcelShapeAngle returns it when a
// step or parcel slot is unavailable, and EvaluateTurn tests for it before it compares an angle
// with a range.
constexpr int32_t kUnknownAngle = 9999;
constexpr uint32_t kPlainTurn = PATH_PARCEL_TURN_DEFAULT;
// A shape record cannot hold more intermediate points than its 10-bit count.
constexpr uint32_t kMaxIntermediate = 1023;

// The points of a step. Steps are read several times for every label taken, so their points stay on
// the stack rather than in a fresh allocation each time; the delta count bounds them.
struct StepPoints {
  struct Point {
    int32_t x, y;
  };
  uint32_t size = 0;
  Point at[kMaxIntermediate + 2];  // left uninitialised: only the first size are ever read
  // No bounds check here: StepPolyline adds at most 1 + 1023 + 1 points, which exactly fills the
  // 1025 places of at.
  void Add(int32_t x, int32_t y) { at[size++] = {x, y}; }
};

// The points of a label's current step in travel order: its point, the intermediate points of the
// lower-numbered point record, the next point in its travel direction. False when there is no step.
bool StepPolyline(const PATH_ParcelSearchEngine* engine, const PATH_ParcelLabel* label, StepPoints* out) {
  out->size = 0;
  PATH_NetParcelCache* cache = engine->Cache();
  if (!cache || !label) return false;
  const int slot = cache->FindSlot(label->linkRecord);
  if (slot < 0) return false;
  const uint16_t levelWord = cache->Table()->entries[slot].levelWord;
  KWI_BlockView link = cache->RecordView(label->linkRecord);
  const uint32_t n = PATH_NetParcelCache::GetPointCount(link);
  const uint32_t i = PATH_PosPoint(PATH_LabelLinkWord(*label));
  const bool against = (label->side & PATH_SIDE_AGAINST) != 0;
  // At the ends of the shape there is no step: travel against the numbering stops at point 0,
  // travel with it at point n - 1. The first test also rejects a link with no points.
  if (i >= n || (against && i == 0) || (!against && i + 1 >= n)) return false;
  const uint32_t j = against ? i - 1 : i + 1;
  // The intermediate points between two neighbours are stored with the lower-numbered one, so the
  // line is always built from lo to hi, whichever way the label travels.
  const uint32_t lo = i < j ? i : j, hi = i < j ? j : i;
  KWI_BlockView loRec = PATH_NetParcel::SkipRecords(link, lo), hiRec = PATH_NetParcel::SkipRecords(link, hi);
  PATH_ParcelPoint a, b;
  uint16_t w0;
  if (!PATH_NetParcel::DecodeNodeXY(levelWord, loRec, &a) || !PATH_NetParcel::DecodeNodeXY(levelWord, hiRec, &b) ||
      !loRec.Word(0, &w0))
    return false;
  out->Add(a.x, a.y);
  PATH_ParcelPoint at = a;
  const uint32_t m = w0 & 0x3FF;
  for (uint32_t k = 0; k < m && k < kMaxIntermediate; ++k) {
    uint16_t d;
    if (!loRec.Word(3 + k, &d)) break;
    // Each word holds two signed byte deltas from the previous point, y in the low byte and x in
    // the high one: 0x05FE moves x by +5 and y by -2.
    at.y += static_cast<int8_t>(d & 0xFF);
    at.x += static_cast<int8_t>(d >> 8);
    out->Add(at.x, at.y);
  }
  out->Add(b.x, b.y);
  // Callers rely on travel order. Going from point 3 to point 2, the line was built as 2 to 3 and
  // is turned round here so that at[0] is point 3.
  if (i > j) std::reverse(out->at, out->at + out->size);
  return true;
}

template <typename A, typename B>
int32_t L1(const A& a, const B& b) {
  return std::abs(a.x - b.x) + std::abs(a.y - b.y);
}

// The end point E and the near point N of a position's step (the far end for the first position of a
// shape angle, the current point for the second).
bool EndAndNear(const PATH_ParcelSearchEngine* engine, const PATH_ParcelLabel* label, bool far,
                PATH_ParcelPoint* e, PATH_ParcelPoint* n) {
  StepPoints poly;
  if (!StepPolyline(engine, label, &poly)) return false;
  // A successful StepPolyline yields at least the two end points, so size - 2 cannot wrap below
  // zero.
  const size_t size = poly.size, inner = size - 2;
  auto take = [](const StepPoints::Point& p, PATH_ParcelPoint* out) {
    out->x = p.x;
    out->y = p.y;
  };
  take(far ? poly.at[size - 1] : poly.at[0], e);
  take(far ? poly.at[size - 2] : poly.at[1], n);
  // A near point less than 32 units from the end gives too coarse a direction, so the next point
  // inward is used instead. That needs at least one intermediate point; a step of two points keeps
  // what it has.
  if (L1(*n, *e) < 32 && inner >= 1) take(far ? poly.at[size - 3] : poly.at[2], n);
  return true;
}
}  // namespace

// Sums the scaled lengths of the pieces along the shape, intermediate points included. A label
// without a step gives 0.
uint32_t PATH_ParcelStepLength(const PATH_ParcelSearchEngine* engine, const PATH_ParcelLabel* label) {
  StepPoints poly;
  if (!StepPolyline(engine, label, &poly)) return 0;
  uint32_t total = 0;
  for (size_t k = 1; k < poly.size; ++k)
    total += PATH_ParcelPieceLength(poly.at[k].x - poly.at[k - 1].x, poly.at[k].y - poly.at[k - 1].y,
                                    engine->scaleFactors[1], engine->scaleFactors[0]);
  return total;
}

uint32_t PATH_ParcelStepMetres(const PATH_ParcelSearchEngine* engine, const PATH_ParcelLabel* label) {
  StepPoints poly;
  if (!StepPolyline(engine, label, &poly)) return 0;
  PATH_NetParcelCache* cache = engine->Cache();
  const int slot = cache->FindSlot(label->linkRecord);
  if (slot < 0) return 0;
  float xy[2] = {};
  // The scale comes from the data of the label's own parcel, not from the engine's scaleFactors as
  // in PATH_ParcelStepLength.
  KWI_GetScaledPair(xy, cache->DataView(cache->Table()->entries[slot].data));
  double total = 0;
  for (size_t k = 1; k < poly.size; ++k)
    total += std::hypot(static_cast<double>(poly.at[k].x - poly.at[k - 1].x) * xy[0],
                        static_cast<double>(poly.at[k].y - poly.at[k - 1].y) * xy[1]);
  // Rounded once, after summing: ten pieces of 0.4 give 4, where rounding each piece would give 0.
  return static_cast<uint32_t>(std::lround(total));
}

// Distance between the two ends of the step as |dx| + |dy|, ignoring the points between them. It
// is 0 without a step, which EvaluateTurn then handles as a short step.
uint32_t PATH_ParcelFirstStep(const PATH_ParcelSearchEngine* engine, const PATH_ParcelLabel* label) {
  StepPoints poly;
  if (!StepPolyline(engine, label, &poly)) return 0;
  return static_cast<uint32_t>(L1(poly.at[0], poly.at[poly.size - 1]));
}

// Takes the bearing from the end of a's step back along it, minus the bearing from the start of
// b's step forward along it. Going straight on makes the two opposite, so the result is near 180;
// doubling back on the same road makes them equal, so it is near 0 or 360.
int32_t PATH_ParcelShapeAngle(const PATH_ParcelSearchEngine* engine, const PATH_ParcelLabel* a,
                              const PATH_ParcelLabel* b) {
  PATH_NetParcelCache* cache = engine->Cache();
  if (!cache || !a || !b || cache->FindSlot(a->linkRecord) < 0) return kUnknownAngle;
  // Each label's slot is looked up once: nothing below changes the table.
  const int slotB = cache->FindSlot(b->linkRecord);
  if (slotB < 0) return kUnknownAngle;
  PATH_ParcelPoint ea, na, eb, nb;
  if (!EndAndNear(engine, a, true, &ea, &na)) return kUnknownAngle;
  // A step whose near point falls on its end gives no direction: look further back along the chain.
  for (int k = 0; k < 4 && na.x == ea.x && na.y == ea.y; ++k) {
    a = engine->Label(a->predecessor);
    if (!a || !EndAndNear(engine, a, true, &ea, &na)) return kUnknownAngle;
  }
  if (!EndAndNear(engine, b, false, &eb, &nb) || (nb.x == eb.x && nb.y == eb.y)) return kUnknownAngle;
  // Looked up only after the loop, because a may by now be a predecessor that lies in another
  // parcel.
  const int slotA = cache->FindSlot(a->linkRecord);
  if (slotA < 0) return kUnknownAngle;
  const PATH_ParcelEntry& pa = cache->Table()->entries[slotA];
  const PATH_ParcelEntry& pb = cache->Table()->entries[slotB];
  const uint32_t ia[2] = {pa.identity[0], pa.identity[1]}, ib[2] = {pb.identity[0], pb.identity[1]};
  // Points of two parcels are brought into the frame of the south-western one.
  if (ia[0] != ib[0]) {
    // Points count from their own parcel's corner, so those of the parcel with the larger latitude
    // word are raised by the other's height. With a height of 4096, y = 10 in the upper parcel
    // becomes 4106. A single extent is added, which fits parcels that adjoin.
    const bool aHigher = ia[0] > ib[0];
    const int32_t add = static_cast<int32_t>(aHigher ? pb.extent[3] : pa.extent[3]);
    (aHigher ? ea.y : eb.y) += add;
    (aHigher ? na.y : nb.y) += add;
  }
  if (ia[1] != ib[1]) {
    const bool aHigher = ia[1] > ib[1];
    const int32_t add = static_cast<int32_t>(aHigher ? pb.extent[2] : pa.extent[2]);
    (aHigher ? ea.x : eb.x) += add;
    (aHigher ? na.x : nb.x) += add;
  }
  int32_t angle = PATH_ParcelArctan(na.x - ea.x, na.y - ea.y) - PATH_ParcelArctan(nb.x - eb.x, nb.y - eb.y);
  // Brings a negative difference back into the circle: 10 - 350 = -340 becomes 20.
  return angle < 0 ? angle + 360 : angle;
}

// Prices the turn between first and entered: order 0 travels from first into entered, any other
// order from entered into first. The results go into turnTime and turnCost, the latter with
// surcharges that turnTime leaves out.
void PATH_ParcelLinkCost::EvaluateTurn(PATH_ParcelSearchEngine* engine, const PATH_ParcelLabel* first,
                                       const PATH_ParcelLabel* entered, const PATH_ParcelLabel* previous, int order,
                                       const PATH_ConnectionScratch* scratch) {
  // Set before the checks so that every early return leaves a plain turn rather than the previous
  // call's values.
  turnTime = turnCost = kPlainTurn;
  if (!engine || !first || !entered || !scratch || scratch->count == 0 || scratch->lead.angle == kUnknownAngle) return;
  const int count = scratch->count < PATH_CONNECTIONS ? scratch->count : PATH_CONNECTIONS;
  int match = -1;
  for (int c = 0; c < count; ++c)
    if (PATH_ParcelSearchEngine::SamePosition(&scratch->labels[c], entered) &&
        !((scratch->labels[c].side ^ entered->side) & PATH_SIDE_AGAINST))
      match = c;
  // The entered label must be among the scratch's connections, at the same position and with the
  // same travel side; otherwise there is no description to price.
  if (match < 0) return;

  const uint32_t seg = PATH_ParcelFirstStep(engine, first);
  const PATH_ParcelLabel* toLabel = order == 0 ? entered : first;
  const PATH_ParcelLabel* fromLabel = order == 0 ? first : entered;
  PATH_TurnDesc to, from, others[PATH_CONNECTIONS];
  uint32_t otherCount = 0;
  if (order == 0) {
    to = scratch->entries[match];
    from = scratch->lead;
  } else {
    from = scratch->entries[match];
    to = scratch->lead;
    // The angle is kept with the connection entry, which is the from side in this order. The
    // pricing reads it from to, so it is moved across and from is zeroed.
    to.angle = from.angle;
    from.angle = 0;
  }
  for (int c = 0; c < count; ++c)
    if (c != match) others[otherCount++] = scratch->entries[c];
  to.junctionValue = 0;
  uint16_t link[KWI_LINK_PART_B_WORDS] = {}, node[KWI_NODE_WORDS] = {};
  from.junctionValue =
      engine->Cache() && engine->Cache()->GetNodeRecord(engine->PlaceOf(fromLabel), link, node, 0) && !(link[0] & 0x400)
          ? 0xFFFF
          : 0;
  // to and from follow travel, while the U-turn test below needs to know which description belongs
  // to which label, so the order is undone here.
  const PATH_TurnDesc& enteredDesc = order == 0 ? to : from;
  const PATH_TurnDesc& firstDesc = order == 0 ? from : to;

  uint32_t cost = kPlainTurn;
  if (to.angle == kUnknownAngle) {
    cost = kPlainTurn;
  } else if (seg >= 4 && PATH_ParcelFirstStep(engine, entered) >= 4) {
    if (from.linkType != 10 && to.linkType != 10) {
      bool uTurn = (enteredDesc.roadClass == 2 || enteredDesc.roadClass == 4) &&
                   (firstDesc.roadClass == 0 || firstDesc.roadClass == 4);
      // The U-turn test needs the label two back from the turn; without it the turn is priced as
      // an ordinary one.
      const PATH_ParcelLabel* before = uTurn && previous ? engine->Label(previous->predecessor) : nullptr;
      uTurn = uTurn && before;
      if (uTurn) {
        PATH_ParcelLabel moved;
        // Step works on a copy, so the label in the chain keeps its position.
        std::memcpy(&moved, before, sizeof moved);
        const uint16_t kind = engine->GetNodeKind(before);
        uTurn = engine->Step((before->side & PATH_SIDE_AGAINST) ? 1 : 2, before, &moved) == 0 &&
                (kind == 4 || kind == 2);
        if (uTurn) {
          const int32_t angle = PATH_ParcelShapeAngle(engine, &moved, entered);
          // Within about 15 degrees of doubling back: 14 and 345 count as a U-turn, 15 and 344 do
          // not.
          uTurn = angle != kUnknownAngle && (angle < 15 || angle >= 345);
        }
      }
      if (uTurn) {
        cost = PATH_ParcelUTurnCost(seg);
      } else {
        uint8_t element[8] = {};
        uint32_t mode = 0;
        if (engine->Cache() && engine->Cache()->CopyRecord(engine->PlaceOf(entered), element))
          mode = (element[4] >> 3) & 1;
        cost = kPlainTurn + GetJunctionTurnCost(mode, &from, &to, otherCount, others);
      }
    }
  } else {
    // Reached when either label's step spans fewer than 4 units, too short for its angle to be
    // relied on.
    cost = PATH_PARCEL_TURN_SHORT;
  }
  if (to.roadClass == 0 || from.roadClass == 0) cost += 12;
  if (entered->regulationState != 0) cost += 8;
  // Half the cost so far, rounded down (25 gives 12). It is taken before the weighting and the
  // surcharges below, which therefore affect turnCost only.
  turnTime = cost * 50 / 100;
  // Weights above 25 reduce the cost: 75 leaves (125 - 75) = 50 percent, so 40 becomes 20. At 25
  // the factor would be exactly 100 percent, so there is no jump at the threshold.
  if (params && params->weight1 > 25) cost = (125 - params->weight1) * cost / 100;

  if (engine->IsNetworkLink(fromLabel) != 1 && engine->IsNetworkLink(toLabel) == 1) {
    const PATH_ParcelLabel* x = previous;
    bool offered = false;
    // Searches previous and its predecessors, at most 65 labels, for one flagged as offered. Only
    // then does moving from a non-network link onto a network link carry the surcharge.
    for (int k = 0; x && k < 65 && !offered; ++k) {
      offered = (x->flags & PATH_LF_OFFERED) != 0;
      x = engine->Label(x->predecessor);
    }
    if (offered) cost += setting && setting->entrySwitch[0] == 1 && setting->entrySwitch[1] == 1 ? 7500
                         : params                                                             ? params->presetValue
                                                                                              : 0;
  }
  const uint32_t e = (engine->AttributeWord(toLabel) & 0x100) ? 1 : 0;
  const uint32_t f = (engine->AttributeWord(fromLabel) & 0x100) ? 1 : 0;
  const uint32_t t = GetTurnCost(to.linkType, from.linkType, to.roadClass, from.roadClass, e, f);
  turnCost = cost + t;
  const bool transition = engine->step && engine->step->transitionSwitch == 1;
  // This surcharge applies only on passing from a link type above 1 to type 1, with attribute bit
  // 0x100 clear on the link being left and the step's transition switch on.
  if (to.linkType == 1 && from.linkType > 1 && f == 0 && transition && params) turnCost += params->transition[3];
}
