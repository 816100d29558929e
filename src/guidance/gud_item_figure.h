// The branch figure of a roundabout (guide kind 17): the figure's size from the box round the guide
// point, the bearings with which the route enters and leaves it, measured from the centre along the
// route's shape, and branch angles spread so that no branch crosses the route's branch. The figure is
// the roundabout part of the arrow item: total length lengthWalked, branch positions branchLengths,
// side flag turningSide, branch count, angles and flags.
#pragma once

#include <cstdint>

#include "guidance/gud_item_services.h"
#include "guidance/gud_records.h"
#include "platform/geo.h"
#include "routeplan/rt_link_item.h"

// The figure has no branch of the route.
constexpr uint32_t GUD_ERR_FIGURE_NO_ROUTE_BRANCH = 0xF00B0908u;
constexpr uint32_t GUD_FIGURE_MIN_METRES = 30;
constexpr uint32_t GUD_FIGURE_SAMPLE_STEP = 18;

class GUD_GP_BranchFigureItem {
 public:
  virtual ~GUD_GP_BranchFigureItem() = default;
  // 1 on success, else a failure code (the builder then clears the figure).
  virtual uint32_t MakeFigure(GUD_ArrowItem* figure, uint32_t guideNumber, const GUD_CoordBox& box);
  // Steps along the shape unit by unit, measuring every 18th step from the centre: 1 when finished
  // (a bearing equal to the first, or the budget spent), 2 to go on with the next link.
  virtual uint32_t SampleShape(uint32_t parcelWord0, uint32_t parcelWord1, const RT_ShapePoint* points,
                               const GEO_Pair& centre, uint32_t count, uint16_t* bearing, bool* skipping);
  virtual void ReverseShape(RT_ShapePoint* points, uint32_t count);
  // 1, or GUD_ERR_FIGURE_NO_ROUTE_BRANCH.
  virtual uint32_t SpreadAngles(GUD_ArrowItem* figure, int16_t routeAngle);

  // The figure's centre: the box's middle, taken across the 180-degree meridian when the box spans it.
  static GEO_Pair Centre(const GUD_CoordBox& box);
  // Starts a walk: the budget from the box (size x 100 / 56, the size at least 30 m), no sample yet.
  void StartWalk(const GUD_CoordBox& box);
  uint16_t Budget() const { return budget_; }
  uint16_t BestDifference() const { return bestDiff_; }

 private:
  void RestartSamples();

  uint16_t steps_ = 0;
  uint16_t budget_ = 0;
  uint16_t bestDiff_ = 0xFFFF;
  bool haveReference_ = false;
  uint16_t reference_ = 0;
};
