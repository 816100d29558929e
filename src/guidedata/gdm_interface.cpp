/*
 * Expands the operation lists into the bodies that carry a call to the one GDM_Impl, and manages
 * the lifetime of that object and its proxy. Both pointers live in GDM_State, beside the maker,
 * the guidance link, two crossing caches and the learner position. Forwarding dereferences the
 * stored implementation without a test, so a proxy is usable only from a successful
 * GDM_GetInstance until the next release. GDM_ReleaseInstance itself resets just the two pointers,
 * while GDM_ResetState puts the other fields back as well.
 */
#include "guidedata/gdm_interface.h"

#include <new>

#include "guidedata/gdm_guidance_link.h"
#include "guidedata/gdm_impl.h"
#include "guidedata/gdm_state.h"

// ---- The two forwarding paths, made from the one list ----

#define GDM_FORWARD_INTERFACE(R, Name, Params, Args) \
  R GDM_Interface::Name Params { return GetImplementation()->Name Args; }
#define GDM_FORWARD_PROXY(R, Name, Params, Args) \
  R GDM_Proxy::Name Params { return GetImplementationProxy()->Name Args; }
#define GDM_FORWARD_DEMO(R, Name, Params, Args, Target)          \
  R GDM_Proxy::Name Params {                                     \
    GDM_DemoGenerator* generator = GetImplementationProxy()->GetDemoGenerator(); \
    if (generator == nullptr) {                                  \
      GDM_Ignore Args;                                           \
      return GDM_Zero<R>();                                      \
    }                                                            \
    return generator->Target Args;                               \
  }

GDM_Interface::~GDM_Interface() = default;
// The same forwarder serves X and S entries, because the two marks differ only in where the
// implementation base gets its default.
GDM_INTERFACE_OPERATIONS(GDM_FORWARD_INTERFACE, GDM_FORWARD_INTERFACE)

GDM_Proxy::~GDM_Proxy() = default;
GDM_INTERFACE_OPERATIONS(GDM_FORWARD_PROXY, GDM_FORWARD_PROXY)
GDM_IMPLEMENTATION_OPERATIONS(GDM_FORWARD_PROXY)
// The demo drive is the generator's own: the proxy calls it directly, and without one (no guidance
// link registered, or its creation failed) every demo operation answers 0.
GDM_DEMO_OPERATIONS(GDM_FORWARD_DEMO)

GDM_Impl* GDM_Proxy::GetImplementation() { return GDM_State().implementation; }
GDM_Impl* GDM_Proxy::GetImplementationProxy() { return GDM_State().implementation; }

// ---- Singletons ----

GDM_ManagerState& GDM_State() {
  // Built on the first call, so code that runs during static initialisation can already use it.
  static GDM_ManagerState state;
  return state;
}

GDM_Proxy* GDM_GetInstance() {
  GDM_ManagerState& s = GDM_State();
  // The maker is consulted only while no proxy exists; if it returns null, the next call tries
  // again.
  if (s.proxy == nullptr) s.proxy = s.maker != nullptr ? s.maker() : new (std::nothrow) GDM_Proxy();
  if (s.implementation == nullptr) s.implementation = new (std::nothrow) GDM_Impl();
  // A proxy whose implementation failed to allocate stays stored, and a later call retries only
  // the implementation.
  return s.implementation != nullptr ? s.proxy : nullptr;
}

void GDM_ReleaseInstance() {
  GDM_ManagerState& s = GDM_State();
  delete s.proxy;
  // Cleared so that a second release deletes null, which does nothing, and the next get creates a
  // new proxy.
  s.proxy = nullptr;
  delete s.implementation;
  s.implementation = nullptr;
}

const GDM_InstanceAccess GDM_InstanceTable = {&GDM_GetInstance, &GDM_ReleaseInstance};
GDM_Proxy* GDM_AccessGetInstance() { return GDM_InstanceTable.get(); }
void GDM_AccessReleaseInstance() { GDM_InstanceTable.release(); }

void GDM_SetMaker(GDM_Maker maker) {
  // Without this release an existing proxy would stay in use and the new maker would not be asked.
  GDM_ReleaseInstance();
  GDM_State().maker = maker;
}

void GDM_SetGuidanceLink(GDM_GuidanceLink* link) { GDM_State().link = link; }
GDM_GuidanceLink* GDM_GetGuidanceLink() { return GDM_State().link; }

void GDM_ResetState() {
  GDM_ReleaseInstance();
  GDM_ManagerState& s = GDM_State();
  s.maker = nullptr;
  s.link = nullptr;
  s.nextCrossingCache = {};
  s.extraCrossingCache = {};
  // A default-constructed record supplies the starting values for the three fields copied below.
  LOC_PositionRecord fresh;
  s.learnerPosition.point.Assign(fresh.point);
  s.learnerPosition.word = fresh.word;
  s.learnerPosition.byte = fresh.byte;
}
