/*
 * Turns a route described through chained calls into the bytes of a stored record. The setters
 * collect rows and values, and their order matters where a parcel, section or facility group
 * attaches to the next or last link. Building lays the rows out in a zeroed buffer: WriteCommon
 * fills the part that both forms place alike, and each build method adds the link and parcel lists
 * at its own places. Numbers go out low byte first whatever the host. Building changes no state,
 * so one builder can yield both forms.
 */
#include "routeplan/testsupport/route_record_builder.h"

#include <cstring>

namespace {

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Low word first, unlike PutRef: 0x00012345 becomes 45 23 01 00 here and 01 00 45 23 there.
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

// A link reference: the first number as two words, high word first, then the span.
void PutRef(uint8_t* p, uint32_t first, uint16_t span) {
  Put16(p, first >> 16);
  Put16(p + 2, first & 0xFFFF);
  Put16(p + 4, span);
}

void PutBox(uint8_t* p, const RRB_Box& b) {
  Put32(p, static_cast<uint32_t>(b.maxLon));
  Put32(p + 4, static_cast<uint32_t>(b.maxLat));
  Put32(p + 8, static_cast<uint32_t>(b.minLon));
  Put32(p + 12, static_cast<uint32_t>(b.minLat));
}

void PutCoord(uint8_t* p, RRB_Coord c) {
  Put32(p, static_cast<uint32_t>(c.longitude));
  Put32(p + 4, static_cast<uint32_t>(c.latitude));
}

// Bits 0-11 are multiplied by four as often as bits 12-14 say; bit 15 is a flag and is left out.
// For 0x2005 the result is 5 * 4 * 4 = 80. The largest code gives 4095 * 4^7 = 67,092,480, which
// still fits in 32 bits.
uint32_t Metres(uint16_t code) {
  uint32_t m = code & 0x0FFF;
  for (uint32_t e = (code >> 12) & 7; e > 0; --e) m *= 4;
  return m;
}

// Flags one link contributes; ComputedSections ORs them over the section. A link with lengthCode
// 0x8005, kind 0 and linkClass 1 sets 4, 8 and 16, which makes 28.
uint32_t LinkFlags(const RRB_Link& l) {
  uint32_t f = 0;
  bool flagB = (l.lengthCode & 0x8000) != 0;
  if (l.byte13 & 0x10) f |= 1;
  if (l.kind == 10) f |= 2;
  if (l.kind == 0 || l.kind == 1) f |= 4;
  if (flagB && l.kind != 10) f |= 8;
  if ((l.byte12 & 0x20) || (flagB && l.linkClass == 1)) f |= 16;
  return f;
}

}  // namespace

// The mark waits in one bool until the next link takes it, so add at least one link after each
// call: WriteCommon counts parcels by the marks, not by the list.
RouteRecordBuilder& RouteRecordBuilder::Parcel(uint32_t latWord, uint32_t lonWord) {
  parcels_.emplace_back(latWord, lonWord);
  pendingParcel_ = true;
  return *this;
}

RouteRecordBuilder& RouteRecordBuilder::Section() {
  pendingSection_ = true;
  return *this;
}

// A route without a parcel gets parcel 0, 0 here, so the first link always carries the parcel
// mark, and the test for an empty list makes it a section start too. LinkSections and
// ComputedSections rely on that first start.
RouteRecordBuilder& RouteRecordBuilder::Link(const RRB_Link& link) {
  if (parcels_.empty()) Parcel(0, 0);
  LinkRow row{link, pendingParcel_, pendingSection_ || links_.empty()};
  links_.push_back(row);
  pendingParcel_ = false;
  pendingSection_ = false;
  return *this;
}

RouteRecordBuilder& RouteRecordBuilder::Links(uint32_t count, const RRB_Link& pattern) {
  RRB_Link l = pattern;
  for (uint32_t i = 0; i < count; ++i) {
    Link(l);
    ++l.first;
  }
  return *this;
}

