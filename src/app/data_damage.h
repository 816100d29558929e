// How the program tells the user of damaged map data that the drawing engine found: the engine tells
// each damaged tile file once (fnVistrelSetDamageListener) while it draws; the text goes to the log at
// once and, once the drawing is over (a timer of the user-interface thread), into the error box with
// what it means for the map: that area is drawn as having no data.
#pragma once

#include <string>

#include "wincompat/wintypes.h"

// Sets the drawing engine's damage listener; from the user-interface thread, at start.
void APP_StartDamageNotices();
// The box's text for the engine's text.
std::u16string APP_MapDamageNotice(const WCHAR* engineText);
