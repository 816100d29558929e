#include "guidedata/gdm_interface.h"

#include <new>

namespace {
GDM_Interface* gInstance = nullptr;
GDM_Maker gMaker = nullptr;
}  // namespace

GDM_Interface::~GDM_Interface() = default;

GDM_Interface* GDM_GetInstance() {
  if (gInstance == nullptr && gMaker != nullptr) gInstance = gMaker();
  return gInstance;
}

void GDM_ReleaseInstance() {
  delete gInstance;
  gInstance = nullptr;
}

void GDM_SetMaker(GDM_Maker maker) {
  GDM_ReleaseInstance();
  gMaker = maker;
}