RouteRecordBuilder& RouteRecordBuilder::FacilityGroup(const std::vector<RRB_Facility>& entries) {
  if (links_.empty() || entries.empty()) return *this;
  links_.back().link.word10 |= 0x0004;
  for (size_t i = 0; i < entries.size(); ++i) facilities_.push_back({entries[i], i > 0});
  return *this;
}

RouteRecordBuilder& RouteRecordBuilder::Toll(const RRB_Toll& record) {
  tolls_.push_back(record);
  return *this;
}

RouteRecordBuilder& RouteRecordBuilder::TollTotal(int16_t total) {
  hasTollTotal_ = true;
  tollTotal_ = total;
  return *this;
}

RouteRecordBuilder& RouteRecordBuilder::LinkWord(uint32_t i, uint16_t seconds, uint16_t delay) {
  // Delay goes to the high half: 60 seconds with a delay of 5 give 0x0005003C.
  linkWords_.emplace_back(i, (static_cast<uint32_t>(delay) << 16) | seconds);
  return *this;
}

RouteRecordBuilder& RouteRecordBuilder::Shape(uint32_t i, uint8_t shift,
                                              const std::vector<std::pair<int8_t, int8_t>>& deltas) {
  shapes_.push_back({i, shift, deltas});
  return *this;
}

RouteRecordBuilder& RouteRecordBuilder::RoutePoint(const RRB_RoutePoint& point) {
  routePoints_.push_back(point);
  return *this;
}

RouteRecordBuilder& RouteRecordBuilder::Points(const std::vector<RRB_Coord>& positions,
                                               const std::vector<uint16_t>& flags) {
  positions_ = positions;
  pointFlags_ = flags;
  return *this;
}

RouteRecordBuilder& RouteRecordBuilder::StartEnd(RRB_Coord start, RRB_Coord end) {
  start_ = start;
  end_ = end;
  return *this;
}

RouteRecordBuilder& RouteRecordBuilder::SectionEntry(uint32_t k, const RRB_Section& section) {
  sectionOverrides_.emplace_back(k, section);
  return *this;
}

RouteRecordBuilder& RouteRecordBuilder::SectionBox(uint32_t k, const RRB_Box& box) {
  sectionBoxes_.emplace_back(k, box);
  return *this;
}

RouteRecordBuilder& RouteRecordBuilder::RouteBox(const RRB_Box& box) {
  routeBox_ = box;
  return *this;
}

RouteRecordBuilder& RouteRecordBuilder::Summary(uint32_t learnedMinutes, uint32_t standardMinutes,
                                                int32_t toll) {
  learned_ = learnedMinutes;
  standard_ = standardMinutes;
  toll_ = toll;
  return *this;
}

RouteRecordBuilder& RouteRecordBuilder::SummaryFlagsAndDistance(uint32_t flags, uint32_t distance) {
  hasSummaryFlags_ = true;
  summaryFlags_ = flags;
  summaryDistance_ = distance;
  return *this;
}

RouteRecordBuilder& RouteRecordBuilder::Highway(uint16_t entrySection, uint16_t exitSection,
                                                const std::u16string& entryName,
                                                const std::u16string& exitName, uint16_t entryKey,
                                                uint16_t exitKey) {
  hasHighway_ = true;
  hwEntrySection_ = entrySection;
  hwExitSection_ = exitSection;
  // With at most 30 units the entry name at byte 122 ends by 182 and the exit name at 184 by 244,
  // which leaves a zero unit before the field that follows each.
  hwEntryName_ = entryName.substr(0, 30);
  hwExitName_ = exitName.substr(0, 30);
  hwEntryKey_ = entryKey;
  hwExitKey_ = exitKey;
  return *this;
}

RouteRecordBuilder& RouteRecordBuilder::Status(uint16_t status) {
  status_ = status;
  return *this;
}

RouteRecordBuilder& RouteRecordBuilder::Status2(uint16_t status2) {
  status2_ = status2;
  return *this;
}

