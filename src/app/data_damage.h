// How the program tells the user of damaged map data: the drawing engine tells each damaged tile file
// once while it draws (fnVistrelSetDamageListener), the map data's start each damaged file of the map
// data set (KWI_SetDamageListener), the search database each damaged search file as a search reads
// it (SCH_SetDamageListener); the text goes to the log at once and, from the user-interface
// thread's message loop (a timer), into the error box with what it means: the tile's area is drawn
// as having no data, routes cannot be searched, or that search data gives no answers. Any other
// device file a reader finds damaged (AL_File_TellDamage: the toll tables, the extension data, the
// tables, the junction pictures, a voice file; the learnt speeds GDMAVESP.DAT and the route setting
// ROUTESTG.DAT, kept as ".bad" by their readers) is told the same way, with what goes without it.
#pragma once

#include <string>

#include "wincompat/wintypes.h"

// Sets the drawing engine's damage listener; from the user-interface thread, at start.
void APP_StartDamageNotices();
// The box's texts for the drawing engine's and the map data's texts.
std::u16string APP_MapDamageNotice(const WCHAR* engineText);
std::u16string APP_RouteDataDamageNotice(const WCHAR* engineText);
std::u16string APP_SearchDataDamageNotice(const WCHAR* engineText);
std::u16string APP_FileDamageNotice(const WCHAR* engineText);
// The map data's and the search database's damage listeners (set by APP_StartDamageNotices): the
// text to the log and the box, and kept when it is the first of its kind.
void APP_TellRouteDataDamage(const WCHAR* engineText);
void APP_TellSearchDataDamage(const WCHAR* engineText);
// The listener of any other damaged device file (set by APP_StartDamageNotices for the file layer's
// readers; the voice engine's owner sets it for the voice files): the text to the log and the box.
void APP_TellFileDamage(const WCHAR* engineText);
// The first damage told of the map data set, and of the search data ("" when none): the route
// search's failure notice and the searches' empty list say it in place of "no route" or "no matching
// data".
std::u16string APP_RouteDataDamage();
std::u16string APP_SearchDataDamage();
// What the route search's failure notice (naming the file) and a search's empty list (too short a
// row for the name, which the box gives) say of that damage; the whole of it is in the log and the
// box: "" when none was told.
std::u16string APP_RouteSearchDamageNotice();
std::u16string APP_SearchDamageNotice();
void APP_ForgetDataDamageForTest();
