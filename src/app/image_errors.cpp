#include "app/image_errors.h"

#include <cstdio>

#include "wfc/wnd.h"

namespace {
APP_ErrorBox gBox = nullptr;
}

void APP_SetErrorBoxForTest(APP_ErrorBox box) { gBox = box; }

void APP_ReportImageError(const char* what, const char* imageName) {
  if (gBox) gBox();
  else ShowLastError();
  char text[128];
  std::snprintf(text, sizeof text, "%s ID[ %s ] Error.\n", what, imageName);
  WFC_TRACE(text);
}

void APP_ReportFailure(const char* traceText) {
  if (gBox) gBox();
  else ShowLastError();
  WFC_TRACE(traceText);
}
