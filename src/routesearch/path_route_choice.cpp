/*
 * Ranks the meetings of a two-sided search as candidate routes, by cost and by how far each
 * differs from the routes already taken. PATH_RouteDiff traces a candidate's path through both
 * trees into a work area, measures it against the last route and keeps the percentage in a table.
 * The list functions turn a meeting's smallest percentage into a score and bring low scores to the
 * front. A variant reuses a meeting with one parent redirected at a detour; the redirection is
 * made in the search trees themselves, so it must be undone before another path is followed.
 * Prepare has to run before RateCandidates.
 */
#include "routesearch/path_route_choice.h"

#include <cstring>

#include "mapdata/kwi_packed.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_work_heap.h"
#include "routesearch/path_conditions.h"
#include "routesearch/path_extract.h"
#include "routesearch/path_net_relations.h"
#include "routesearch/path_road_network.h"
#include "routesearch/path_search_candidates.h"
#include "routesearch/path_search_policy.h"
#include "routesearch/path_searcher.h"

namespace {
// Limits a walk along parent links, so that a chain that loops back on itself still ends.
constexpr uint32_t kLongestChain = 10002;

PATH_MeetingRecord* Meeting(PATH_SearchCandidateTable* table, uint32_t i) { return PATH_Meeting(table, i); }
const PATH_MeetingRecord* Meeting(const PATH_SearchCandidateTable* table, uint32_t i) {
  return PATH_Meeting(const_cast<PATH_SearchCandidateTable*>(table), i);
}
uint32_t ScoreAt(const PATH_SearchCandidateTable* table, const PATH_CandidateList& list, uint32_t at) {
  return Meeting(table, list.items[at])->score;
}
// An identifier as the range comparison takes it: the 32-bit start with its halves swapped.
uint32_t SwappedStart(uint16_t high, uint16_t low) { return high | (static_cast<uint32_t>(low) << 16); }
}  // namespace

// Lower scores are better. The factor on the cost shrinks as the difference d grows, and the bands
// almost join: for cost 1000, d = 29 gives 2066, 30 gives 2000, 49 gives 1525, 50 gives 1500 and
// 100 gives 1250. The callers here pass at most 100; above 350 the unsigned subtraction would
// wrap.
uint32_t PATH_CandidateScore(uint32_t cost, uint32_t d) {
  if (d == 0) return PATH_SCORE_EXCLUDED;
  if (d < 30) return (60 - d) * cost / 15;
  if (d < 50) return (110 - d) * cost / 40;
  return (350 - d) * cost / 200;
}

// A full list or a place beyond the end leaves the list unchanged without telling the caller, so
// callers check for room first where it matters.
void PATH_CandidateList::Insert(uint32_t at, uint16_t meeting) {
  if (count >= PATH_CANDIDATE_LIST_PLACES || at > count) return;
  for (uint32_t i = count; i > at; --i) items[i] = items[i - 1];
  items[at] = meeting;
  ++count;
}

void PATH_CandidateList::Erase(uint32_t at) {
  if (at >= count) return;
  for (uint32_t i = at; i + 1 < count; ++i) items[i] = items[i + 1];
  --count;
}

void PATH_CandidateList::DropFront(uint32_t n) {
  if (n >= count) {
    count = 0;
    return;
  }
  for (uint32_t i = 0; i + n < count; ++i) items[i] = items[i + n];
  count -= n;
}

// The records are reset along with the count because PATH_ExtractAddVariants reads the detour
// entries of the record at index count before that record is counted.
void PATH_VariantTable::Clear() {
  for (PATH_VariantRecord& r : records) r = PATH_VariantRecord{};
  count = 0;
}

// Equal scores keep the lower index. The answer is 0 for an empty table too, so the caller has to
// rule that case out itself.
uint32_t PATH_CandidateBest(const PATH_SearchCandidateTable* table, uint32_t meetings) {
  if (meetings > PATH_MEETING_PLACES) meetings = PATH_MEETING_PLACES;
  uint32_t best = 0;
  for (uint32_t i = 1; i < meetings; ++i) {
    if (Meeting(table, i)->score < Meeting(table, best)->score) best = i;
  }
  return best;
}

