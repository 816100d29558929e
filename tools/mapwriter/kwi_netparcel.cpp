/*
 * Cuts the roads of the readable map into joined link records, and packs such records into one
 * parcel data block. KWW_BuildNetParcel notes the ends of its links by node while it cuts, and
 * joins the ends that meet once all links exist. KWW_NetParcelBytes runs LinkWords over the links
 * before it places any list, because the node words of all lists lie in front of the lists and
 * their total decides where the lists begin. Records are gathered as host words and turn
 * big-endian only in the last step.
 */
#include "mapwriter/kwi_netparcel.h"

#include <algorithm>
#include <map>

#include "mapwriter/be_bytes.h"
#include "mapwriter/kwi_netwriter.h"

namespace {

// The highest offset from the first identity that the link's coding gives: five points by index
// give 4, deltas 0, 3 and 9 give 9. A link without points gives 0, which keeps size() - 1 from
// wrapping.
uint16_t IdRange(const KWW_NetParcelLink& link) {
  switch (link.coding) {
    case KWW_ID_BY_INDEX:
      return static_cast<uint16_t>(link.points.empty() ? 0 : link.points.size() - 1);
    case KWW_ID_BY_DELTA: {
      uint16_t top = 0;
      for (const auto& p : link.points) top = std::max<uint16_t>(top, p.idDelta & 0x3F);
      return top;
    }
    default:
      return 0;
  }
}

// One link record as host words; node words are appended to `nodeWords` (sub-record word indexes
// start at `nodeBase`).
bool LinkWords(const KWW_NetParcelLink& link, uint16_t listFlags, uint16_t elementWords, uint32_t nodeBase,
               std::vector<uint16_t>* nodeWords, std::vector<uint16_t>* out, std::string* error) {
  // A place names its point in 9 bits, so point 511 is the last one that an element can lead to.
  if (link.points.size() >= 512) {
    *error = "a link has 512 points or more";
    return false;
  }
  // These four words hold lengths and counts, and are filled at the end when all three parts of
  // the record are complete.
  std::vector<uint16_t> head = {0, 0, 0, 0};
  // Bit 2 of the list flags stands for opt[0] and bit 0 for opt[2]; a set bit leaves the word out,
  // so flags 5 write opt[1] alone.
  for (int i = 0; i < 3; ++i)
    if (!(listFlags & (1u << (2 - i)))) head.push_back(link.opt[i]);
  // Bit 11 announces the three words of first identity and range pushed below, so it is set
  // whatever the caller gave.
  uint16_t g = static_cast<uint16_t>(link.g | 0x800);
  head.push_back(g);
  head.push_back(static_cast<uint16_t>((link.firstId & 0x3FFFFFFF) >> 16));
  head.push_back(static_cast<uint16_t>(link.firstId & 0xFFFF));
  head.push_back(IdRange(link));
  if (g & 0x200) {
    head.push_back(link.pair[0]);
    head.push_back(link.pair[1]);
  }
  if (g & 0x2) head.push_back(0);
  std::vector<uint16_t> points;
  for (const auto& p : link.points) {
    if (p.deltas.size() > 0x3FF || p.idDelta > 0x3F) {
      *error = "a point record field is too large";
      return false;
    }
    points.push_back(static_cast<uint16_t>(p.deltas.size() | (p.idDelta & 0x3Fu) << 10 | (p.oneway & 3u) << 13));
    points.push_back(p.x);
    points.push_back(p.y);
    // dx takes the high byte. The cast of dy through uint8_t keeps a negative value from spreading
    // its sign bits over dx.
    for (auto [dx, dy] : p.deltas)
      points.push_back(static_cast<uint16_t>(static_cast<uint8_t>(dx) << 8 | static_cast<uint8_t>(dy)));
  }
  std::vector<uint16_t> elements;
  for (const auto& p : link.points) {
    uint16_t flags = p.nodeFlags & 0x3FFF;
    uint16_t index = 0;
    if (!p.regulation.empty()) {
      if ((p.place >> 30) != 0) {
        *error = "a regulation record at a point that leads nowhere";
        return false;
      }
      // The optional-field area: the place's word, the two node words (a first one stands in when
      // only the second is given), then the word offset of the record, which follows them.
      index = static_cast<uint16_t>(nodeBase + nodeWords->size());
      nodeWords->push_back(0);
      if (p.hasFirst || p.hasSecond) {
        flags |= 0x8000;
        nodeWords->push_back(p.hasFirst ? p.firstWord : 0xFFFF);
      }
      if (p.hasSecond) {
        flags |= 0x4000;
        nodeWords->push_back(p.secondWord);
      }
      flags |= 0x0400;
      // The word's own index is nodeBase + size(), so the record starts one further on. With one
      // list (nodeBase 6), nothing stored yet and neither node word given, the place's word is
      // word 6, and this one is word 7 and holds 8.
      nodeWords->push_back(static_cast<uint16_t>(nodeBase + nodeWords->size() + 1));
      // Low byte first, so the big-endian writing later swaps each pair. An odd last byte is
      // paired with zero.
      for (size_t b = 0; b < p.regulation.size(); b += 2)
        nodeWords->push_back(static_cast<uint16_t>(p.regulation[b] | (b + 1 < p.regulation.size() ? p.regulation[b + 1] << 8 : 0)));
    } else if (p.hasFirst || p.hasSecond) {
      // The first optional word lies at index + 1, the second behind it.
      index = static_cast<uint16_t>(nodeBase + nodeWords->size() - 1);
      // The index points one word before the stored words: with nodeBase 6 and nothing stored yet
      // it is 5, and the first word lands at 6.
      if (p.hasFirst) {
        flags |= 0x8000;
        nodeWords->push_back(p.firstWord);
      }
      if (p.hasSecond) {
        flags |= 0x4000;
        // The filler holds the second word at index + 2. Bit 15 stays clear here, whereas the
        // regulation case sets it for its filler too.
        if (!p.hasFirst) nodeWords->push_back(0xFFFF);
        nodeWords->push_back(p.secondWord);
      }
    }
    size_t at = elements.size();
    elements.resize(at + elementWords, 0);
    elements[at] = static_cast<uint16_t>(p.place >> 16);
    if (elementWords > 1) elements[at + 1] = static_cast<uint16_t>(p.place);
    if (elementWords > 2) elements[at + 2] = flags;
    if (elementWords > 3) elements[at + 3] = index;
  }
  size_t length = head.size() + points.size() + elements.size();
  // The header length has 8 bits, the point words and the whole record 12 each. Two points without
  // deltas, under list flags 7 with g bits 1 and 9 clear and 4-word elements, make 8 + 6 + 8 = 22
  // words.
  if (head.size() > 0xFF || points.size() > 0xFFF || length > 0xFFF) {
    *error = "a link record is longer than its length fields";
    return false;
  }
  head[0] = static_cast<uint16_t>(length | (link.coding & 3u) << 12);
  head[1] = static_cast<uint16_t>(head.size() | (link.word1High & 0x7Fu) << 8);
  head[2] = static_cast<uint16_t>(link.points.size() | (link.word2High & 0x1Fu) << 11);
  head[3] = static_cast<uint16_t>(points.size());
  out->insert(out->end(), head.begin(), head.end());
  out->insert(out->end(), points.begin(), points.end());
  out->insert(out->end(), elements.begin(), elements.end());
  return true;
}

}  // namespace

