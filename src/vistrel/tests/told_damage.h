// What the drawing engine tells of damaged files while one test runs: every file may be told anew at
// the start, and nobody listens after it.
#pragma once

#include <string>
#include <vector>

#include "vistrel/detail/tile_file.h"
#include "vistrel/vistrel.h"

class ToldDamage {
 public:
  ToldDamage() {
    Vistrel_ForgetDamageForTest();
    Texts().clear();
    fnVistrelSetDamageListener([](const WCHAR* text) { Texts().push_back(text); });
  }
  ~ToldDamage() {
    fnVistrelSetDamageListener(nullptr);
    Vistrel_ForgetDamageForTest();
  }
  ToldDamage(const ToldDamage&) = delete;
  ToldDamage& operator=(const ToldDamage&) = delete;
  static std::vector<std::u16string>& Texts() {
    static std::vector<std::u16string> texts;
    return texts;
  }
};
