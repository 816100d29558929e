// How the map parts report an image that cannot be loaded or drawn: the system's error box, then
// the trace ("<what> ID[ <name> ] Error.\n"). Tests put a recorder in the box's place, since the
// real one waits for the user.
#pragma once

using MAP_ErrorBox = void (*)();
// Null restores the system's box.
void MAP_SetErrorBoxForTest(MAP_ErrorBox box);
void MAP_ReportImageError(const char* what, const char* imageName);
