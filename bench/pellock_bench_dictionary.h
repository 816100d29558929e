// The dictionary the Pellock benchmarks compress with: every two-letter prefix in phrases of two to
// four bytes, 2,028 phrases, enough to give the decoder real codes to resolve.
#pragma once

#include "pellockwriter/pellock_dict_writer.h"

inline pellock_writer::DictSection BenchDictionary() {
  pellock_writer::DictSection s0;
  for (int a = 'a'; a <= 'z'; ++a)
    for (int b = 'a'; b <= 'z'; ++b)
      for (int len = 2; len <= 4; ++len) {
        pellock_writer::Bytes p = {uint8_t(a), uint8_t(b), uint8_t('0' + len), uint8_t(' ')};
        p.resize(len);
        s0.phrases.push_back(p);
      }
  pellock_writer::SortPhrases(&s0);
  return s0;
}
