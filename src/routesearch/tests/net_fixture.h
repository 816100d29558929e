// Test support: small road networks drawn as map text, compiled by the network block writer, handed
// to the engine in host word order as the map data access would, and bound as search sections.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mapwriter/kwi_netblock.h"
#include "maptext/maptext.h"
#include "routeplan/path_search_records.h"
#include "routesearch/path_conditions.h"
#include "routesearch/path_label_table.h"
#include "routesearch/path_road_network.h"
#include "routesearch/path_section_table.h"
#include "routesearch/path_sections.h"

// One compiled block with its region data.
struct NetFixtureBlock {
  KWW_NetBlock written;
  std::vector<uint16_t> words;   // host order
  std::vector<uint16_t> region;  // the region record, host order
  PATH_RegionData data;
};

class NetFixture {
 public:
  // Compiles the map into one block per layout (a single block of every node when layouts is empty).
  bool Build(const std::string& text, std::vector<KWW_NetBlockLayout> layouts = {}) {
    std::string error;
    if (!MapText_Parse(text, &map, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    if (layouts.empty()) layouts.push_back(KWW_NetBlockLayout());
    std::vector<KWW_NetBlock> written;
    if (!KWW_BuildNetBlocks(map, layouts, &written, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    blocks.clear();
    for (size_t i = 0; i < written.size(); ++i) {
      auto b = std::make_unique<NetFixtureBlock>();
      b->written = written[i];
      b->words = KWW_HostWords(written[i].bytes);
      b->region = KWW_HostWords(written[i].regionRecord);
      Region(*b, layouts[i]);
      blocks.push_back(std::move(b));
    }
    return true;
  }

  // Appends the blocks as sections (in order) and binds them for a search of the given kind.
  int Bind(bool oneSided = false) {
    PATH_SectionList::Clear();
    for (auto& b : blocks) sections.Append(b->data, 0);
    conditions.sectionCount = sections.Count();
    conditions.oneSided = oneSided ? 1 : 0;
    net.Init(&conditions, nullptr, &sections, &flagMap, nullptr, nullptr);
    net.ResetCache();
    static const uint8_t kNoon[8] = {0x20, 0x26, 0x06, 0x15, 0x01, 0x12, 0x00, 0x00};
    return net.BindSections(kNoon, 0, 0x2000);
  }

  // Binds the sections appended so far, for a search of both sides, with the label tables (when given)
  // over a fresh static area and hash buffer.
  int BindAppended(PATH_LinkLabelTable* labels = nullptr) {
    conditions.sectionCount = sections.Count();
    if (conditions.stageLimit == 0) conditions.stageLimit = 2;
    net.Init(&conditions, labels, &sections, &flagMap, nullptr, endPoints);
    net.ResetCache();
    static const uint8_t kTime[8] = {};
    int rc = net.BindSections(kTime, 0, 0x2000);
    if (labels) {
      labels->Init(&net, &conditions, &sections);
      area.assign(261556, 0);
      hash.assign(PATH_LABEL_HASH_WORDS, 0);
      labels->AttachArea(area.data(), static_cast<uint32_t>(area.size()));
    }
    return rc;
  }

  // Two blocks of the map that overlap at the named node's meridian: west up to it, east from it.
  static void SplitAt(const std::string& text, const char* node, KWW_NetBlockLayout* west, KWW_NetBlockLayout* east) {
    MapText map;
    std::string error;
    ASSERT_TRUE(MapText_Parse(text, &map, &error)) << error;
    MapPoint sw, ne;
    map.Bounds(&sw, &ne);
    int32_t meridian = map.nodes[static_cast<size_t>(map.FindNode(node))].pos.lon;
    west->box = east->box = true;
    west->southWest = {sw.lon - 10, sw.lat - 10};
    west->northEast = {meridian + 10, ne.lat + 10};
    east->southWest = {meridian - 10, sw.lat - 10};
    east->northEast = {ne.lon + 10, ne.lat + 10};
  }

  // A map of count nodes on one road, 1,000 to a row.
  static std::string ChainMap(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
      text += "node n" + std::to_string(i) + " " + std::to_string(139.5 + 0.0001 * (i % 1000)) + " " +
              std::to_string(35.5 + 0.0001 * (i / 1000)) + "\n";
    text += "road minor :";
    for (int i = 0; i < count; ++i) text += " n" + std::to_string(i);
    return text + "\n";
  }

  // The reference of the named node in section s.
  uint32_t Ref(const std::string& name, uint32_t s = 0) const {
    int n = map.FindNode(name);
    EXPECT_GE(n, 0) << name;
    int number = n < 0 ? -1 : blocks[s]->written.nodeNumber[static_cast<size_t>(n)];
    EXPECT_GE(number, 0) << name << " is not in block " << s;
    return PATH_NodeRef(s, static_cast<uint32_t>(number));
  }

  // The slot at r whose far node is the named one.
  uint32_t SlotTo(uint32_t r, const std::string& name) {
    uint32_t far = PATH_RefNode(Ref(name, PATH_RefSection(r)));
    for (uint32_t k = 0; k < PATH_Net_GetNodeLinkCount(&net, r); ++k)
      if (PATH_Net_GetFarNode(&net, r, k) == far && PATH_Net_IsLinkInSection(&net, r, k)) return k;
    ADD_FAILURE() << "no link to " << name;
    return 15;
  }

  MapText map;
  std::vector<std::unique_ptr<NetFixtureBlock>> blocks;
  PATH_SectionList sections;
  PATH_SearchConditions conditions;
  PATH_LevelFlagMap flagMap;
  PATH_RoadNetwork net;
  PATH_Coord endPoints[2];
  std::vector<uint8_t> area;
  std::vector<uint16_t> hash;

 private:
  static void Region(NetFixtureBlock& b, const KWW_NetBlockLayout& layout) {
    PATH_RegionData& r = b.data;
    r.level = static_cast<uint16_t>(layout.level);
    r.blockId = static_cast<int16_t>(layout.blockNo + 1);
    r.recordIndex = layout.blockNo;
    std::memcpy(r.recordLengths, b.written.recordLengths, sizeof r.recordLengths);
    r.selected = KWI_BlockView(b.region.data(), 2 * b.region.size());
    r.record = KWI_BlockView(b.words.data(), 2 * b.words.size());
    uint16_t first = 0, count = 0;
    PATH_NetBlock_LocateTables(r.record, &r.tables, &first, &count);
  }
};
