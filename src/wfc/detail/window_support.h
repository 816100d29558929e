// Small pieces the framework's window classes share; not for the screens.
#pragma once

#include "wincompat/wingdi.h"
#include "wincompat/winuser.h"

// Registers a class of the framework's attributes (CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, WindowProc,
// the application's instance, the arrow cursor, a black background); RegisterClassW's atom.
ATOM WFC_RegisterFrameworkClass(LPCWSTR name);
// A control id in the menu argument of CreateWindowExW.
inline HMENU WFC_IdAsMenu(int id) { return reinterpret_cast<HMENU>(static_cast<intptr_t>(id)); }
// Makes a font from font and puts it in place of the one *owned held before; the new font.
HFONT WFC_ReplaceFont(HFONT* owned, const LOGFONTW* font);
