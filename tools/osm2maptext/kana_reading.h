// The katakana reading of a Latin place name, as a Japanese reader says a French or Italian name:
// every name of the system's data carries a reading, and the sample's names are those of Monaco.
//
// A name is read word by word (words joined by "・"; the parts of a hyphenated name run together,
// and beside an Italian part a part without French accents reads in Italian: Monte-Carlo). A word
// is Italian when it ends in a, i or o, or holds zz, cci, cchi or gli, unless it holds a spelling no
// Italian word has (ou, eau, oi, ai, cha, y, ph, an accent ...); else French. A regnal number (II,
// Ier) reads as its figure and 世. Each language's spelling rules give the sounds, and a syllable
// table gives their katakana:
// - French: final e, s, t, d, z and x after u silent (a final er, ez or et reads e); eau and au o, ou u,
//   oi and oy wa, ai and ei e, eu u, u ü (テュ, デュ, リュ); a vowel before n or m that no vowel
//   follows is nasal (an, en, in, ain, un: アン; on: オン; enne: エンヌ); e after a consonant and
//   before one consonant (past the first syllable also one and l or r) and a vowel is mute; c and g soft before e, i, y; ch sh, gn ny, ph f, qu k, th t, h mute; s
//   between vowels z; ill after a vowel and a final eil y; doubled consonants single, but a doubled
//   t, p or c held (ッ); tion シオン; i, o, u before one consonant and the final e long (ルート),
//   and e before r (ピエール, アルベール).
// - Italian: every vowel read; c and g soft before e and i (ci, gi before a vowel: チャ, ジャ); ch,
//   gh hard; sc before e and i sh; gli リ; gn ny; z ts; a doubled consonant ッ; h mute.
// A consonant without a vowel takes the vowel u (o after t and d): ク, ル, ト. Digits are kept,
// any other character ends a word.
#pragma once

#include <string>

std::string KanaReading(const std::string& utf8);
