#include "routeplan/path_near_link.h"

#include "mapdata/kwi_packed.h"

namespace {
// How far the link's direction at the foot is from the bearing of the foot seen from the query point.
uint32_t BearingDifference(const PATH_NearLink& l) {
  uint16_t bearing = 0;
  KWI_PointDirection(l.queryPoint, l.footPoint, &bearing);
  uint16_t d = static_cast<uint16_t>(l.direction - bearing);
  return d > 0x8000 ? 0x10000u - d : d;
}

// Whether the new link N takes the place of the kept link K inside its window.
bool NewWins(const PATH_NearLink& k, const PATH_NearLink& n) {
  if (k.atNode && !n.atNode) return true;
  if (!k.atNode && n.atNode) return false;
  if (k.atNode && n.atNode) {
    if (n.distance != k.distance) return n.distance < k.distance;
    return BearingDifference(n) < BearingDifference(k);
  }
  return k.distance >= n.distance;
}

bool InWindow(const PATH_NearLink& k, uint32_t distance) {
  uint32_t low = distance < 2 ? 0 : distance - 2;
  return k.distance >= low && k.distance <= distance + 2;
}

// Inserts at index i, shifting the rest back; a full list drops its last link.
void InsertAt(PATH_NearLink* list, uint16_t* count, uint32_t max, uint32_t i, const PATH_NearLink& link) {
  uint32_t n = *count < max ? *count + 1u : max;
  for (uint32_t k = n - 1; k > i; --k) list[k] = list[k - 1];
  list[i] = link;
  *count = static_cast<uint16_t>(n);
}

void RemoveAt(PATH_NearLink* list, uint16_t* count, uint32_t i) {
  for (uint32_t k = i; k + 1 < *count; ++k) list[k] = list[k + 1];
  list[*count - 1] = PATH_NearLink();
  --*count;
}

// The sorted place of a link among the kept ones: behind every kept link not farther than it.
uint32_t SortedPlace(const PATH_NearLink* list, uint16_t count, uint32_t distance) {
  uint32_t i = 0;
  while (i < count && list[i].distance <= distance) ++i;
  return i;
}
}  // namespace

int PATH_NearLinkInsert(uint32_t mode, PATH_NearLink* list, uint16_t* count, const PATH_NearLink& link) {
  uint32_t max = PATH_NearLinkMax(mode);
  if (max == 0 || *count > max) return 0;
  uint32_t d = link.distance;
  if (mode & PATH_NL_ONE_PER_GROUP) {
    for (uint32_t i = 0; i < *count; ++i) {
      const PATH_NearLink& kept = list[i];
      if (kept.sideB != link.sideB) continue;
      bool replace = InWindow(kept, d) ? NewWins(kept, link) : kept.distance > d;
      if (!replace) return 0;
      RemoveAt(list, count, i);
      InsertAt(list, count, max, SortedPlace(list, *count, d), link);
      return 1;
    }
    if (*count >= max) return 0;
    InsertAt(list, count, max, SortedPlace(list, *count, d), link);
    return 1;
  }
  for (uint32_t i = 0; i < *count; ++i) {
    const PATH_NearLink& kept = list[i];
    if (InWindow(kept, d)) {
      if (NewWins(kept, link)) {
        InsertAt(list, count, max, i, link);
        return 1;
      }
      continue;
    }
    if (kept.distance > d) {
      InsertAt(list, count, max, i, link);
      return 1;
    }
  }
  if (*count >= max) return 0;
  list[(*count)++] = link;
  return 1;
}
