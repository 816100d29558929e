// Writes dictionaries in their file forms (plain with one or two sections, counted, byte-count)
// and assembles blocks token by token from the block layout: the caller says which token comes
// from where, so a decoder can be checked against blocks that no encoder of ours produced.
#pragma once

#include <cstdint>
#include <vector>

#include "pellockwriter/pellock_writer.h"

namespace pellock_writer {

// One section: its phrases in code order (ascending length, ascending bytes within a length).
struct DictSection {
  std::vector<Bytes> phrases;
  uint8_t count_width = 0;          // 0: the narrowest that holds every count
  std::vector<uint32_t> counts;     // counted form: one per phrase
  uint32_t learned_bytes = 0;
};

// Sorts the phrases into code order.
void SortPhrases(DictSection* s);
// The 9-byte dictionary file header.
Bytes DictFileHeader(uint8_t version);
Bytes EncodePlainDictionary(const std::vector<DictSection>& sections, bool statistics = false);
Bytes EncodeCountedDictionary(const DictSection& s);
Bytes EncodeByteCountDictionary(const DictSection& s);
// The largest phrase length of a model that read these sections: it starts at 16 and widens to
// the longest phrase.
uint8_t ModelLargest(const std::vector<DictSection>& sections);
// bit_length(count - 1): the width of a code of the section.
uint8_t CodeWidth(uint32_t count);

// ---- Blocks ----

struct Token {
  enum Kind { kPhrase, kLiteral, kChunk, kLocal } kind = kLiteral;
  uint8_t section = 0;  // kPhrase: 0 or 1
  uint32_t code = 0;    // kPhrase, kLocal
  Bytes bytes;          // the decoded bytes of the token
};

struct Geometry {
  uint32_t block_size = 65528;
  uint8_t checkpoint_exp = 0;
  uint8_t largest_phrase = 16;      // the model's (ModelLargest), for the checkpoint offset width
  uint8_t code_width[2] = {1, 1};   // of sections 0 and 1
};

struct Gen2Block {
  std::vector<Token> tokens;
  uint8_t chunk_code = 1;            // 0: the block carries the local dictionary below
  DictSection local;                 // in code order
  uint8_t local_count_width = 8;
};

// Block data (padded to a multiple of 4) of a version-2 block; empty when the geometry's
// checkpoint exponent leaves a token delta no bits and the block needs a checkpoint table.
Bytes AssembleGen2(const Geometry& g, const Gen2Block& b);
// Block data of a version 0/1 block: literals and phrases of section 0 only.
Bytes AssembleGen1(const Geometry& g, const std::vector<Token>& tokens);
// The index entry of block data: bits 0-13 = words + 1.
uint16_t EntryOf(const Bytes& data, bool stored = false);
// Stored block data: the bytes padded with zeros to a multiple of 4.
Bytes StoredData(const Bytes& decoded);
// The tokens' decoded bytes.
Bytes Decoded(const std::vector<Token>& tokens);

}  // namespace pellock_writer
