/*
 * Registers the program's messages by name once and then answers from the kept copy.
 */
#include "wfc/messages.h"

#include "wincompat/winuser.h"

const WFC_RegisteredMessages& WFC_Messages() {
  // Filled by position: the names must stand in the order of the struct's fields.
  static const WFC_RegisteredMessages messages{
      RegisterWindowMessageW(WFC_MSGNAME_UNEXPECTEDLBUTTONUP), RegisterWindowMessageW(WFC_MSGNAME_GPSCHANGEST),
      RegisterWindowMessageW(WFC_MSGNAME_GPSDATA),             RegisterWindowMessageW(WFC_MSGNAME_CHANGESCREEN),
      RegisterWindowMessageW(WFC_MSGNAME_STARTWARNING),        RegisterWindowMessageW(WFC_MSGNAME_MAPDATAWORK),
      RegisterWindowMessageW(WFC_MSGNAME_FROM_MAP),            RegisterWindowMessageW(WFC_MSGNAME_TO_MAP)};
  return messages;
}
