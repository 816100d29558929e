// Decoders of the map data blocks (already in host word order): block header, sub-record directory,
// counted and sorted tables, link and node records, shape point lists. Every decoder reads through a
// bounded view; a view runs from the structure it names to the end of its block, so an offset, count
// or length that leaves the block gives 0 (or -1 where stated) instead of a read past it.
#pragma once

#include <cstdint>

#include "mapdata/kwi_view.h"

constexpr int32_t KWI_SUBRECORDS = 5;
constexpr int32_t KWI_LINK_PART_A_WORDS = 9;
constexpr int32_t KWI_LINK_PART_B_WORDS = 7;
constexpr int32_t KWI_NODE_WORDS = 10;
constexpr uint32_t KWI_DATA_ID_MARK = 0xBF070001u;

// Block header.
void KWI_GetScaledPair(float out[2], const KWI_BlockView& header);
int KWI_GetIdAndAttr(const KWI_BlockView& header, uint32_t ids[2], uint16_t* attribute);
int32_t KWI_GetRecordByte15(const KWI_BlockView& header);
int32_t KWI_GetMinLevelAttr(const KWI_BlockView& header);
int KWI_GetSubRecord(int32_t index, const KWI_BlockView& header, KWI_BlockView* out);

// Tables.
int KWI_GetTableEntry(int32_t index, const KWI_BlockView& table, KWI_BlockView* out);
int KWI_GetListEntry(const KWI_BlockView& table, int32_t index, uint16_t out[2]);
int KWI_FindDataIdRecord(const KWI_BlockView& table, KWI_BlockView* out);
int KWI_SearchTable(uint32_t key, uint16_t companion, const KWI_BlockView& table);
KWI_BlockView KWI_ElementAddr(int32_t index, const KWI_BlockView& base, int32_t elementWords);

// Shape point lists and links.
int KWI_GetRecordList(const KWI_BlockView& list, int32_t* count, KWI_BlockView* start);
int KWI_FindRecordInList(const KWI_BlockView& base, uint32_t startAndCount, int32_t index,
                         KWI_BlockView* record, uint16_t* flags);
int KWI_UnpackLinkRecord(const KWI_BlockView& record, uint16_t flags, uint16_t partA[KWI_LINK_PART_A_WORDS],
                         uint16_t partB[KWI_LINK_PART_B_WORDS]);
// A node reference of 8 bytes: id (two words, high first), flags word, record offset in words.
int KWI_UnpackNodeRecord(const KWI_BlockView& nodeBase, const KWI_BlockView& ref,
                         uint16_t out[KWI_NODE_WORDS]);
int KWI_UnpackLinkShapeRef(const KWI_BlockView& nodeBase, const uint16_t partB[KWI_LINK_PART_B_WORDS],
                           uint32_t extra, const KWI_BlockView& startRef, const KWI_BlockView& endRef,
                           uint8_t out[6]);
int KWI_GetLinkPointOfList(const KWI_BlockView& header, const KWI_BlockView& list, uint32_t index,
                           uint32_t fraction, uint32_t* out);