// Only the best meeting gets its proper place, at the head; the rest follow in table order until
// PATH_CandidateListUpdate sorts them.
void PATH_CandidateListInit(PATH_CandidateList* list, const PATH_SearchCandidateTable* table, uint32_t meetings) {
  if (meetings > PATH_MEETING_PLACES) meetings = PATH_MEETING_PLACES;
  list->count = 0;
  if (meetings == 0) return;
  const uint32_t best = PATH_CandidateBest(table, meetings);
  list->Insert(0, static_cast<uint16_t>(best));
  for (uint32_t i = 0; i < meetings; ++i) {
    if (i != best) list->Insert(list->count, static_cast<uint16_t>(i));
  }
}

void PATH_CandidateRescore(const PATH_RouteDiff* diff, uint32_t taken, PATH_CandidateList* list,
                           PATH_SearchCandidateTable* table, bool type10Switch) {
  for (uint32_t at = 0; at < list->count; ++at) {
    PATH_MeetingRecord* m = Meeting(table, list->items[at]);
    // An excluded meeting stays excluded, whatever later differences say.
    if (m->score == PATH_SCORE_EXCLUDED) continue;
    m->difference = diff ? diff->MinDiff(taken, list->items[at]) : 100;
    m->score = PATH_CandidateScore(m->cost, m->difference);
    // The head is rated first in this loop, so its new score is already there for the later
    // meetings. With the head at 1250 such a meeting gets 1249 and will sort in front of it.
    if (type10Switch && m->type10 == 2) m->score = Meeting(table, list->items[0])->score - 1;
  }
}

namespace {
// Sorts the list by score with a binary search into the sorted front; among equal scores a meeting
// goes where the search first stops.
void SortByScore(PATH_CandidateList* list, const PATH_SearchCandidateTable* table) {
  // Places 0 to i - 1 are in order at the start of each round. With 10, 20, 30 in front, a new 20
  // stops at mid = 1 and goes behind the equal score; with 10, 15, 20 it stops at mid = 1 too, but
  // lands before the equal one.
  for (uint32_t i = 1; i < list->count; ++i) {
    const uint32_t s = ScoreAt(table, *list, i);
    int64_t lo = 0, hi = static_cast<int64_t>(i) - 1;
    int64_t place = i;  // stays when the search cannot place it (kept as it stands)
    for (uint32_t guard = 0; guard <= 2 * PATH_CANDIDATE_LIST_PLACES && lo <= hi; ++guard) {
      const int64_t mid = (lo + hi) / 2;
      if (s < ScoreAt(table, *list, static_cast<uint32_t>(mid))) {
        if (mid == 0) {
          place = 0;
          break;
        }
        // The bounds are signed 64-bit values, so stepping below mid cannot wrap.
        hi = mid - 1;
      } else if (s <= ScoreAt(table, *list, static_cast<uint32_t>(mid + 1))) {
        // With mid at i - 1 the score at mid + 1 is the meeting's own, so the test holds and the
        // meeting stays where it is.
        place = mid + 1;
        break;
      } else {
        lo = mid + 1;
      }
    }
    if (place == static_cast<int64_t>(i)) continue;
    const uint16_t meeting = list->items[i];
    list->Erase(i);
    list->Insert(static_cast<uint32_t>(place), meeting);
  }
}
}  // namespace

// For the first route the whole list is sorted by the scores as they stand. Afterwards a meeting's
// smallest difference can only fall as rows are added, which raises its score, so an old score
// further down is normally a lower bound. A head that is rated again and still does not exceed the
// second place therefore wins without the others being rated.
void PATH_CandidateListUpdate(const PATH_RouteDiff* diff, uint32_t taken, PATH_CandidateList* list,
                              PATH_SearchCandidateTable* table, bool type10Switch) {
  if (list->count <= 1) return;
  if (taken <= 1) {
    SortByScore(list, table);
    return;
  }
  // Later routes: only the head is rated again; when it falls behind, the next head is.
  for (uint32_t round = 0; round < list->count; ++round) {
    const uint16_t head = list->items[0];
    PATH_MeetingRecord* h = Meeting(table, head);
    const uint16_t old = h->difference;
    uint16_t now = h->score == PATH_SCORE_EXCLUDED || !diff ? old : diff->MinDiff(taken, head);
    if (type10Switch && h->type10 == 2) now = old;
    // 100 is also what an unrated meeting answers, so it must not replace a known value: a variant
    // appended with difference 40 keeps its 40 until a trace has rated it.
    if (now == old || now == 100) return;
    h->difference = now;
    h->score = PATH_CandidateScore(h->cost, now);
    if (h->score <= ScoreAt(table, *list, 1)) return;
    list->Erase(0);
    // The search starts at 1 because the new head is already known to score lower. If a head of
    // cost 1000 falls from difference 100 to 30, its score goes from 1250 to 2000; with 1300,
    // 1600, 2400 left in the list it goes in at 2. Without a matching gap it goes to the end.
    uint32_t at = 1;
    while (at < list->count && !(ScoreAt(table, *list, at - 1) < h->score && ScoreAt(table, *list, at) >= h->score)) ++at;
    list->Insert(at, head);
  }
}

