// How the map parts and panels report an image that cannot be loaded or drawn: the error box, with a
// text naming the image, the resource file and what is wrong with it (each part stops at its first
// failed image, so a damaged file gives one box a part), then the log line and the trace
// ("<what> ID[ <name> ] Error.\n"). Tests put a recorder in the box's place, since the real one
// waits for the user.
#pragma once

#include <string>

using APP_ErrorBox = void (*)();
// Null restores the system's box.
void APP_SetErrorBoxForTest(APP_ErrorBox box);
// The box's text for the image of that name, after the resource file's last failed load.
std::u16string APP_ImageErrorText(const char* imageName);
void APP_ReportImageError(const char* what, const char* imageName);
// The same box with a trace text of its own.
void APP_ReportFailure(const char* traceText);