RouteRecordBuilder& RouteRecordBuilder::StoreHeader(uint16_t flags, uint32_t id, uint16_t value) {
  headerFlags_ = flags;
  headerId_ = id;
  headerValue_ = value;
  return *this;
}

std::vector<uint32_t> RouteRecordBuilder::LinkSections() const {
  std::vector<uint32_t> out;
  // Starts at -1 because the first link raises it to 0. Section starts on links 0 and 3 of five
  // give 0, 0, 0, 1, 1.
  int32_t section = -1;
  for (const LinkRow& row : links_) {
    if (row.sectionStart) ++section;
    out.push_back(static_cast<uint32_t>(section));
  }
  return out;
}

std::vector<RRB_Section> RouteRecordBuilder::ComputedSections() const {
  std::vector<RRB_Section> sections;
  for (const LinkRow& row : links_) {
    if (row.sectionStart) sections.push_back(RRB_Section{0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu});
    sections.back().flags |= LinkFlags(row.link);
    sections.back().distance += Metres(row.link.lengthCode);
  }
  for (const auto& [k, s] : sectionOverrides_) {
    // An override past the end grows the list, and the entries between get the defaults: no flags,
    // distance 0 and unknown times.
    if (k >= sections.size()) sections.resize(k + 1);
    sections[k] = s;
  }
  return sections;
}

void RouteRecordBuilder::WriteLinkEntry(uint8_t* p, const LinkRow& row) const {
  const RRB_Link& l = row.link;
  PutRef(p, l.first, l.span);
  // The masks keep an oversized value out of its neighbours' bits. Reverse with linkClass 1 and
  // kind 10 gives 0x80 | 0x10 | 0x0A = 0x9A.
  p[6] = static_cast<uint8_t>((l.reverse ? 0x80 : 0) | ((l.linkClass & 7) << 4) | (l.kind & 0x0F));
  p[7] = static_cast<uint8_t>((row.nextParcel ? 0x80 : 0) | (row.sectionStart ? 0x40 : 0) | (l.level & 0x0F));
  Put16(p + 8, l.lengthCode);
  Put16(p + 10, l.word10);
  p[12] = l.byte12;
  p[13] = l.byte13;
  Put16(p + 14, l.x);
  Put16(p + 16, l.y);
}