// A zero alternativeParent ends a side's slots. The mark is added with OR, so the entry's other
// flags survive.
void PATH_ExtractMarkDetours(PATH_Searcher* s, PATH_SearchTree* tree0) {
  for (int side = 0; side < 2; ++side) {
    const PATH_SearchTree* t = tree0 + side;
    uint16_t* flags = PATH_AreaAt<uint16_t>(s->area, t->flags);
    for (const PATH_DetourSlot& slot : s->detours[side]) {
      if (slot.alternativeParent == 0) break;
      if (slot.entry < t->entryCapacity) flags[slot.entry] = static_cast<uint16_t>(flags[slot.entry] | PATH_ENTRY_DETOUR);
    }
  }
}

// Follows the parents from the meeting's entry on each side and succeeds at the first usable
// entry. The entry below PATH_FIRST_NETWORK_ENTRY that ends a chain is tested as well, before the
// walk stops. A chain that is too long fails the whole meeting, without a look at the other side.
bool PATH_ExtractPathHasUsableEntry(const PATH_Searcher* s, PATH_SearchTree* tree0, const PATH_MeetingRecord& m) {
  for (int side = 0; side < 2; ++side) {
    const PATH_SearchTree* t = tree0 + side;
    const PATH_TreeData d = PATH_TreeDataOf(s->area, *t);
    uint32_t e = side ? m.entry1 : m.entry0;
    for (uint32_t steps = 0; e < t->entryCapacity; ++steps) {
      if (steps >= kLongestChain) return false;
      if (d.flags[e] & PATH_ENTRY_USABLE) return true;
      if (e < PATH_FIRST_NETWORK_ENTRY) break;
      e = d.parent[e];
    }
  }
  return false;
}

bool PATH_ExtractFindDetourSlot(const PATH_Searcher* s, int side, uint32_t entry, uint32_t* slot) {
  for (uint32_t i = 0; i < 8; ++i) {
    const PATH_DetourSlot& d = s->detours[side][i];
    if (d.alternativeParent == 0) return false;
    if (d.entry == entry) {
      *slot = i;
      return true;
    }
  }
  return false;
}

// Redirects the detour entry's parent to the alternative, directly in the tree, and keeps the
// former parent in the variant record for PATH_ExtractUndoVariant. On an error the tree is
// unchanged. Applying the same variant twice without an undo would save the alternative as the
// former parent and lose the real one.
int PATH_ExtractApplyVariant(PATH_Searcher* s, PATH_SearchTree* tree0, uint32_t meeting, PATH_VariantTable* variants,
                             uint32_t* record) {
  uint32_t r = 0;
  while (r < variants->count && variants->records[r].meeting != meeting) ++r;
  if (r >= variants->count) return PATH_CHOICE_NO_VARIANT;
  PATH_VariantRecord& v = variants->records[r];
  const int side = v.side ? 1 : 0;
  const PATH_SearchTree* t = tree0 + side;
  const uint32_t entry = v.detour[side];
  if (entry >= t->entryCapacity) return PATH_CHOICE_NO_VARIANT;
  uint16_t* parent = PATH_AreaAt<uint16_t>(s->area, t->parent);
  v.savedParent[side] = parent[entry];
  uint32_t k = 0;
  if (!PATH_ExtractFindDetourSlot(s, side, entry, &k)) return PATH_CHOICE_NO_VARIANT;
  parent[entry] = s->detours[side][k].alternativeParent;
  if (record) *record = r;
  return 0;
}

