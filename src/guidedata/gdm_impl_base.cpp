/*
 * Spells out the base defaults that are not a plain zero: the via pairs answer an error code, and
 * the link shape queries check their request and call route planning.
 */
#include "guidedata/gdm_impl.h"
#include "routeplan/rt_link_shape.h"

GDM_ImplBase::~GDM_ImplBase() = default;

uint32_t GDM_ImplBase::GetViaTimePairs(uint32_t start, uint32_t count, GDM_TimePair* out, uint32_t* n) {
  GDM_Ignore(start, count, out, n);
  return GDM_ERR_BAD_ARGUMENT;
}

// The display side's link shape queries go to route planning unchanged.
uint32_t GDM_ImplBase::GetLinkShapeForSrch(const rtShapeRequest* request, rtShapeResult* result) {
  // Route planning takes the request by reference, so null has to be caught before the
  // dereference.
  if (request == nullptr) return GDM_ERR_BAD_ARGUMENT;
  return rtGetLinkShapeForSrch(*request, result);
}

uint32_t GDM_ImplBase::GetLinkShapeForSrch2(const rtNextShapeRequest* request, rtShapeResult* result) {
  if (request == nullptr) return GDM_ERR_BAD_ARGUMENT;
  return rtGetLinkShapeForSrch2(*request, result);
}
