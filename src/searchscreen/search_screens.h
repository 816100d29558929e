// The search screens in the screen manager's table: the address search (21), the nearby facility
// search (22), the registered point list (23), the genre search (24), the facility name search (25),
// the search history (26), the telephone search (27), the map-code search (50) and the message
// screen (42-48). The main menu registers them with the screens it leads to.
#pragma once

class CScreenManager;

void SEARCH_RegisterScreens(CScreenManager* manager);
