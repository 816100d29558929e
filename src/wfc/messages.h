// The program's own window messages. They are registered by name, so that the TV companion
// application on the same device reaches the same numbers; the numbers are known only once the
// process runs, so every user takes them from here and every message map is built after them.
#pragma once

#include "wincompat/wintypes.h"

#define WFC_MSGNAME_UNEXPECTEDLBUTTONUP u"WM_ORVIK_UNEXPECTEDLBUTTONUP"
#define WFC_MSGNAME_GPSCHANGEST u"WM_OR_GPSCHANGEST"
#define WFC_MSGNAME_GPSDATA u"WM_OR_GPSDATA"
#define WFC_MSGNAME_CHANGESCREEN u"WM_OR_CHANGESCREEN"
#define WFC_MSGNAME_STARTWARNING u"WM_OR_STARTWARNING"
#define WFC_MSGNAME_MAPDATAWORK u"WM_OR_MAPDATAWORK"
#define WFC_MSGNAME_FROM_MAP u"WM_FROM_MAP"
#define WFC_MSGNAME_TO_MAP u"WM_TO_MAP"

struct WFC_RegisteredMessages {
  UINT unexpectedLButtonUp;  // answered with 0 by every window's base map
  UINT gpsChangeSt;          // positioning state changed; wParam = state byte
  UINT gpsData;              // new position record; wParam = a copy of the record
  UINT changeScreen;         // screen change; wParam = application context, lParam = sender or 0
  UINT startWarning;         // end of the map screen's start-up; wParam = context
  UINT mapDataWork;          // map-side work; wParam = work code
  UINT fromMap;              // registered only
  UINT toMap;                // map action; wParam = action code
};

// Registers every name on the first call (from any unit, before any map is searched) and answers
// the same numbers afterwards.
const WFC_RegisteredMessages& WFC_Messages();
