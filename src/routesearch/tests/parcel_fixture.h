// Test support: network parcels written by the network parcel writer, placed in host word order in one
// arena (as the block pool would hold them) and entered in a parcel table of a work memory.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mapwriter/kwi_netblock.h"
#include "mapwriter/kwi_netparcel.h"
#include "maptext/maptext.h"
#include "routeplan/path_search_records.h"
#include "routesearch/path_parcel_cache.h"

class ParcelFixture {
 public:
  ParcelFixture() : arena(1 << 20, 0), work(774076, 0), cache(&context) {
    context.workMemory = work.data();
    context.cellSize[0] = 2400;  // identity units / 256 per cell
    context.cellSize[1] = 3600;
    context.arena.base = reinterpret_cast<const uint8_t*>(arena.data());
    context.arena.size = arena.size() * 2;
  }

  // Places the parcel's block in the arena; returns its handle (0 on failure).
  uint32_t Place(const KWW_NetParcel& parcel) {
    std::string bytes, error;
    if (!KWW_NetParcelBytes(parcel, &bytes, &error)) {
      ADD_FAILURE() << error;
      return 0;
    }
    return PlaceWords(KWW_HostWords(bytes));
  }

  // Places a block already in host word order (as a parcel accessor holds it); its handle, 0 when
  // the arena is full.
  uint32_t PlaceWords(const std::vector<uint16_t>& words) {
    // Leave a gap so that handles differ from block ends; handle 0 stays unused.
    used += 64;
    if (used + words.size() > arena.size()) {
      ADD_FAILURE() << "arena full";
      return 0;
    }
    std::memcpy(arena.data() + used, words.data(), words.size() * 2);
    uint32_t handle = static_cast<uint32_t>(used * 2);
    used += words.size();
    return handle;
  }

  // Enters the placed parcels (handle, identity, level word, extent) in descending handle order and
  // indexes them.
  struct Entry {
    uint32_t data;
    uint32_t identity[2];
    uint16_t levelWord;
    uint32_t extent[4];
  };
  void Enter(std::vector<Entry> entries) {
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.data > b.data; });
    PATH_ParcelTable* t = cache.Table();
    std::memset(t, 0, sizeof *t);
    for (size_t i = 0; i < entries.size(); ++i) {
      PATH_ParcelEntry& e = t->entries[i];
      e.data = entries[i].data;
      e.identity[0] = entries[i].identity[0];
      e.identity[1] = entries[i].identity[1];
      e.levelWord = entries[i].levelWord;
      std::memcpy(e.extent, entries[i].extent, sizeof e.extent);
      ASSERT_EQ(cache.InitSlotIndex(static_cast<int>(i)), 1);
    }
    t->count = static_cast<uint16_t>(entries.size());
  }

  // The record of list 0, link n of a single parcel.
  uint32_t Record(uint32_t data, uint32_t list, uint32_t n) {
    return cache.GetRecordPtr(data, KWW_NetParcelPlace(list, n, 0));
  }

  std::vector<uint16_t> arena;
  size_t used = 0;
  std::vector<uint8_t> work;
  PATH_ParcelContext context;
  PATH_NetParcelCache cache;
};

// A straight link of n points along x at height y, identities by index from firstId.
inline KWW_NetParcelLink ParcelLine(uint32_t firstId, uint16_t x0, uint16_t x1, uint16_t y, int n = 2) {
  KWW_NetParcelLink link;
  link.firstId = firstId;
  for (int i = 0; i < n; ++i) {
    KWW_NetParcelPoint p;
    p.x = static_cast<uint16_t>(x0 + (x1 - x0) * i / (n - 1));
    p.y = y;
    link.points.push_back(p);
  }
  return link;
}

// A candidate link of a whole parcel (level word 0xC000) by its 32-bit link identity.
inline PATH_LinkCandidate ParcelCandidate(uint32_t code, uint32_t level, uint32_t id) {
  PATH_LinkCandidate c = {};
  c.parcelCode[0] = code;
  c.parcelCode[1] = level;
  c.linkId[0] = static_cast<uint16_t>(id >> 16);
  c.linkId[1] = static_cast<uint16_t>(id);
  c.netAttribute = 0xC000;
  return c;
}

// The start and goal lists of a request, kept by the test.
struct ParcelCandidateLists {
  void Starts(PATH_ParcelRequest* request, std::vector<PATH_LinkCandidate> list) {
    starts = std::move(list);
    request->startList = starts.data();
    request->startCount = static_cast<int16_t>(starts.size());
  }
  void Goals(PATH_ParcelRequest* request, std::vector<PATH_LinkCandidate> list) {
    goals = std::move(list);
    request->goalList = goals.data();
    request->goalCount = static_cast<int16_t>(goals.size());
  }
  std::vector<PATH_LinkCandidate> starts, goals;
};
