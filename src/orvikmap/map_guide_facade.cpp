/*
 * Hands the shell a table of guidance calls, each a lambda that passes its arguments on to
 * NC_GuideFacade, with a position packed into a GEO_Pair.
 */
#include "orvikmap/map_guide_facade.h"

#include "app/route_setting.h"
#include "navcontrol/nc_guide_facade.h"

void MAP_RegisterGuideFacade() {
  // Static because its address is handed over and must stay good after this function returns.
  static const APP_GuideFacadeCalls calls{
      [] { return static_cast<int>(NC_GuideFacade::GetState()); },
      [] { NC_GuideFacade::StopGuidance(); },
      [] { NC_GuideFacade::Destroy(); },
      [](LONG longitude, LONG latitude, int heading, int32_t spare1, int32_t spare2) {
        const GEO_Pair point{longitude, latitude};
        NC_GuideFacade::UpdatePosition(&point, static_cast<uint16_t>(heading), static_cast<uint32_t>(spare1),
                                       static_cast<uint32_t>(spare2));
      },
      [](CGuideEvent* listener) { NC_GuideFacade::SetListener(listener); },
      [] { NC_GuideFacade::StartGuidance(); },
      [] { return NC_GuideFacade::HasRoute(); },
      [] { return NC_GuideFacade::IsGuiding(); },
  };
  APP_RegisterGuideFacade(&calls);
}
