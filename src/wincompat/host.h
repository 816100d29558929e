// What the host layer needs to know of the machine it stands on: the device root folder that device
// paths map into, the program's device path, and counters and failure injection for the tests.
#pragma once

#include <string>

#include "wincompat/wintypes.h"

// The device root: ORVIK_DEVICE_ROOT, else the current folder. Set at first use; tests may change it.
std::string Host_GetDeviceRoot();
void Host_SetDeviceRoot(const std::string& hostFolder);

// The program's device path, "\My Flash Disk\Orvik.exe" unless ORVIK_PROGRAM_PATH names another.
std::u16string Host_GetProgramPath();
void Host_SetProgramPath(const std::u16string& devicePath);

// The host folder the program and its shared libraries live in (the folder of the running executable
// unless ORVIK_PROGRAM_DIR or a test names another).
std::string Host_GetProgramDir();
void Host_SetProgramDir(const std::string& hostFolder);
// The program's icon resource of an id: a PNG image (copied). An empty image removes it.
void Host_RegisterIconResource(WORD id, const void* png, size_t length);

// Maps a device path ("\Storage Card\kiwi\ALLDATA.KWI", '/' also accepted as a separator) to a host
// path under the device root, matching each existing component case-insensitively. A path that would
// leave the root (a ".." above it, a drive or host-absolute form) is refused: false with
// ERROR_ACCESS_DENIED. Components that do not exist yet keep their given case.
bool Host_MapPath(LPCWSTR devicePath, std::string* hostPath);
// The same for a counted text, which may hold a NUL: such a path is refused (ERROR_ACCESS_DENIED), as
// the host would read only the part before it.
bool Host_MapPath(const std::u16string& devicePath, std::string* hostPath);

// Counters and failure injection, for the tests of every module that reads files.
struct HostFileStats {
  unsigned long opens;      // successful CreateFileW calls
  unsigned long openFails;  // failed CreateFileW calls
  unsigned long reads;      // ReadFile calls
  unsigned long bytesRead;
  unsigned long writes;  // WriteFile calls
};
HostFileStats Host_GetFileStats();
void Host_ResetFileStats();
// The next n CreateFileW (or ReadFile) calls fail with the given error; 0 ends the injection.
void Host_FailNextOpens(unsigned n, DWORD error);
void Host_FailNextReads(unsigned n, DWORD error);

// Tests: a hook called just before each step of writing a file that a cut of power can fall between:
// every write to a file (WriteFile, a stream's write to its file), every flush to the disk
// (FlushFileBuffers, Host_FlushToDisk) and every rename (MoveFileW, MoveFileExW); null: none. A test
// that ends its process in the hook at the k-th step sees what such a cut leaves.
enum HostFileStep { HOST_STEP_WRITE = 1, HOST_STEP_FLUSH = 2, HOST_STEP_RENAME = 3 };
void Host_SetFileStepHookForTest(void (*hook)(int step));
// Called by the layer at each such step.
void Host_FileStep(int step);
