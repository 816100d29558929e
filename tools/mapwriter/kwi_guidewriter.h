// The writer of a parcel's guidance record: the block that a parcel directory's second entry table
// names (read in mode 1). It carries the parcel's two keys, three list bases, one link entry per link
// that arrives at a node with guidance data, the item lists those entries point into (road names,
// facilities, point offsets, landmarks, signboards), the signboard panel names and the name list.
//
// Words are laid out in host order; KWW_GuideRecordBytes stores them big-endian as every parcel block
// is. Texts are Shift-JIS, the first byte of each pair in the word's high byte.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "maptext/maptext.h"

// The link a list entry leads onto: link block, record in the block, point index in the record and
// side code (0: no check; 1: the link leaves the point in stored order; 2: it leaves the point before
// it against stored order). `neighbour` marks a link of the next parcel (or sub-parcel), reached by
// crossing the edge or corner `crossing` (0 north, 1 north-east, ... 7 north-west) from the parcel of
// the link before it.
struct KWW_GuideRef {
  uint16_t block = 0;
  uint16_t record = 0;
  uint16_t point = 0;
  uint8_t side = 0;
  bool neighbour = false;
  uint8_t crossing = 0;
};

// Direction codes: 1 the link travelled in stored order, 2 against it, 3 both.
struct KWW_GuideRoadName {
  uint8_t direction = 3;
  std::string name;  // UTF-8
};

// Facility kinds: 1 IC, 2 ramp, 3 JCT, 4 SA, 5 PA.
struct KWW_GuideFacility {
  uint8_t direction = 3;
  uint8_t layer = 0;     // the layer of the link the facility leads onto
  uint8_t nextCode = 3;  // its direction code
  uint8_t kind = 1;
  bool exitSide = false;
  bool suffix = false;
  std::string name;
  std::vector<KWW_GuideRef> refs;
};

// A point offset of kind 0x3000 or 0x6000: a distance for code A's direction and one for code B's.
struct KWW_GuideOffset {
  uint16_t kind = 0x3000;
  uint8_t codeA = 0;  // 1 or 2; 0: no first distance
  uint32_t metresA = 0;
  uint8_t codeB = 0;  // 0: no second distance
  uint32_t metresB = 0;
};

struct KWW_GuideLandmark {
  uint16_t kind = 0;
  std::string name;    // empty: none
  int32_t dx = 0, dy = 0;  // parcel units from the node, at most 4,095 either way
};

struct KWW_GuideSignPattern {
  uint8_t layer = 0;
  uint8_t nextCode = 3;
  std::vector<KWW_GuideRef> refs;
};

struct KWW_GuideSign {
  uint8_t direction = 3;
  uint8_t type = 1;                   // 1-7
  std::vector<std::string> panels;    // 1-3 names of 1-10 full-width characters
  std::vector<KWW_GuideSignPattern> patterns;  // one per panel: the way that panel names
};

// A junction picture for one way through: entry kind 0 (ordinary), 0x1000 or 0x1400 (the two
// pictures of one way) or 0x2400 (the highway kind of guide points); the picture's bytes.
struct KWW_GuideIllust {
  uint8_t direction = 3;
  uint16_t entryKind = 0;
  uint32_t metres = 0;  // display distance
  uint8_t layer = 0;
  uint8_t nextCode = 3;
  std::vector<KWW_GuideRef> refs;
  std::string picture;
};

// The lanes that lead to one way on: a mask with bit 15 for lane 0 (the leftmost), the exit angle
// and, with branch information (kind 1), the branch's type and shape that guidance reads to make a
// guide point of the junction.
struct KWW_GuideLanePattern {
  uint8_t layer = 0;
  uint8_t nextCode = 3;
  uint16_t laneMask = 0;
  uint16_t angle = 0;  // degrees 0-359
  std::vector<KWW_GuideRef> refs;
  uint8_t kind = 0;        // 0 none, 1 branch information
  uint8_t branchType = 0;  // 0-255
  uint8_t shape = 0;       // 0-15; 0 leaves the guide kind to the road
};

// The branch types of the ways on of one lane line, each leaving at its angle in degrees clockwise
// from straight on: straight (0), bearing right (2), right (3), sharp right (6), sharp left (8), left
// (9) or bearing left (12), by the sectors the lane arrows use, so that a lane's arrow and its guide
// point agree. Where several ways on go straight on, the road forks: the leftmost bears left and
// the rightmost bears right.
std::vector<uint8_t> KWW_LaneBranchTypes(const std::vector<uint16_t>& angles);

struct KWW_GuideLanes {
  uint8_t direction = 3;
  uint8_t count = 0;  // 1-15: four bits of the lane entry's first word
  uint8_t leftEdge = 0, rightEdge = 0;
  std::vector<KWW_GuideLanePattern> patterns;  // at most 16
};

struct KWW_GuideEntry {
  std::vector<KWW_GuideRoadName> roadNames;
  std::vector<KWW_GuideFacility> facilities;
  std::vector<KWW_GuideIllust> illusts;
  std::vector<KWW_GuideLanes> lanes;
  std::vector<KWW_GuideOffset> offsets;
  std::vector<KWW_GuideLandmark> landmarks;
  std::vector<KWW_GuideSign> signs;
};

// The file the pictures go to, laid out in the data set's units: each picture at the next S
// boundary, named by its data address.
struct KWW_PictureFile {
  uint16_t unitS = 512;
  uint16_t unitA = 4096;
  std::string bytes;
};