bool KWW_NetParcelBytes(const KWW_NetParcel& parcel, std::string* out, std::string* error) {
  // A place names its list in 4 bits, and an element needs two words for the place, one for the
  // flags and one for the index.
  if (parcel.lists.size() > 16 || parcel.elementWords < 4) {
    *error = "more than 16 lists, or elements shorter than 4 words";
    return false;
  }
  const uint32_t listCount = static_cast<uint32_t>(parcel.lists.size());
  // Four header words and two directory words per list precede the node words. LinkWords needs
  // this base early, since its indexes count from the start of the sub-record.
  const uint32_t nodeBase = 4 + 2 * listCount;
  std::vector<uint16_t> nodeWords;
  std::vector<std::vector<uint16_t>> lists(listCount);
  for (uint32_t l = 0; l < listCount; ++l) {
    const KWW_NetParcelList& list = parcel.lists[l];
    if (list.absent) continue;
    if (list.links.size() > 0xFFF) {
      *error = "a list of more than 4,095 links";
      return false;
    }
    lists[l].push_back(list.flags);
    for (const auto& link : list.links)
      if (!LinkWords(link, list.flags, parcel.elementWords, nodeBase, &nodeWords, &lists[l], error)) return false;
  }
  std::vector<uint16_t> table = {0, 0, static_cast<uint16_t>(listCount << 8), 0};
  table.resize(nodeBase, 0);
  table.insert(table.end(), nodeWords.begin(), nodeWords.end());
  for (uint32_t l = 0; l < listCount; ++l) {
    if (parcel.lists[l].absent) {
      table[4 + 2 * l] = 0xFFFF;
      continue;
    }
    // 0xFFFF marks an absent list, so 0xFFFE is the last usable start. The check also catches node
    // words too far out for the 16-bit indexes that LinkWords has already stored.
    if (table.size() > 0xFFFE) {
      *error = "the lists lie beyond a 16-bit word offset";
      return false;
    }
    // With one list and 10 node words this is 16, the place of the list's flags word.
    table[4 + 2 * l] = static_cast<uint16_t>(table.size());
    table[5 + 2 * l] = static_cast<uint16_t>(parcel.lists[l].links.size());
    table.insert(table.end(), lists[l].begin(), lists[l].end());
  }
  KWW_Bytes sub;
  for (uint16_t w : table) sub.Be16(w);

  KWW_ParcelBlock block;
  block.id1 = parcel.code;
  block.id2 = parcel.level;
  block.attribute = parcel.levelWord;
  block.scaled[0] = parcel.scaled[0];
  block.scaled[1] = parcel.scaled[1];
  block.subRecords[0] = sub.Str();
  *out = KWW_ParcelBlockBytes(block);
  return true;
}

