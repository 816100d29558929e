// The small classes that put the engine together: the concrete searcher and search policy that the
// search driver creates and binds, the binding of the start-link collector, the static search work
// area, a holder object of route planning's containers, and the engine's trace output.
#pragma once

#include <cstdint>

#include "routesearch/path_search_policy.h"
#include "routesearch/path_searcher.h"

class PATH_SearchDriver;
class PATH_StartLinkCollector;

class PATH_SearcherImpl : public PATH_Searcher {
 public:
  // Takes the driver's bindings; true.
  virtual bool Init(PATH_SearchDriver* driver);
};

class PATH_SearchPolicyImpl : public PATH_SearchPolicy {
 public:
  virtual bool Init(PATH_SearchDriver* driver);
};

void PATH_BindStartLinks(PATH_StartLinkCollector* collector, PATH_SearchDriver* driver);

// The static search work area: the link label tables in its first 61,512 bytes, the level
// processor's per-link words behind them.
constexpr uint32_t PATH_STATIC_AREA_BYTES = 261556;
struct PATH_SharedWorkArea {
  uint32_t size = 0;
  uint8_t* data = nullptr;
  static void Describe();
};
void PATH_GetStaticWorkArea(uint8_t** data, uint32_t* size);

class PATH_RouteItemHolder {
 public:
  PATH_RouteItemHolder() = default;
  virtual ~PATH_RouteItemHolder() = default;
  uint32_t words[2] = {};
};

// The engine's trace, in the log category of route search; silent unless that category is on.
constexpr uint32_t PATH_TRACE_CATEGORY = 0x10000004u;
constexpr uint32_t PATH_TRACE_CHUNK = 187;
constexpr uint32_t PATH_TRACE_CHUNKS = 5;
bool PATH_TraceEnabled();
void PATH_Trace(const char* text);