struct KWW_GuideRecord {
  uint32_t firstKey = 0;   // the parcel's latitude code word
  uint32_t secondKey = 0;  // its longitude code word
  std::vector<KWW_GuideEntry> entries;
};

// The record's words; entryOffsets[i] is the word offset of entry i (what the link arriving there
// carries). False with *error for what the format cannot hold.
// Pictures are appended to *pictures (which a record with pictures needs).
bool KWW_GuideRecordWords(const KWW_GuideRecord& record, std::vector<uint16_t>* words,
                          std::vector<uint16_t>* entryOffsets, std::string* error,
                          KWW_PictureFile* pictures = nullptr);
// The words as the block is stored (big-endian).
std::string KWW_GuideRecordBytes(const std::vector<uint16_t>& words);
// Shift-JIS bytes two per word, the first in the high byte; an odd text ends in a NUL byte.
std::vector<uint16_t> KWW_PairedTextWords(const std::string& bytes);

// The link name data of a parcel (sub-record 2 of its record), one name record per name: a header
// of six words (byte 3 clear: three header words), at word 6 the text length word (the words from the
// marker word on), the marker word ("1" in its high byte), then the Shift-JIS text ended by a comma,
// paired as above. indexes[i] is the word offset of name i's record, which the link carries as its
// name index. False with *error for a name the format cannot hold.
bool KWW_LinkNameWords(const std::vector<std::string>& namesUtf8, std::vector<uint16_t>* words,
                       std::vector<uint16_t>* indexes, std::string* error);

// A small junction sketch as a 24-bit bitmap file: one arm per road leaving the node (angles in
// radians, counter-clockwise from east), turned so that the arm arrived on points down, with the
// way through from arm `from` to arm `to` marked.
std::string KWW_JunctionSketch(const std::vector<double>& arms, size_t from, size_t to);

// The link references of a way on: the way leaves node ordinal `at` of road `road` towards its
// adjacent ordinal `other`. The references name the links the way goes on to after its first link,
// as the link layout places them (what the connection check compares with the route's links after
// the link it turns onto); none where the layout cannot name them.
using KWW_GuideWayRefs = std::function<std::vector<KWW_GuideRef>(int road, int at, int other)>;

// The guidance entries of a readable map, by (road, node ordinal in the road) of the point entry at
// which the road arrives at the node: direction code 1 for the road travelled in its stored order,
// 2 against it. A way on is told by its direction code; where another way on from the node (other
// than back along the arriving road, and open in its direction) has the same code, the way also
// carries the link references wayRefs gives (none without wayRefs). parcelUnits gives a point's
// position in the parcel units of the node it is near, for landmarks. At a node with data the
// arriving road gets its own name unless the text gives another.
// The offset (dx, dy) of a point from a node in parcel units.
using KWW_ParcelUnits = std::function<std::pair<int32_t, int32_t>(const MapPoint& point, const MapPoint& node)>;
bool KWW_MapGuideEntries(const MapText& map, const KWW_ParcelUnits& parcelUnits,
                         std::map<std::pair<int, int>, KWW_GuideEntry>* entries, std::string* error,
                         const KWW_GuideWayRefs& wayRefs = nullptr);

struct KWW_MapLinkSections;
// The way references of a map laid out in the link sections KWW_BuildMapLinkSections made of it:
// the route link after the way's first one: the next shape segment (or the road's next link where
// the first is one segment long) in the record where travel enters it, or, where a record edge cuts
// the first segment, that segment's piece across the edge. Where that record is not the one the way
// starts in, the reference names the edge between the two (divided parcels in subColumns x subRows
// records). None where the records do not touch or the road ends after the first segment.
KWW_GuideWayRefs KWW_LinkSectionWayRefs(const MapText& map, const KWW_MapLinkSections& links, int subColumns = 2,
                                        int subRows = 2);
// The edge or corner from one record's cell to another's that touches it (0 north, 1 north-east,
// ... 7 north-west), by their boxes on the grid of sub-parcels; -1 when they do not touch.
int KWW_CellSide(const std::tuple<int, int, int>& from, const std::tuple<int, int, int>& to, int subColumns,
                 int subRows);

// The guidance records of a map's parcels of one level, laid out on its parcel grid (south-west
// corner, parcel size): one record per parcel that holds a node with data, keyed by the parcel's
// code words, and the pictures in one file.
class KWW_MapGuidance {
 public:
  bool Build(const MapText& map, int64_t west, int64_t south, int64_t parcelWidth, int64_t parcelHeight,
             uint16_t unitS, uint16_t unitA, std::string* error, const KWW_GuideWayRefs& wayRefs = nullptr);
  // The record (file bytes) of the parcel at grid column and row; null when it has none.
  const std::string* Record(int64_t column, int64_t row) const;
  // The word offset of the entry of the point entry at which a road arrives at its node (road, node
  // ordinal in the road); 0 when it has none.
  uint16_t EntryOffset(int road, int ordinal) const;
  const std::map<std::pair<int, int>, uint16_t>& EntryOffsets() const { return offsets_; }
  // The same by (road, node index).
  uint16_t EntryAtNode(int road, int node) const;
  const std::string& Pictures() const { return pictures_.bytes; }
  bool Empty() const { return records_.empty(); }

 private:
  std::map<std::pair<int64_t, int64_t>, std::string> records_;
  std::map<std::pair<int, int>, uint16_t> offsets_;
  std::map<std::pair<int, int>, uint16_t> atNode_;
  KWW_PictureFile pictures_;
};
