// The links that leave the node at the far end of a link: a walk round the node's ring, entering
// neighbouring parcels and sub-parcels as the ring requires, giving each link oriented away from the
// node, in ring order, with its shape points when the caller has room for them.
#pragma once

#include <cstdint>

#include "routeplan/rt_link_item.h"

constexpr uint32_t RT_NEXT_LINKS_MAX = 16;
constexpr AL_Status RT_ERR_BAD_POINT_KIND = 0xF0070007u;

// 1 when the item is the request link: same parcel code, link id and selector word.
int rtIsRequestLink(const RT_LinkItemHead& request, const RT_LinkItem& item);

// Up to 16 items in ring order; shapes go into the buffer, item i's points right behind item i-1's,
// while the capacity (bytes, 0 = no shapes) lasts. 0 with the count set, or an error code (items
// made before it stay in the array, the count stays 0).
AL_Status rtGetNextLinkAndShape(const RT_LinkItemHead& request, uint32_t startPoint, uint32_t endPoint,
                                RT_LinkItem items[RT_NEXT_LINKS_MAX], RT_ShapeOutput descriptors[RT_NEXT_LINKS_MAX],
                                RT_ShapePoint* buffer, uint32_t capacity, uint16_t* count);
