// The concrete engine members and their bindings, the static search work area and the trace.
#include "routesearch/path_engine_frame.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/log.h"
#include "routesearch/path_search_driver.h"
#include "routesearch/path_start_links.h"

// Takes over the driver's bindings as they stand at this moment, so the driver must have set its
// own members first. startPos and endPos point into the driver itself, which therefore has to
// outlive the searcher and stay at the same address.
bool PATH_SearcherImpl::Init(PATH_SearchDriver* d) {
  driver = d;
  step = d->step;
  setting = d->setting;
  ends = d->ends;
  conditions = d->conditions;
  flagMap = d->levelFlags;
  levelProc = d->levelProc;
  labels = d->labels;
  sections = d->sections;
  startLinkInput = d->startLinkInput;
  network = d->network;
  startLinks = d->startLinks;
  policy = d->policy;
  linkCost = d->linkCost;
  startPos = &d->startPos;
  endPos = &d->endPos;
  switchS = d->step ? &d->step->switchS : nullptr;
  return true;
}

bool PATH_SearchPolicyImpl::Init(PATH_SearchDriver* d) {
  setting = d->setting;
  conditions = d->conditions;
  labels = d->labels;
  network = d->network;
  levelProc = d->levelProc;
  startLinks = d->startLinks;
  searcher = d->searcher;
  // This points into the driver's searcher, so the searcher must be bound to the driver before the
  // policy; otherwise the pointer stays null.
  maxFirstValue = d->searcher ? &d->searcher->maxFirstValue : nullptr;
  return true;
}

void PATH_BindStartLinks(PATH_StartLinkCollector* c, PATH_SearchDriver* d) {
  c->setting = d->setting;
  c->conditions = d->conditions;
  c->labels = d->labels;
  c->sections = d->sections;
  c->network = d->network;
  c->levelProc = d->levelProc;
}

namespace {
uint8_t gStaticArea[PATH_STATIC_AREA_BYTES];
PATH_SharedWorkArea gShared;
}  // namespace

void PATH_SharedWorkArea::Describe() {
  gShared.size = PATH_STATIC_AREA_BYTES;
  gShared.data = gStaticArea;
}

void PATH_GetStaticWorkArea(uint8_t** data, uint32_t* size) {
  // The descriptor is filled on first use. Every caller receives the same static buffer, so its
  // contents are shared between them.
  if (!gShared.data) PATH_SharedWorkArea::Describe();
  if (data) *data = gShared.data;
  if (size) *size = gShared.size;
}

bool PATH_TraceEnabled() { return LOG_IsCategoryOn(PATH_TRACE_CATEGORY); }

void PATH_Trace(const char* text) {
  if (!text || !PATH_TraceEnabled()) return;
  const size_t length = std::strlen(text);
  // Text is logged in pieces, and whatever lies beyond PATH_TRACE_CHUNKS pieces is dropped.
  for (size_t i = 0; i < PATH_TRACE_CHUNKS && i * PATH_TRACE_CHUNK < length; ++i) {
    const std::string chunk(text + i * PATH_TRACE_CHUNK, std::min<size_t>(PATH_TRACE_CHUNK, length - i * PATH_TRACE_CHUNK));
    WCHAR wide[PATH_TRACE_CHUNK + 1];
    // Going through unsigned char keeps high bytes from being sign-extended: 0xE9 becomes 0x00E9,
    // not 0xFFE9.
    for (size_t k = 0; k < chunk.size(); ++k) wide[k] = static_cast<WCHAR>(static_cast<unsigned char>(chunk[k]));
    wide[chunk.size()] = 0;
    LOG_Printf(PATH_TRACE_CATEGORY, u"%s %s", u"LIB:", wide);
  }
}
