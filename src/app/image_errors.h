// How the map parts and panels report an image that cannot be loaded or drawn: the system's error box, then
// the trace ("<what> ID[ <name> ] Error.\n"). Tests put a recorder in the box's place, since the
// real one waits for the user.
#pragma once

using APP_ErrorBox = void (*)();
// Null restores the system's box.
void APP_SetErrorBoxForTest(APP_ErrorBox box);
void APP_ReportImageError(const char* what, const char* imageName);
// The same box with a trace text of its own.
void APP_ReportFailure(const char* traceText);
