// The host layer as one include, for code written against the platform as a whole.
#pragma once

#include "wincompat/winbase.h"
#include "wincompat/winerror.h"
#include "wincompat/winnls.h"
#include "wincompat/winreg.h"
#include "wincompat/wintypes.h"
#include "wincompat/winuser.h"
#include "wincompat/wstring.h"
