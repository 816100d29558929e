// The small system services of the map screen's start-up and shut-down: the device's memory
// division, the registration and selection of the software keyboard's input method, and the open
// and close pair of the log file.
#pragma once

#include "wincompat/winbase.h"
#include "wincompat/winuser.h"

// The class id of the keyboard kit's input method.
extern const CLSID SIP_KEYBOARD_CLSID;

// SetSystemMemoryDivision with the setting "System"/"ExtendMemorySize" (at start-up) or
// "DefaultMemorySize" (at shut-down); nothing when the setting is 0 or the call is absent.
void SYS_SetExtendMemory();
void SYS_SetDefaultMemory();

// Registers the keyboard kit found in "SoftwareKeyboad"/"DllFolder" as the input method and selects
// it. Only the registry values are written: nothing is loaded from the folder. An empty folder, or
// one too long for the values, registers and selects nothing.
void SIP_RegisterKeyboard();

// CreateFileW for writing (opened or created, shared); *error 0, or GetLastError() on failure.
HANDLE SYS_OpenFileForWrite(LPCWSTR path, DWORD* error);
// 1 when the handle was closed; 0 otherwise (INVALID_HANDLE_VALUE leaves *error 0).
int SYS_CloseFile(HANDLE handle, DWORD* error);

// Tests: the lookup through which the memory services find SetSystemMemoryDivision in "coredll"
// (GetProcAddressW unless replaced; null restores it).
typedef FARPROC (*SYS_ProcLookup)(HMODULE module, LPCWSTR name);
void SYS_SetProcLookupForTest(SYS_ProcLookup lookup);
