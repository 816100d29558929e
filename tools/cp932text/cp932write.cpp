// cp932write IN OUT [rotated]: a UTF-8 text file (LF or CR LF line ends) as the device stores its
// multibyte text files: code page 932 with CR LF after every line. With "rotated", every byte of the
// result is then rotated one bit to the left, as the program's side settings file is stored.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "cp932text/cp932_text.h"
#include "wincompat/wstring.h"

int main(int argc, char** argv) {
  const bool rotated = argc == 4 && std::strcmp(argv[3], "rotated") == 0;
  if (argc != 3 && !rotated) {
    std::fprintf(stderr, "usage: cp932write IN OUT [rotated]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream source;
  source << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "cp932write: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string out;
  std::istringstream lines(source.str());
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!Cp932_AppendLine(&out, WStr_FromUtf8(line))) {
      std::fprintf(stderr, "cp932write: %s:%d: a character has no form in code page 932\n", argv[1], number);
      return 1;
    }
  }
  if (rotated) {
    for (char& c : out) {
      const auto b = static_cast<unsigned char>(c);
      c = static_cast<char>(static_cast<unsigned char>((b << 1) | (b >> 7)));
    }
  }
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file << out;
  if (!file.flush()) {
    std::fprintf(stderr, "cp932write: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
