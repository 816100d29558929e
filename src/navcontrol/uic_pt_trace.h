// The route user-interface control's trace hook. It writes nothing in this system; its call sites
// mark the points a diagnosis build would trace.
#pragma once

#include "wincompat/wintypes.h"

void UIC_PT_Trace(const WCHAR* text);