// Expects a zeroed record and counts already checked by the build methods, since the route point
// and facility loops have no limit of their own.
void RouteRecordBuilder::WriteCommon(uint8_t* r) const {
  std::vector<RRB_Section> sections = ComputedSections();
  // Section entries, starts and boxes: sections 0-5 only.
  uint32_t routeFlags = 0, routeDistance = 0;
  for (size_t k = 0; k < sections.size() && k < 6; ++k) {
    uint8_t* s = r + 16 * k;
    Put32(s, sections[k].flags);
    Put32(s + 4, sections[k].distance);
    Put32(s + 8, sections[k].learnedMinutes);
    Put32(s + 12, sections[k].standardMinutes);
    // Summed after the overrides and over the six stored sections only, so a seventh section adds
    // nothing to the route's flags or distance.
    routeFlags |= sections[k].flags;
    routeDistance += sections[k].distance;
  }
  // The default box is inside out, each maximum below its minimum, so a section without a box does
  // not look like one at 0, 0.
  for (size_t k = 0; k < 6; ++k) PutBox(r + 348 + 16 * k, RRB_Box{});
  for (const auto& [k, box] : sectionBoxes_) {
    if (k < 6) PutBox(r + 348 + 16 * k, box);
  }
  PutBox(r + 444, routeBox_);
  {
    int32_t section = -1;
    int32_t parcel = -1;
    for (size_t i = 0; i < links_.size(); ++i) {
      // Must come before the continue below: a parcel may change in the middle of a section, and
      // the next section start still needs the right index.
      if (links_[i].nextParcel) ++parcel;
      if (!links_[i].sectionStart) continue;
      ++section;
      if (section >= 6) continue;
      Put16(r + 322 + 4 * section, static_cast<uint32_t>(i));
      Put16(r + 322 + 4 * section + 2, static_cast<uint32_t>(parcel));
    }
  }
  // Summary.
  if (hasSummaryFlags_) {
    routeFlags = summaryFlags_;
    routeDistance = summaryDistance_;
  }
  Put32(r + 96, routeFlags);
  Put32(r + 100, routeDistance);
  Put32(r + 104, learned_);
  Put32(r + 108, standard_);
  Put32(r + 112, static_cast<uint32_t>(toll_));
  // Highway block.
  if (hasHighway_) {
    Put16(r + 116, 1);
    Put16(r + 118, hwEntrySection_);
    Put16(r + 120, hwExitSection_);
    for (size_t c = 0; c < hwEntryName_.size(); ++c) Put16(r + 122 + 2 * c, hwEntryName_[c]);
    for (size_t c = 0; c < hwExitName_.size(); ++c) Put16(r + 184 + 2 * c, hwExitName_[c]);
    Put16(r + 246, hwEntryKey_);
    Put16(r + 248, hwExitKey_);
  }
  // Point header.
  Put16(r + 250, static_cast<uint32_t>(positions_.size()));
  for (size_t i = 0; i < positions_.size() && i < 7; ++i) {
    Put16(r + 252 + 2 * i, i < pointFlags_.size() ? pointFlags_[i] : 0);
    PutCoord(r + 266 + 8 * i, positions_[i]);
  }
  // Per-link words (preset as the route assembly does) and shapes.
  for (uint32_t i = 0; i < 1024; ++i) Put32(r + 460 + 4 * i, 0x0000FFFFu);
  for (const auto& [i, w] : linkWords_) {
    if (i < 1024) Put32(r + 460 + 4 * i, w);
  }
  for (const ShapeRow& s : shapes_) {
    if (s.link >= 1024) continue;
    uint8_t* p = r + 4556 + 18 * s.link;
    size_t n = s.deltas.size() < 8 ? s.deltas.size() : 8;
    // Pair count in the low bits, shift in the top four: three pairs with shift 2 give 0x2003.
    Put16(p, static_cast<uint32_t>(n) | (static_cast<uint32_t>(s.shift & 0x0F) << 12));
    for (size_t j = 0; j < n; ++j) {
      p[2 + 2 * j] = static_cast<uint8_t>(s.deltas[j].first);
      p[3 + 2 * j] = static_cast<uint8_t>(s.deltas[j].second);
    }
  }
  // Toll list.
  int32_t total = 0;
  for (size_t i = 0; i < tolls_.size() && i < 64; ++i) {
    uint8_t* p = r + 22988 + 4 + 8 * i;
    Put16(p, tolls_[i].entryGate);
    Put16(p + 2, tolls_[i].exitGate);
    Put16(p + 4, static_cast<uint16_t>(tolls_[i].value));
    p[6] = tolls_[i].flagB;
    p[7] = tolls_[i].flagA;
    if (tolls_[i].value > 0) total += tolls_[i].value;
  }
  Put16(r + 22988, static_cast<uint32_t>(tolls_.size() < 64 ? tolls_.size() : 64));
  Put16(r + 22990, static_cast<uint16_t>(hasTollTotal_ ? tollTotal_ : static_cast<int16_t>(total)));
  Put16(r + 23504, status_);
  Put16(r + 23506, status2_);
  // Guide data: route points and facilities keep their places in both forms.
  uint8_t* g = r + 23508;
  Put16(g + 4, static_cast<uint32_t>(routePoints_.size()));
  Put16(g + 6, static_cast<uint32_t>(facilities_.size()));
  // List places are given in 2-byte units from the start of the guide data: 10512 * 2 = 21024 for
  // the route points and 10624 * 2 = 21248 for the facilities, the offsets the loops below use.
  // Change them together.
  Put16(g + 12, 10512);
  Put16(g + 14, 10624);
  PutCoord(g + 16, start_);
  PutCoord(g + 24, end_);
  for (size_t i = 0; i < routePoints_.size(); ++i) {
    const RRB_RoutePoint& rp = routePoints_[i];
    uint8_t* p = g + 21024 + 32 * i;
    Put32(p, rp.parcelLat);
    Put32(p + 4, rp.parcelLon);
    Put16(p + 8, rp.x);
    Put16(p + 10, rp.y);
    PutRef(p + 12, rp.linkFirst, rp.linkSpan);
    p[19] = static_cast<uint8_t>((rp.level & 0x0F) | (rp.flag ? 0x80 : 0));
    Put16(p + 20, rp.value);
    Put16(p + 24, rp.lengthA);
    Put16(p + 26, rp.lengthB);
    Put32(p + 28, rp.packed);
  }
  for (size_t i = 0; i < facilities_.size(); ++i) {
    uint8_t* p = g + 21248 + 6 * i;
    Put16(p, facilities_[i].facility.key);
    Put16(p + 2, facilities_[i].facility.attribute);
    Put16(p + 4, facilities_[i].continues ? 1 : 0);
  }
}

