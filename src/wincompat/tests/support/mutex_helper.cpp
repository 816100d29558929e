// A second process for the named mutex tests.
//   mutex_helper probe NAME   opens the mutex and exits: 0 it was new, 1 it existed, 2 it failed
//   mutex_helper hold NAME    opens it, writes "0\n" (new) or "1\n" (existed), keeps it until stdin ends
//   mutex_helper own NAME     the same, taking ownership when it made the mutex
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "wincompat/winbase.h"
#include "wincompat/wstring.h"

int main(int argc, char** argv) {
  if (argc != 3) return 3;
  bool probe = std::strcmp(argv[1], "probe") == 0;
  bool own = std::strcmp(argv[1], "own") == 0;
  std::u16string name = WStr_FromUtf8(argv[2]);
  HANDLE h = CreateMutexW(nullptr, own ? TRUE : FALSE, name.c_str());
  if (!h) return 2;
  bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  if (probe) {
    CloseHandle(h);
    return existed ? 1 : 0;
  }
  std::printf("%d\n", existed ? 1 : 0);
  std::fflush(stdout);
  char buf[64];
  while (read(0, buf, sizeof buf) > 0) {
  }
  CloseHandle(h);
  return 0;
}