// The record must be the one PATH_ExtractApplyVariant filled for this meeting, since savedParent
// is written back as it stands. For a meeting that is not a variant nothing happens.
void PATH_ExtractUndoVariant(PATH_Searcher* s, PATH_SearchTree* tree0, uint32_t meeting, const PATH_VariantRecord& record) {
  if (Meeting(s->candidates, meeting)->variant != 1) return;
  const int side = record.side ? 1 : 0;
  const PATH_SearchTree* t = tree0 + side;
  const uint32_t entry = record.detour[side];
  if (entry < t->entryCapacity) PATH_AreaAt<uint16_t>(s->area, t->parent)[entry] = record.savedParent[side];
}

// The new meeting is a copy, so it keeps the tree entries of the original and differs in cost,
// difference, score and the variant mark. With cost 960 and a slot difference of -40 the cost
// becomes 1000; an unshared share of 50 percent of a slot cost of 400 then gives difference 20 and
// score 2666.
bool PATH_CandidateAppendVariant(PATH_SearchCandidateTable* table, uint32_t meeting, const PATH_DetourSlot& slot,
                                 uint32_t* index) {
  if (table->candidateCount >= PATH_MEETING_PLACES || meeting >= PATH_MEETING_PLACES) return false;
  PATH_MeetingRecord v = *Meeting(table, meeting);
  // The slot keeps the alternative's signed difference; either way the path through the detour is
  // dearer by its amount.
  const int32_t signedDifference = static_cast<int32_t>(slot.difference);
  const uint32_t extra = signedDifference < 0 ? 0u - slot.difference : slot.difference;
  const uint32_t cost = v.cost + extra;
  // The cost is the divisor in the next step.
  if (cost == 0) return false;
  uint64_t d = static_cast<uint64_t>(slot.unsharedPercent) * slot.cost / cost;
  if (d > 100) d = 100;
  v.cost = cost;
  v.difference = static_cast<uint16_t>(d);
  v.score = PATH_CandidateScore(cost, v.difference);
  v.variant = 1;
  *index = table->candidateCount;
  *Meeting(table, *index) = v;
  ++table->candidateCount;
  return true;
}

bool PATH_ExtractAddVariant(PATH_Searcher* s, PATH_VariantRecord* record, int side, PATH_CandidateList* list,
                            uint32_t position) {
  uint32_t k = 0;
  if (position >= list->count || !PATH_ExtractFindDetourSlot(s, side, record->detour[side], &k)) return false;
  record->side = static_cast<uint16_t>(side);
  uint32_t index = 0;
  if (!PATH_CandidateAppendVariant(s->candidates, list->items[position], s->detours[side][k], &index)) return false;
  record->meeting = static_cast<uint16_t>(index);
  const uint32_t score = Meeting(s->candidates, index)->score;
  // The search begins behind the original meeting, so a variant never overtakes it, even with a
  // lower score. Among equal scores the variant goes last.
  uint32_t at = position + 1;
  while (at < list->count && ScoreAt(s->candidates, *list, at) <= score) ++at;
  list->Insert(at, static_cast<uint16_t>(index));
  return true;
}

// The record at index count must already hold the detour entries of both sides, 0 meaning no
// detour on that side. If the start side's variant is not added, the same record serves the goal
// side. The room checks leave at least one list place free.
void PATH_ExtractAddVariants(PATH_Searcher* s, PATH_VariantTable* variants, PATH_CandidateList* list, uint32_t position) {
  if (list->count >= PATH_CANDIDATE_LIST_PLACES - 1) return;
  bool first = false;
  if (variants->count < PATH_VARIANT_RECORDS) {
    PATH_VariantRecord* r = &variants->records[variants->count];
    if (r->detour[0] != 0 && PATH_ExtractAddVariant(s, r, 0, list, position)) {
      ++variants->count;
      first = true;
    }
  }
  if (variants->count < PATH_VARIANT_RECORDS) {
    if (first) {
      // The goal side's variant starts from the same detour entries in a record of its own.
      if (list->count > PATH_CANDIDATE_LIST_PLACES - 2) return;
      variants->records[variants->count] = variants->records[variants->count - 1];
    }
    PATH_VariantRecord* r = &variants->records[variants->count];
    if (r->detour[1] != 0 && PATH_ExtractAddVariant(s, r, 1, list, position)) ++variants->count;
  }
}

