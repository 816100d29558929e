#include "guidedata/gdm_impl.h"
#if __has_include("routeplan/rt_link_shape.h")
#include "routeplan/rt_link_shape.h"
#define GDM_HAVE_LINK_SHAPE 1
#endif

GDM_ImplBase::~GDM_ImplBase() = default;

uint32_t GDM_ImplBase::GetViaTimePairs(uint32_t start, uint32_t count, GDM_TimePair* out, uint32_t* n) {
  GDM_Ignore(start, count, out, n);
  return GDM_ERR_BAD_ARGUMENT;
}

uint32_t GDM_ImplBase::GetLinkShapeForSrch(const rtShapeRequest* request, rtShapeResult* result) {
  if (request == nullptr) return GDM_ERR_BAD_ARGUMENT;
#ifdef GDM_HAVE_LINK_SHAPE
  return rtGetLinkShapeForSrch(*request, result);
#else
  GDM_Ignore(result);
  return GDM_ERR_BAD_ARGUMENT;
#endif
}

uint32_t GDM_ImplBase::GetLinkShapeForSrch2(const rtNextShapeRequest* request, rtShapeResult* result) {
  if (request == nullptr) return GDM_ERR_BAD_ARGUMENT;
#ifdef GDM_HAVE_LINK_SHAPE
  return rtGetLinkShapeForSrch2(*request, result);
#else
  GDM_Ignore(result);
  return GDM_ERR_BAD_ARGUMENT;
#endif
}
