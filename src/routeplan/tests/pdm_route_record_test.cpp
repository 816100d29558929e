/*
 * Fixes the byte layout of a route record and checks the classes that work on it. PDM_RouteRecord
 * is a handle bound to memory the caller owns; it reads and writes the areas of the record and
 * refuses to work when unbound. PDM_AreaHolder gets a record from the route data interface under a
 * lock. The last two tests compare the output of RouteRecordBuilder with offsets written as plain
 * numbers, so that an error in the shared constants cannot hide in both the builder and the code
 * that reads its records.
 */
#include "routeplan/pdm_route_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "route_data_double.h"
#include "routeplan/path_bytes.h"
#include "routeplan/testsupport/route_record_builder.h"

namespace {

// The numbers are written out on purpose, because stored records depend on them: a changed
// constant has to fail here even if the areas still join up.
TEST(PdmRouteRecord, AreasLieWhereTheByteTableHasThem) {
  struct Area {
    uint32_t offset, want;
  } areas[] = {{PDM_REC_SECTIONS, 0},         {PDM_REC_SUMMARY, 96},        {PDM_REC_HIGHWAY, 116},
               {PDM_REC_POINT_HEADER, 250},   {PDM_REC_SECTION_STARTS, 322}, {PDM_REC_SECTION_BOXES, 348},
               {PDM_REC_ROUTE_BOX, 444},      {PDM_REC_LINK_WORDS, 460},    {PDM_REC_LINK_SHAPES, 4556},
               {PDM_REC_TOLL_LIST, 22988},    {PDM_REC_STATUS, 23504},      {PDM_REC_STATUS2, 23506},
               {PDM_REC_GUIDE_DATA, 23508},   {PDM_ROUTE_RECORD_SIZE, 45140}, {PDM_GD_LINKS, 32},
               {PDM_GD_PARCELS, 18464},       {PDM_GD_POINTS, 21024},       {PDM_GD_FACILITIES, 21248},
               {PDM_GUIDE_DATA_SIZE, 21632}};
  for (const Area& a : areas) EXPECT_EQ(a.offset, a.want);
  // Each area ends where the next begins.
  EXPECT_EQ(PDM_REC_SUMMARY, PDM_REC_SECTIONS + PDM_MAX_SECTIONS * PDM_SECTION_SIZE);
  EXPECT_EQ(PDM_REC_HIGHWAY, PDM_REC_SUMMARY + PDM_SUMMARY_SIZE);
  EXPECT_EQ(PDM_REC_POINT_HEADER, PDM_REC_HIGHWAY + PDM_HIGHWAY_SIZE);
  EXPECT_EQ(PDM_REC_SECTION_STARTS, PDM_REC_POINT_HEADER + PDM_POINT_HEADER_SIZE);
  EXPECT_EQ(PDM_REC_LINK_SHAPES, PDM_REC_LINK_WORDS + PDM_LINK_WORDS_SIZE);
  EXPECT_EQ(PDM_REC_TOLL_LIST, PDM_REC_LINK_SHAPES + PDM_LINK_SHAPES_SIZE);
  EXPECT_EQ(PDM_REC_STATUS, PDM_REC_TOLL_LIST + PDM_TOLL_LIST_SIZE);
  EXPECT_EQ(PDM_ROUTE_RECORD_SIZE, PDM_REC_GUIDE_DATA + PDM_GUIDE_DATA_SIZE);
  // 32 + 1024 * 18 = 18,464, so the parcels follow directly after the last possible link entry.
  EXPECT_EQ(PDM_GD_PARCELS, PDM_GD_LINKS + PDM_MAX_LINKS * PDM_LINK_ENTRY_SIZE);
  EXPECT_EQ(PDM_GD_POINTS, PDM_GD_PARCELS + PDM_MAX_PARCELS * PDM_PARCEL_CODE_SIZE);
  EXPECT_EQ(PDM_GD_FACILITIES, PDM_GD_POINTS + PDM_MAX_POINTS * PDM_ROUTE_POINT_ENTRY_SIZE);
  EXPECT_EQ(PDM_GUIDE_DATA_SIZE, PDM_GD_FACILITIES + PDM_MAX_FACILITIES * PDM_FACILITY_ENTRY_SIZE);
  // The rebuilt list starts directly behind the record, and its parcels end at the route points.
  EXPECT_EQ(PDM_REBUILT_LINKS, PDM_REBUILT_LINKS_WORD * 2);
  // The offset is kept in 16-bit words: 10,816 * 2 = 21,632, the size of the guide data.
  EXPECT_EQ(PDM_REC_GUIDE_DATA + PDM_REBUILT_LINKS, PDM_ROUTE_RECORD_SIZE);
  EXPECT_EQ(PDM_GD_LINKS + PDM_REBUILT_MAX_PARCELS * PDM_PARCEL_CODE_SIZE, PDM_GD_POINTS);
}

// With every byte at 0xAA beforehand, the comparison of the whole record shows a byte cleared too
// many as well as one too few. Sections, link tables and arrays keep their old contents and count
// as empty only through the zeroed counts.
TEST(PdmRouteRecord, ClearZeroesExactlyTheCountsSummaryAndStatus) {
  std::vector<uint8_t> rec(PDM_ROUTE_RECORD_SIZE, 0xAA);
  PDM_RouteRecord h;
  ASSERT_EQ(h.Bind(rec.data(), static_cast<uint32_t>(rec.size()), nullptr), 0u);
  h.Clear();
  std::vector<uint8_t> want(PDM_ROUTE_RECORD_SIZE, 0xAA);
  struct Range {
    size_t at, bytes;
  } zeroed[] = {{96, 20}, {116, 134}, {250, 2}, {22988, 4}, {23504, 2}, {23506, 2}, {23508, 32}};
  for (const Range& r : zeroed) std::memset(want.data() + r.at, 0, r.bytes);
  EXPECT_EQ(rec, want);
  EXPECT_EQ(h.GetPointCount(), 0);
  // No points must give zero sections, not a count that wrapped below zero.
  EXPECT_EQ(h.GetSectionCount(), 0u);
}

// The low 12 bits are multiplied by 4 to the power of bits 12 to 14, and bit 15 is ignored. So
// 0x2003 is 3 * 16 = 48, and 0xF001 is 1 << 14.
TEST(PdmRouteRecord, DecodeLength) {
  struct Case {
    uint16_t code;
    uint32_t metres;
  } cases[] = {{0x3FFF, 262080}, {0x8005, 5}, {0x0000, 0}, {0x1001, 4}, {0x2003, 48},
               {0x7FFF, 4095u << 14}, {0xF001, 1u << 14}};
  for (const Case& c : cases) EXPECT_EQ(PDM_DecodeLength(c.code), c.metres) << std::hex << c.code;
}

// The section count is one less than the number of points, none below two points and six at most.
// With 7 or 40 points index 5 is therefore the last one accepted, and with 3 points it is index 1.
TEST(PdmRouteRecord, SectionOperationsStopAtTheSectionCount) {
  std::vector<uint8_t> rec(PDM_ROUTE_RECORD_SIZE, 0);
  PDM_RouteRecord h;
  uint32_t needed = 0;
  // One byte too few is refused: the handle stays unbound, and the size it needs is still
  // reported.
  EXPECT_EQ(h.Bind(rec.data(), PDM_ROUTE_RECORD_SIZE - 1, &needed), 0xF00A0100u);
  EXPECT_EQ(needed, 45140u);
  EXPECT_FALSE(h.IsBound());
  ASSERT_EQ(h.Bind(rec.data(), PDM_ROUTE_RECORD_SIZE, nullptr), 0u);

  uint8_t entry[16], box[16];
  // Bytes 1 to 16 are all different and none is zero, so a shifted or skipped copy cannot match.
  for (int i = 0; i < 16; ++i) entry[i] = box[i] = static_cast<uint8_t>(i + 1);
  struct Case {
    uint16_t points;
    uint16_t index;
    AL_Status want;
  } cases[] = {
      {3, 0, 0},          {3, 1, 0},
      {3, 2, 0xF00A0101}, // the stale third entry of an earlier route is not a section of this one
      {0, 0, 0xF00A0101}, {1, 0, 0xF00A0101}, {7, 5, 0},
      {7, 6, 0xF00A0101}, {40, 6, 0xF00A0101}, {40, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.points << " points, index " << c.index);
    PATH_PutLe16(rec.data() + PDM_REC_POINT_HEADER, c.points);
    EXPECT_EQ(h.SetSection(c.index, entry), c.want);
    uint8_t out[16] = {};
    EXPECT_EQ(h.GetSection(c.index, out), c.want);
    if (c.want == 0) {
      EXPECT_EQ(std::memcmp(out, entry, 16), 0);
    }
    EXPECT_EQ(h.SetSectionBox(c.index, box), c.want);
    EXPECT_EQ(h.SetSectionStart(c.index, 40, 3), c.want);
    if (c.want == 0) {
      // A section start takes four bytes: the first link, then the first parcel.
      EXPECT_EQ(PATH_Le16(rec.data() + 322 + 4 * c.index), 40);
      EXPECT_EQ(PATH_Le16(rec.data() + 324 + 4 * c.index), 3);
      EXPECT_EQ(std::memcmp(rec.data() + 348 + 16 * c.index, box, 16), 0);
    }
  }
}

TEST(PdmRouteRecord, AssignStatusAndWholeAreas) {
  std::vector<uint8_t> a(PDM_ROUTE_RECORD_SIZE, 1), b(PDM_ROUTE_RECORD_SIZE, 2);
  PDM_RouteRecord ha, hb, unbound;
  ha.Bind(a.data(), PDM_ROUTE_RECORD_SIZE, nullptr);
  hb.Bind(b.data(), PDM_ROUTE_RECORD_SIZE, nullptr);
  // Assigning a record to itself, from an unbound handle or to an unbound handle must change
  // nothing and must not crash. Between two bound handles the bytes are copied, and each handle
  // keeps its own memory.
  ha.Assign(ha);
  ha.Assign(unbound);
  unbound.Assign(ha);
  EXPECT_EQ(a, std::vector<uint8_t>(PDM_ROUTE_RECORD_SIZE, 1));
  ha.Assign(hb);
  EXPECT_EQ(a, b);

  // Starting from all four flags, each call may change its own bit only: 0xF000 becomes 0xD000,
  // then 0x7000 with 0x2000 set again and 0x8000 cleared, and in the end 0x2000.
  PATH_PutLe16(a.data() + PDM_REC_STATUS, 0xF000);
  ha.SetFlag2000(false);
  EXPECT_EQ(ha.GetStatus(), 0xD000);
  ha.SetFlag2000(true);
  ha.SetFlag8000(false);
  EXPECT_EQ(ha.GetStatus(), 0x7000);
  ha.SetFlag1000(false);
  ha.SetFlag4000(false);
  EXPECT_EQ(ha.GetStatus(), 0x2000);
  EXPECT_EQ(ha.SetStatus2(0x1234), 0u);
  EXPECT_EQ(PATH_Le16(a.data() + 23506), 0x1234);

  // A different fill value for each area shows a copy that lands in the wrong place or runs into
  // the next area.
  std::vector<uint8_t> guide(PDM_GUIDE_DATA_SIZE, 7), words(PDM_LINK_WORDS_SIZE, 8),
      shapes(PDM_LINK_SHAPES_SIZE, 9);
  ha.LoadGuideData(guide.data());
  ha.LoadLinkWords(words.data());
  ha.LoadLinkShapes(shapes.data());
  unbound.LoadGuideData(guide.data());
  EXPECT_EQ(std::vector<uint8_t>(a.begin() + 23508, a.end()), guide);
  EXPECT_EQ(std::vector<uint8_t>(a.begin() + 460, a.begin() + 4556), words);
  EXPECT_EQ(std::vector<uint8_t>(a.begin() + 4556, a.begin() + 22988), shapes);
  EXPECT_EQ(ha.GetGuideData(), a.data() + 23508);
  EXPECT_EQ(ha.GetTollList(), a.data() + 22988);
  EXPECT_EQ(unbound.GetGuideData(), nullptr);
  EXPECT_EQ(unbound.SetSummary(guide.data()), 0xF00A0140u);

  PDM_RouteRecord* slot = nullptr;
  // The first call creates the handle because the pointer is null. The second keeps that handle
  // and binds it to other memory, so pointers to it stay valid. DeleteHandle then frees it and
  // sets the pointer back to null.
  EXPECT_EQ(PDM_RouteRecord::EnsureBind(&slot, b.data(), PDM_ROUTE_RECORD_SIZE), 0u);
  ASSERT_NE(slot, nullptr);
  PDM_RouteRecord* first = slot;
  EXPECT_EQ(PDM_RouteRecord::EnsureBind(&slot, a.data(), PDM_ROUTE_RECORD_SIZE), 0u);
  EXPECT_EQ(slot, first);
  EXPECT_EQ(slot->Data(), a.data());
  PDM_RouteRecord::DeleteHandle(&slot);
  EXPECT_EQ(slot, nullptr);
}

TEST(PdmAreaHolder, LocksThroughTheRouteDataInterfaceAndPairsTheUnlock) {
  RouteDataDouble pdm;
  std::vector<uint8_t> slot2(PDM_ROUTE_RECORD_SIZE, 0), current(PDM_ROUTE_RECORD_SIZE, 0);
  pdm.facade.slots[2] = slot2.data();
  pdm.facade.current = current.data();
  {
    // The inner scope ends the holder before the calls are compared, since the last unlock comes
    // from its destructor.
    PDM_AreaHolder holder;
    EXPECT_EQ(holder.Lock(6), 0);
    EXPECT_EQ(holder.GetRouteArea(), nullptr);
    EXPECT_EQ(holder.GetPointHeader(), nullptr);
    EXPECT_EQ(holder.Lock(2), 1);
    // Both pointers lead into the locked record, to the guide data and to the point header, and
    // not to its start, which is what GetRecord returns.
    EXPECT_EQ(holder.GetRouteArea(), slot2.data() + 23508);
    EXPECT_EQ(holder.GetPointHeader(), slot2.data() + 250);
    EXPECT_EQ(holder.Lock(-1), 1);  // lets go of route 2 first
    EXPECT_EQ(holder.GetRecord(), current.data());
  }
  EXPECT_EQ(pdm.facade.calls,
            (std::vector<std::string>{"lock", "slot 6", "unlock", "lock", "slot 2", "unlock", "lock",
                                      "slot 65535", "unlock"}));
}

// The builder's own bytes, read back at the offsets of the byte tables written out by hand.
TEST(RouteRecordBuilder, WritesTheAssembledFormByteForByte) {
  RRB_Link l;
  l.first = 0x00012345;
  l.span = 2;
  l.reverse = true;
  l.linkClass = 1;
  l.kind = 3;
  l.level = 1;
  l.lengthCode = 0x8064;  // 100 m, flag B
  l.x = 0x0ABC;
  l.y = 0x0DEF;
  RouteRecordBuilder b;
  b.Parcel(0x11111111, 0x22222222).Link(l);
  RRB_Link m = l;
  m.first = 0x00012346;
  m.reverse = false;
  m.kind = 10;
  m.lengthCode = 0x1010;  // 64 m
  b.Link(m).FacilityGroup({{0x8007, 0x1000}, {0x0008, 0x00C0}});
  b.Section().Parcel(0x33333333, 0x44444444).Link(m);
  b.Points({{1, 2}, {3, 4}, {5, 6}}, {0, 1, 2}).StartEnd({10, 20}, {30, 40});
  b.Toll({1, 2, 500, 0, 1}).Toll({3, 4, -20, 0, 0});
  b.LinkWord(1, 30, 5).Shape(0, 2, {{1, -1}, {2, -2}});
  b.Summary(12, 14, -1).Status(0x4000).Status2(0x2001);
  std::vector<uint8_t> r = b.Build();
  ASSERT_EQ(r.size(), 45140u);
  const uint8_t* g = r.data() + 23508;
  // Guide data header.
  EXPECT_EQ(PATH_Le16(g + 0), 3);  // links
  EXPECT_EQ(PATH_Le16(g + 2), 2);  // parcels
  EXPECT_EQ(PATH_Le16(g + 6), 2);  // facility entries
  // This offset and the next three count 16-bit words: 16 means byte 32 and 9,232 means byte
  // 18,464.
  EXPECT_EQ(PATH_Le16(g + 8), 16);
  EXPECT_EQ(PATH_Le16(g + 10), 9232);
  EXPECT_EQ(PATH_Le16(g + 12), 10512);
  EXPECT_EQ(PATH_Le16(g + 14), 10624);
  EXPECT_EQ(PATH_LeI32(g + 20), 20);
  // First link entry at byte 32.
  const uint8_t first[18] = {0x01, 0x00, 0x45, 0x23, 0x02, 0x00, 0x93, 0xC1, 0x64, 0x80,
                             0xF0, 0xFF, 0x00, 0x00, 0xBC, 0x0A, 0xEF, 0x0D};
  // The reference 0x00012345 is stored as two halves with the high one first, each little-endian,
  // which gives 01 00 45 23. The length code, x and y are plain little-endian values at bytes 8,
  // 14 and 16.
  EXPECT_EQ(std::memcmp(g + 32, first, 18), 0);
  EXPECT_EQ(g[32 + 18 + 7], 0x01);                // same parcel, same section
  // The other bits are as in the first link's 0xFFF0; bit 2 is what marks the end of a group.
  EXPECT_EQ(PATH_Le16(g + 32 + 18 + 10), 0xFFF4);  // the group ends here
  EXPECT_EQ(g[32 + 36 + 7], 0xC1);                // next parcel and a new section
  // Parcels, facilities.
  EXPECT_EQ(PATH_Le32(g + 18464 + 8), 0x33333333u);
  EXPECT_EQ(PATH_Le32(g + 18464 + 12), 0x44444444u);
  EXPECT_EQ(PATH_Le16(g + 21248), 0x8007);
  EXPECT_EQ(PATH_Le16(g + 21248 + 4), 0);
  EXPECT_EQ(PATH_Le16(g + 21254 + 4), 1);  // continues the group
  // Sections computed from the links: 100 + 64 m with flags B (bit 3), toll (bit 4, flag B on
  // class 1) and kind 10 (bit 1); then 64 m of kind 10.
  EXPECT_EQ(PATH_Le32(r.data() + 0), 0x1Au);
  EXPECT_EQ(PATH_Le32(r.data() + 4), 164u);
  EXPECT_EQ(PATH_Le32(r.data() + 8), 0xFFFFFFFFu);
  EXPECT_EQ(PATH_Le32(r.data() + 16), 0x02u);
  EXPECT_EQ(PATH_Le32(r.data() + 20), 64u);
  EXPECT_EQ(PATH_Le16(r.data() + 322 + 4), 2);  // section 1 starts at link 2, parcel 1
  EXPECT_EQ(PATH_Le16(r.data() + 322 + 6), 1);
  EXPECT_EQ(PATH_LeI32(r.data() + 348 + 16 * 5 + 8), 165888000);  // empty boxes
  // Summary, point header, toll list, per-link words, shapes, status.
  EXPECT_EQ(PATH_Le32(r.data() + 96), 0x1Au);
  // The summary adds up the sections, 164 + 64 = 228, and its flags are those of both sections
  // combined.
  EXPECT_EQ(PATH_Le32(r.data() + 100), 228u);
  EXPECT_EQ(PATH_Le32(r.data() + 104), 12u);
  EXPECT_EQ(PATH_LeI32(r.data() + 112), -1);
  EXPECT_EQ(PATH_Le16(r.data() + 250), 3);
  EXPECT_EQ(PATH_Le16(r.data() + 254), 1);
  EXPECT_EQ(PATH_LeI32(r.data() + 266 + 16), 5);
  EXPECT_EQ(PATH_Le16(r.data() + 22988), 2);
  EXPECT_EQ(PATH_LeI16(r.data() + 22990), 500);
  // The list has a header of four bytes and then records of eight with the fee at byte 4, so the
  // second fee is at 22992 + 8 + 4. It is stored signed, because negative codes occur.
  EXPECT_EQ(PATH_LeI16(r.data() + 22992 + 8 + 4), -20);
  // Link 0 was given no word and gets time 0xFFFF with delay 0. Link 1 has its time of 30 in the
  // low half and its delay of 5 in the high half.
  EXPECT_EQ(PATH_Le32(r.data() + 460), 0x0000FFFFu);
  EXPECT_EQ(PATH_Le32(r.data() + 464), 0x0005001Eu);
  EXPECT_EQ(PATH_Le16(r.data() + 4556), 0x2002);
  EXPECT_EQ(static_cast<int8_t>(r[4556 + 3]), -1);
  EXPECT_EQ(PATH_Le16(r.data() + 23504), 0x4000);
  EXPECT_EQ(PATH_Le16(r.data() + 23506), 0x2001);
  EXPECT_EQ(b.LinkSections(), (std::vector<uint32_t>{0, 0, 1}));

  // The product's handle reads what the builder wrote.
  PDM_RouteRecord h;
  h.Bind(r.data(), PDM_ROUTE_RECORD_SIZE, nullptr);
  uint8_t sec[16];
  ASSERT_EQ(h.GetSection(1, sec), 0u);
  EXPECT_EQ(PATH_Le32(sec + 4), 64u);
  EXPECT_EQ(h.GetSection(2, sec), 0xF00A0101u);
  EXPECT_EQ(h.GetStatus2(), 0x2001);
}

TEST(RouteRecordBuilder, WritesTheRebuiltCurrentRouteBehindTheRecord) {
  RRB_Link l;
  l.lengthCode = 10;
  RouteRecordBuilder b;
  // Each Links call numbers its references from 0 again, so the very last link has reference 999
  // and not 2999.
  b.Parcel(1, 2).Links(2000, l).Section().Parcel(3, 4).Links(1000, l);
  b.Points({{0, 0}, {1, 1}, {2, 2}});
  EXPECT_TRUE(b.Build().empty());  // too many links for the assembled form
  std::vector<uint8_t> area = b.BuildCurrentRoute(5);
  ASSERT_EQ(area.size(), 135178u);
  EXPECT_EQ(PATH_Le32(area.data() + 20), 5u);
  EXPECT_EQ(PATH_Le16(area.data() + 24 + 2), 0xFFFF);  // cleared store header: no id
  EXPECT_EQ(PATH_Le16(area.data() + 24 + 6), 0x7FFF);
  EXPECT_EQ(PATH_Le16(area.data() + 24 + 14), 255);
  const uint8_t* g = area.data() + 40 + 23508;
  EXPECT_EQ(PATH_Le16(g + 0), 3000);
  // Word 10,816 is byte 21,632, just past the guide data, while the parcels move to word 16, where
  // the assembled form has its links.
  EXPECT_EQ(PATH_Le16(g + 8), 10816);
  EXPECT_EQ(PATH_Le16(g + 10), 16);
  EXPECT_EQ(PATH_Le32(g + 32 + 8), 3u);  // parcels where the links were
  const uint8_t* links = area.data() + 40 + 45140;
  // Link 0 and link 2000 both start a parcel and a section, which sets the two top bits.
  EXPECT_EQ(links[7], 0xC0);
  EXPECT_EQ(PATH_LinkRefFirst(links + 18 * 1999), 1999u);
  EXPECT_EQ(links[18 * 2000 + 7], 0xC0);
  EXPECT_EQ(PATH_LinkRefFirst(links + 18 * 2999), 999u);
  // Header, record and 4,990 link entries take 135,000 bytes, so that many links fit in the area.
  EXPECT_LE(40u + 45140u + 18u * 4990u, 135178u);
  EXPECT_EQ(PATH_Le16(area.data() + 40 + 322 + 4), 2000);
  EXPECT_EQ(PATH_Le32(area.data() + 40 + 16 + 4), 1000u * 10u);
}

}  // namespace