// Filling with 100 means that a meeting never traced counts as fully different and cannot lower a
// minimum. The old area is released before a new one is requested. If the allocation fails, area_
// stays null and TracePath reports PATH_CHOICE_NO_AREA.
void PATH_RouteDiff::Prepare() {
  std::memset(table, 100, sizeof(table));
  count_ = 0;
  Release();
  void* p = nullptr;
  if (heap_ && heap_->Alloc(&p, sizeof(AreaLink) * PATH_DIFF_AREA_LINKS) && p) {
    area_ = static_cast<AreaLink*>(p);
    std::memset(area_, 0, sizeof(AreaLink) * PATH_DIFF_AREA_LINKS);
  }
}

void PATH_RouteDiff::Release() {
  if (area_ && heap_) heap_->Free(area_);
  area_ = nullptr;
  count_ = 0;
}

// The smallest difference between the meeting and the first n routes; 100 when n is 0 or the
// meeting has no column.
uint8_t PATH_RouteDiff::MinDiff(uint32_t n, uint32_t meeting) const {
  uint8_t v = 100;
  if (meeting >= PATH_CANDIDATE_LIST_PLACES) return v;
  for (uint32_t r = 0; r < n && r < PATH_DIFF_ROWS; ++r) {
    if (table[r][meeting] < v) v = table[r][meeting];
  }
  return v;
}

// Here n is the number of routes taken and last is the newest of them, so its values go to row n -
// 1. A candidate whose trace fails leaves its cell as it was.
void PATH_RouteDiff::RateCandidates(uint32_t n, const PATH_CandidateList& list, const PATH_RouteSlot& last,
                                    PATH_VariantTable* variants) {
  // The table has a row for each of the six routes the output holds; nothing is rated beyond.
  if (n == 0 || n > PATH_DIFF_ROWS) return;
  const uint32_t row = n - 1;
  uint8_t smallest = 100;
  for (uint32_t p = 0; p < list.count; ++p) {
    const uint32_t meeting = list.items[p];
    if (meeting >= PATH_CANDIDATE_LIST_PLACES) continue;
    // In the back half of a long list a meeting already closer to an earlier route than anything
    // traced so far keeps that value untraced.
    if (n >= 2 && list.count >= 8 && p > list.count / 2) {
      const uint8_t old = MinDiff(n, meeting);
      if (old < smallest) {
        table[row][meeting] = old;
        continue;
      }
    }
    if (TracePath(meeting, variants) != 0) continue;
    const uint8_t v = DiffPercent(&last);
    table[row][meeting] = v;
    if (v < smallest) smallest = v;
  }
}

// The start side is walked from the meeting back to the start, so its links are written downwards
// from the end of the area and end up in travel order. The goal side is written upwards.
int PATH_RouteDiff::TraceSide(int side, uint32_t e, uint32_t c0, uint32_t* written) {
  PATH_SearchTree* t = tree0_ + side;
  const PATH_TreeData d = PATH_TreeDataOf(searcher_->area, *t);
  const PATH_TreeArrays view = PATH_TreeView(searcher_->area, *t, searcher_->StartList(*t));
  // The goal side begins on the last link of the start side and overwrites it, because the link at
  // the meeting belongs to both halves.
  int64_t p = side ? static_cast<int64_t>(c0) - 1 : static_cast<int64_t>(PATH_DIFF_AREA_LINKS) - 1;
  *written = 0;
  while (e >= PATH_FIRST_NETWORK_ENTRY && e < t->entryCapacity) {
    if (p < 0 || p >= static_cast<int64_t>(PATH_DIFF_AREA_LINKS)) return PATH_EXTRACT_CAPACITY;
    int32_t k = -1;
    uint32_t used = 0, ref = 0, other = 0;
    if (PATH_Net_ResolveRecordLink(searcher_->network, view, 0, e, &k, &used, &ref, &other) != 0 || k < 0) {
      return PATH_EXTRACT_UNRESOLVED;
    }
    AreaLink& link = area_[p];
    PATH_Net_CopyLinkEnds(searcher_->network, reinterpret_cast<uint8_t*>(link.id), ref, static_cast<uint32_t>(k));
    link.length = PATH_Net_GetLinkLength(searcher_->network, ref, static_cast<uint32_t>(k));
    ++*written;
    // A path that fills the area exactly is refused too; this check also ends a walk over looping
    // parents.
    if (*written + (side ? c0 : 0) >= PATH_DIFF_AREA_LINKS) return PATH_EXTRACT_CAPACITY;
    p += side ? 1 : -1;
    e = d.parent[e];
  }
  return 0;
}

