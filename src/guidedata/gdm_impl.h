// The implementation behind the proxy: its base with a default for every operation, and the
// implementation, which holds the display store, the learner, two flags, the demo generator and the
// via-point table.
#pragma once

#include <cstdint>

#include "guidedata/gdm_average_speed.h"
#include "guidedata/gdm_display_data.h"
#include "guidedata/gdm_operations.h"
#include "platform/root_object.h"

class GDM_DemoGenerator;
class GDM_ViaPointTable;

#define GDM_IMPL_DEFAULT(R, Name, Params, Args) \
  virtual R Name Params {                       \
    GDM_Ignore Args;                            \
    return GDM_Zero<R>();                       \
  }
#define GDM_IMPL_SPECIAL(R, Name, Params, Args) virtual R Name Params;

// Every operation does nothing or answers 0, except the via pairs (0xF00B0C01) and the two link
// shape queries, which go to route planning.
class GDM_ImplBase : public RootObject {
 public:
  GDM_ImplBase() = default;
  ~GDM_ImplBase() override;
  GDM_INTERFACE_OPERATIONS(GDM_IMPL_DEFAULT, GDM_IMPL_SPECIAL)
};

#undef GDM_IMPL_DEFAULT
#undef GDM_IMPL_SPECIAL

class GDM_Impl : public GDM_ImplBase {
 public:
  GDM_Impl() = default;
  ~GDM_Impl() override;
  GDM_Impl(const GDM_Impl&) = delete;
  GDM_Impl& operator=(const GDM_Impl&) = delete;

  // Every interface operation; ReservedA and ReservedB keep the base's empty bodies, and the two
  // link shape queries are the base's.
#define GDM_IMPL_OVERRIDE(R, Name, Params, Args) R Name Params override;
#define GDM_IMPL_KEEP(R, Name, Params, Args)
  GDM_INTERFACE_OPERATIONS(GDM_IMPL_OVERRIDE, GDM_IMPL_KEEP)
  uint32_t GetViaTimePairs(uint32_t start, uint32_t count, GDM_TimePair* out, uint32_t* n) override;
  // The implementation's own operations.
#define GDM_IMPL_OWN(R, Name, Params, Args) virtual R Name Params;
  GDM_IMPLEMENTATION_OPERATIONS(GDM_IMPL_OWN)
#undef GDM_IMPL_OVERRIDE
#undef GDM_IMPL_KEEP
#undef GDM_IMPL_OWN
  virtual int16_t GetStagedTourWordValue();

  GDM_DemoGenerator* GetDemoGenerator() const { return fakeLoc_; }
  GDM_DisplayData& Display() { return display_; }
  GDM_ViaPointTable* ViaTable() const { return viaTable_; }

 private:
  GDM_DisplayData display_;
  GDM_AverageSpeed averageSpeed_;
  uint8_t guideFlagA_ = 0;
  uint8_t guideFlagB_ = 0;
  GDM_DemoGenerator* fakeLoc_ = nullptr;
  GDM_ViaPointTable* viaTable_ = nullptr;
};
