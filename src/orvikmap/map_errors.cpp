/*
 * Reports an image failure on screen first and in the trace second; the traced line is cut at 127
 * characters.
 */
#include "orvikmap/map_errors.h"

#include <cstdio>

#include "wfc/wnd.h"

namespace {
MAP_ErrorBox gBox = nullptr;
}

void MAP_SetErrorBoxForTest(MAP_ErrorBox box) { gBox = box; }

void MAP_ReportImageError(const char* what, const char* imageName) {
  if (gBox) gBox();
  else ShowLastError();
  char text[128];
  std::snprintf(text, sizeof text, "%s ID[ %s ] Error.\n", what, imageName);
  WFC_TRACE(text);
}
