// Whole network searches on a drawn or converted map: the map's roads as one network block at one
// level, bound as the only search section of a search step whose members the engine made, node to
// node searches through the engine's search interface, and the same network as a graph of directed
// links for a peer router (link plus turn cost from the engine's evaluator, no U-turns, no
// regulations). Used by the peer comparison, the benchmark and the driver's end-to-end tests.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "mapwriter/kwi_netblock.h"
#include "maptext/maptext.h"
#include "routeplan/path_search_exec.h"
#include "routesearch/path_section_table.h"

class PATH_NetLinkCost;

class PATH_RoadSearchBench {
 public:
  PATH_RoadSearchBench();
  ~PATH_RoadSearchBench();
  PATH_RoadSearchBench(const PATH_RoadSearchBench&) = delete;
  PATH_RoadSearchBench& operator=(const PATH_RoadSearchBench&) = delete;

  // Writes the map's roads as one block and makes the step; false with the reason. `level`: the
  // network level the block's section stands at (an upper level's section searched in a pass below).
  bool Build(const std::string& mapText, std::string* error, uint16_t level = 0);
  // Makes the step over a block written elsewhere (one of several over parts of a map too large for
  // one block); NodeOf then knows no names.
  bool Use(const KWW_NetBlock& block, std::string* error, uint16_t level = 0);

  struct Result {
    int32_t code = 0;
    int16_t routes = 0;
    uint32_t bestCost = 0xFFFFFFFFu;  // the cheapest meeting of the search
    uint32_t route0Cost = 0;          // route record 0 as written
    uint16_t route0Links = 0;
  };
  // One bidirectional (or one-sided) search between two block nodes.
  Result Route(uint32_t fromNode, uint32_t toNode, bool oneSided = false, uint16_t routeCount = 1);
  // A search from the given end records (the first `starts` of them are the start side's).
  Result Run(const std::vector<PATH_RouteHeader>& starts, const std::vector<PATH_RouteHeader>& goals, uint16_t mode,
             uint16_t routeCount = 1, uint16_t pass = 0);
  // An end record at a block node with no arriving link.
  static PATH_RouteHeader NodeRecord(uint32_t node);

  uint32_t NodeCount() const { return static_cast<uint32_t>(block_.mapNode.size()); }
  // The block node of a map node name, or -1.
  int NodeOf(const std::string& name) const;
  // Lines "id,source,target,cost" of the directed-link graph: vertex 1 + 16 n + k is link slot k
  // leaving block node n; vertex V0 + n the search start at node n, V1 + n its end (V0, V1 below).
  void WriteLinkGraph(std::ostream& out);
  // Binds the whole network as one section of the forward search and starts eval over it (its turn
  // transition word in *transition, which must outlive it), for a walk over every link and turn.
  void StartLinkCosts(PATH_NetLinkCost* eval, uint8_t* transition);
  uint32_t StartVertex(uint32_t node) const { return kStartBase + node; }
  // The vertex of the same link driven the other way, or 0 when the vertex is no link or the link
  // cannot be driven back.
  uint32_t ReverseVertex(uint32_t vertex);
  uint32_t EndVertex(uint32_t node) const { return kEndBase + node; }

  PATH_SearchStep* Step() { return step_.get(); }
  // The written block (its node numbers per map node and back) and the cost parameters the
  // searches and the link graph use, for a caller that costs links under another condition.
  const KWW_NetBlock& Block() const { return block_; }
  PATH_CostParam* CostParams() { return &params_; }
  uint8_t* Output() { return output_.data(); }
  uint8_t* Area() { return area_.data(); }

 private:
  static constexpr uint32_t kStartBase = 1u << 20, kEndBase = 2u << 20;
  PATH_SearchEngineIf* previous_ = nullptr;
  MapText map_;
  KWW_NetBlock block_;
  std::vector<uint16_t> words_, region_;
  PATH_RegionData data_;
  std::unique_ptr<PATH_SearchStep> step_;
  PATH_CostParam params_;
  std::vector<uint8_t> area_, output_, starts_, goals_;
};