std::vector<uint8_t> RouteRecordBuilder::Build() const {
  // Tested before anything is written, as these counts just fit: 1,024 links of 18 bytes end at
  // 18464, 320 parcels of 8 at 21024, seven route points of 32 at 21248, and 64 facilities of 6 at
  // 21632, the end of the record.
  if (links_.size() > 1024 || parcels_.size() > 320 || facilities_.size() > 64 ||
      routePoints_.size() > 7 || positions_.size() > 7 || tolls_.size() > 64) {
    return {};
  }
  std::vector<uint8_t> rec(kRecordSize, 0);
  uint8_t* r = rec.data();
  WriteCommon(r);
  uint8_t* g = r + 23508;
  Put16(g + 0, static_cast<uint32_t>(links_.size()));
  Put16(g + 2, static_cast<uint32_t>(parcels_.size()));
  Put16(g + 8, 16);
  Put16(g + 10, 9232);
  for (size_t i = 0; i < links_.size(); ++i) WriteLinkEntry(g + 32 + 18 * i, links_[i]);
  for (size_t i = 0; i < parcels_.size(); ++i) {
    Put32(g + 18464 + 8 * i, parcels_[i].first);
    Put32(g + 18464 + 8 * i + 4, parcels_[i].second);
  }
  return rec;
}

std::vector<uint8_t> RouteRecordBuilder::BuildCurrentRoute(uint32_t counter) const {
  // The lists can be longer because they change places: 2,624 parcels of 8 bytes from 32 end at
  // 21024, before the route points, and the links go behind the facilities. Words and shapes still
  // cover the first 1,024 links only.
  if (links_.size() > 4990 || parcels_.size() > 2624 || facilities_.size() > 64 ||
      routePoints_.size() > 7 || positions_.size() > 7 || tolls_.size() > 64) {
    return {};
  }
  std::vector<uint8_t> area(kCurrentAreaSize, 0);
  Put32(area.data() + 20, counter);
  uint8_t* h = area.data() + 24;
  Put16(h, headerFlags_);
  Put16(h + 2, headerId_ >> 16);
  Put16(h + 4, headerId_ & 0xFFFF);
  Put16(h + 6, headerValue_);
  Put16(h + 14, 255);
  uint8_t* r = area.data() + kCurrentRecordOffset;
  WriteCommon(r);
  uint8_t* g = r + 23508;
  Put16(g + 0, static_cast<uint32_t>(links_.size()));
  Put16(g + 2, static_cast<uint32_t>(parcels_.size()));
  // Links at 10816 * 2 = 21632, right after the facilities, and parcels at 16 * 2 = 32.
  Put16(g + 8, 10816);
  Put16(g + 10, 16);
  for (size_t i = 0; i < parcels_.size(); ++i) {
    Put32(g + 32 + 8 * i, parcels_[i].first);
    Put32(g + 32 + 8 * i + 4, parcels_[i].second);
  }
  for (size_t i = 0; i < links_.size(); ++i) WriteLinkEntry(g + 21632 + 18 * i, links_[i]);
  return area;
}
