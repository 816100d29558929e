/*
 * Builds the text for an image that could not be shown and sends it to the box, the log and the
 * trace. Both reporters end in ShowBox, so a recorder held in gBox takes the place of each box,
 * and an empty text shows the last system error instead.
 */
#include "app/image_errors.h"

#include <cstdio>
#include <string>

#include "platform/log.h"
#include "wfc/res_image.h"
#include "wfc/wnd.h"
#include "wincompat/wstring.h"

namespace {
APP_ErrorBox gBox = nullptr;

void ShowBox(const std::u16string& text) {
  if (gBox) gBox();
  else if (text.empty()) ShowLastError();
  else WFC_MessageBox(text.c_str(), u"Error", MB_ICONINFORMATION);
}
}  // namespace

void APP_SetErrorBoxForTest(APP_ErrorBox box) {
  gBox = box;
}

std::u16string APP_ImageErrorText(const char* imageName) {
  const std::u16string& why = CResImage::LastFailure();
  std::u16string text = u"画像 " + WStr_FromUtf8(imageName ? imageName : "") + u" を表示できません。";
  if (!why.empty()) text += why + u"。";
  return text + u"カードを確認してください。";
}

void APP_ReportImageError(const char* what, const char* imageName) {
  const std::u16string text = APP_ImageErrorText(imageName);
  LOG_Printf(LOG_CAT_ERROR, u"%s", text.c_str());
  ShowBox(text);
  char trace[128];
  // Longer texts are cut to 127 characters and stay terminated.
  std::snprintf(trace, sizeof trace, "%s ID[ %s ] Error.\n", what, imageName);
  WFC_TRACE(trace);
}

void APP_ReportFailure(const char* traceText) {
  ShowBox(std::u16string());
  WFC_TRACE(traceText);
}
