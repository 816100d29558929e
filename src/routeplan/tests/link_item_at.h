// The link item of point k of a link record of the served map data, travelled in stored order: the
// request link the node walk and the link shape queries start from.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "mapdata/kwi_accessors.h"
#include "mapdata/kwi_parcel.h"
#include "routeplan/rt_link_item.h"

inline RT_LinkItem LinkItemAt(const KWI_ParcelCode& parcel, uint32_t block, uint32_t record, uint16_t k,
                              uint32_t point) {
  KWI_ParcelAccessor accessor;
  KWI_BlockView slot;
  RT_ConnectResult c;
  c.recordSlot = &slot;
  RT_LinkRef ref;
  ref.ref = rtMakePosition(block, record, k);
  ref.target.parcel = parcel;
  ref.target.point = point;
  uint16_t boundary = 0;
  RT_LinkItem item;
  EXPECT_EQ(rtResolveLinkRef(&accessor, ref, &c, &boundary), 0u);
  EXPECT_EQ(rtMakeLinkItem(slot, c, 0, &item, nullptr, nullptr), 0u);
  item.head.parcel = c.parcel;
  item.head.selector = c.selector;
  return item;
}