bool KWW_BuildNetParcel(const MapText& map, MapPoint origin, int32_t size, uint32_t code, uint32_t level,
                        KWW_NetParcelFromMap* out, std::string* error, uint32_t networkKinds) {
  if (size <= 0) {
    *error = "the parcel has no size";
    return false;
  }
  // Both edges count as inside, so a road lying wholly on the edge between two adjoining parcels
  // belongs to both.
  auto inside = [&](const MapPoint& p) {
    return p.lon >= origin.lon && p.lat >= origin.lat && p.lon - origin.lon <= size && p.lat - origin.lat <= size;
  };
  // Rounds to the nearest 1/4096 of the side: with size 8192, an offset of 3 gives 2 and one of
  // 8192 gives 4096. The product can exceed 32 bits, hence the wider type.
  auto scale = [&](int32_t v) { return static_cast<uint16_t>((static_cast<int64_t>(v) * 4096 + size / 2) / size); };
  *out = {};
  out->parcel.code = code;
  out->parcel.level = level;
  out->parcel.lists.resize(1);
  std::vector<KWW_NetParcelLink>& links = out->parcel.lists[0].links;
  // The link ends at each node, in the order they are made: (link, point index).
  std::map<int, std::vector<std::pair<uint32_t, uint32_t>>> ends;
  std::map<int, bool> onNetwork;
  for (const MapRoad& road : map.roads) {
    bool all = std::all_of(road.shape.begin(), road.shape.end(), [&](const MapShapePoint& s) { return inside(s.pos); });
    if (!all) continue;  // a road that leaves the parcel belongs to another one
    // The road's first point has to be a node, as its node number indexes map.nodes below.
    size_t from = 0;
    for (size_t i = 1; i < road.shape.size(); ++i) {
      if (road.shape[i].node < 0) continue;
      KWW_NetParcelLink link;
      link.firstId = 64u * static_cast<uint32_t>(links.size() + 1);
      const uint32_t kind = static_cast<uint32_t>(road.kind);
      const bool network = (networkKinds >> kind) & 1;
      // Identities by point index (g bit 6 says so to the shape reference).
      link.g = static_cast<uint16_t>((kind & 0xF) << 12 | (network ? 0x10 : 0) | 0x40);
      const uint8_t oneway = road.oneway == MapOneWay::Forward ? 1 : road.oneway == MapOneWay::Backward ? 2 : 0;
      for (size_t k = from; k <= i; ++k) {
        KWW_NetParcelPoint p;
        p.x = scale(road.shape[k].pos.lon - origin.lon);
        p.y = scale(road.shape[k].pos.lat - origin.lat);
        // The code describes the segment that starts at a point, so a link's last point keeps 0.
        // The node at a cut is stored twice: as the last point of one link and as the first of the
        // next.
        if (k < i) p.oneway = oneway;
        link.points.push_back(p);
      }
      if (network) onNetwork[road.shape[from].node] = onNetwork[road.shape[i].node] = true;
      // The number the link gets when it is pushed below. A link that returns to its own node
      // enters both of its ends under that node, and they can then lead to each other.
      uint32_t n = static_cast<uint32_t>(links.size());
      ends[road.shape[from].node].push_back({n, 0});
      ends[road.shape[i].node].push_back({n, static_cast<uint32_t>(i - from)});
      out->linkNames.push_back(map.nodes[road.shape[from].node].name + "-" + map.nodes[road.shape[i].node].name);
      links.push_back(link);
      from = i;
    }
  }
  if (links.size() > 0xFFF) {
    *error = "too many links for one list";
    return false;
  }
  // The mark is set before dead ends are passed over, so a lone end of a network link carries it
  // too.
  for (auto& [node, at] : ends) {
    if (onNetwork[node])
      for (auto [link, point] : at) links[link].points[point].nodeFlags |= KWW_NODE_JUNCTION;
    if (at.size() < 2) continue;  // a dead end leads nowhere
    // Ends A, B and C lead A to B, B to C and C to A, so following the places from one end visits
    // the others and comes back.
    for (size_t k = 0; k < at.size(); ++k) {
      auto next = at[(k + 1) % at.size()];
      links[at[k].first].points[at[k].second].place = KWW_NetParcelPlace(0, next.first, next.second);
    }
  }
  return true;
}
