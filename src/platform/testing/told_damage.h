// What the file layer's damage teller says while an AL_ToldDamage lives, each text
// "<path>: <what is wrong>", for the tests of readers that tell a damaged file. Every file may be
// told afresh from its start and after its end. Header-only, test use only.
#pragma once

#include <string>
#include <vector>

#include "platform/file_access.h"

class AL_ToldDamage {
 public:
  AL_ToldDamage() {
    AL_File_ForgetDamageForTest();
    Texts().clear();
    AL_File_SetDamageListener([](const WCHAR* text) { Texts().push_back(text); });
  }
  ~AL_ToldDamage() {
    AL_File_SetDamageListener(nullptr);
    AL_File_ForgetDamageForTest();
  }
  AL_ToldDamage(const AL_ToldDamage&) = delete;
  AL_ToldDamage& operator=(const AL_ToldDamage&) = delete;

  // The texts told so far.
  static std::vector<std::u16string>& Texts() {
    static std::vector<std::u16string> texts;
    return texts;
  }
};
