// The guidance data manager as everybody reaches it: one process-wide proxy whose operations
// forward to the one implementation, which holds the display store, the average-speed learner, the
// via-point time table and the demo-drive position generator. No thread and no lock: every operation
// runs on the caller's (the user-interface) thread.
#pragma once

#include <cstdint>

#include "guidedata/gdm_operations.h"
#include "guidedata/gdm_records.h"
#include "platform/root_object.h"

class GDM_Impl;

#define GDM_DECLARE_VIRTUAL(R, Name, Params, Args) virtual R Name Params;
#define GDM_DECLARE_OVERRIDE(R, Name, Params, Args) R Name Params override;
#define GDM_DECLARE_DEMO(R, Name, Params, Args, Target) virtual R Name Params;

// Each operation fetches the implementation through GetImplementation and calls its operation of
// the same name.
class GDM_Interface : public RootObject {
 public:
  ~GDM_Interface() override;
  GDM_INTERFACE_OPERATIONS(GDM_DECLARE_VIRTUAL, GDM_DECLARE_VIRTUAL)
  virtual GDM_Impl* GetImplementation() = 0;

 protected:
  GDM_Interface() = default;
};

// The same operations, forwarded through GetImplementationProxy; then the implementation's own
// operations and the demo drive's, which only the proxy offers.
class GDM_Proxy : public GDM_Interface {
 public:
  GDM_Proxy() = default;
  ~GDM_Proxy() override;
  GDM_INTERFACE_OPERATIONS(GDM_DECLARE_OVERRIDE, GDM_DECLARE_OVERRIDE)
  GDM_Impl* GetImplementation() override;
  GDM_IMPLEMENTATION_OPERATIONS(GDM_DECLARE_VIRTUAL)
  GDM_DEMO_OPERATIONS(GDM_DECLARE_DEMO)
  virtual GDM_Impl* GetImplementationProxy();
};

#undef GDM_DECLARE_VIRTUAL
#undef GDM_DECLARE_OVERRIDE
#undef GDM_DECLARE_DEMO

// The process-wide manager. The first call creates the proxy (through the installed maker, else the
// data manager's own) and the implementation, without initialising them. Null when either could not
// be allocated: a proxy is never handed out without an implementation behind it.
GDM_Proxy* GDM_GetInstance();
// Deletes the proxy and then the implementation; the next GDM_GetInstance makes fresh ones.
void GDM_ReleaseInstance();

// The accessor table {get, release} and its callers.
struct GDM_InstanceAccess {
  GDM_Proxy* (*get)();
  void (*release)();
};
extern const GDM_InstanceAccess GDM_InstanceTable;
GDM_Proxy* GDM_AccessGetInstance();
void GDM_AccessReleaseInstance();

// The maker of the proxy GDM_GetInstance uses; null (the default) makes the data manager's own.
// The guidance engine's tests install a recording proxy. Installing a maker releases the manager.
using GDM_Maker = GDM_Proxy* (*)();
void GDM_SetMaker(GDM_Maker maker);