int PATH_RouteDiff::TracePath(uint32_t meeting, PATH_VariantTable* variants) {
  if (!searcher_ || !searcher_->conditions || searcher_->conditions->oneSided || !tree0_) return PATH_EXTRACT_NO_GOALS;
  if (!area_) return PATH_CHOICE_NO_AREA;
  const PATH_MeetingRecord m = *Meeting(searcher_->candidates, meeting);
  uint32_t record = 0;
  const bool variant = m.variant == 1;
  if (variant) {
    const int rc = PATH_ExtractApplyVariant(searcher_, tree0_, meeting, variants, &record);
    if (rc != 0) return rc;
  }
  uint32_t c0 = 0, c1 = 0;
  int rc = TraceSide(0, m.entry0, 0, &c0);
  if (rc == 0) {
    // The start half may be longer than half the area, so source and target can overlap. Moving it
    // to the front lets the goal half follow on directly.
    std::memmove(area_, area_ + PATH_DIFF_AREA_LINKS - c0, sizeof(AreaLink) * c0);
    std::memset(area_ + c0, 0, sizeof(AreaLink) * (PATH_DIFF_AREA_LINKS - c0));
    rc = TraceSide(1, m.entry1, c0, &c1);
  }
  // The undo comes before the error return, so a failed trace also leaves the tree with its former
  // parent.
  if (variant) PATH_ExtractUndoVariant(searcher_, tree0_, meeting, variants->records[record]);
  if (rc != 0) return rc;
  // The shared meeting link is counted once: 3 start links and 4 goal links make 6. On failure the
  // count keeps its earlier value, so DiffPercent may only follow a successful trace.
  count_ = c0 + c1 > 0 ? c0 + c1 - (c0 > 0 && c1 > 0 ? 1 : 0) : 0;
  return 0;
}

// Gives the share of the route's length that the traced path does not cover. For links of 300 and
// 700 with only the first covered, that is 700 * 100 / 1000 = 70. A missing area or route, or a
// total length of zero, counts as 100.
uint8_t PATH_RouteDiff::DiffPercent(const PATH_RouteSlot* route) const {
  if (!area_ || !route || !route->header) return 100;
  uint32_t links = PATH_Le16(route->header + PATH_RH_LINK_COUNT);
  if (links > route->linkCapacity) links = route->linkCapacity;
  uint64_t total = 0, uncovered = 0;
  uint32_t from = 0;  // where the previous link's comparison stopped
  for (uint32_t i = 0; i < links; ++i) {
    const uint8_t* entry = route->Link(i);
    const uint64_t length = KWI_DecodeScaled16(PATH_Le16(entry + PATH_LE_LENGTH));
    total += length;
    const uint32_t a = SwappedStart(PATH_Le16(entry), PATH_Le16(entry + 2));
    const uint32_t la = PATH_Le16(entry + 4);
    uint64_t overlap = 0;
    uint32_t k = from;
    bool stopped = false;
    for (; k < count_; ++k) {
      const AreaLink& b = area_[k];
      uint32_t shared = 0;
      switch (PATH_SearchPolicy::CompareRanges(a, la, SwappedStart(b.id[0], b.id[1]), b.id[2], &shared)) {
        case 2:
        case 4:
        case 6:
        case 8:
          overlap = length;
          stopped = true;
          break;
        case 3:
        case 5:
        case 7:
          // The traced link counts in full and the loop goes on, as several traced links can
          // together cover one route link.
          overlap += b.length;
          break;
        case 9:
        case 10:
          overlap += static_cast<uint64_t>(b.length) * 100 / (static_cast<uint64_t>(b.id[2]) + 1) * shared;
          break;
        default:
          // A traced link without overlap ends the comparison only after a match has begun; before
          // that the search moves on.
          stopped = overlap != 0;
          break;
      }
      if (stopped) break;
    }
    // The next route link starts at k itself, since the same traced link may cover it as well.
    // Without a stop the old starting point remains.
    if (stopped) from = k;
    // An overlap above the link's length counts as full cover; the unsigned subtraction would wrap
    // otherwise.
    if (overlap <= length) uncovered += length - overlap;
  }
  if (total == 0) return 100;
  const uint64_t percent = uncovered * 100 / total;
  return static_cast<uint8_t>(percent > 100 ? 100 : percent);
}
