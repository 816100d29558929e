// The record accessors through which every other part of the system reads parcel data: a parcel's
// data block (mode 0 or 1) and a parcel's directory block with seven facts about the parcel. The
// network accessor lives beside its server (kwi_blockserver.h). An accessor holds at most one block,
// from a successful read until Release, its next read or its destruction.
#pragma once

#include <cstdint>

#include "mapdata/kwi_base.h"
#include "mapdata/kwi_mgmt.h"
#include "mapdata/kwi_parcelserver.h"

class KWI_ParcelAccessorBase : public KWI_Accessor {
 public:
  KWI_ParcelAccessorBase(int32_t mode, int32_t priority);
  ~KWI_ParcelAccessorBase() override { Release(); }
  int Read() override { return 0; }
  int ReadEx() override { return 0; }
  // The data block of the parcel (sub-block by selectors for a divided parcel); true when held.
  bool Read(int32_t level, uint32_t latWord, uint32_t lonWord, int32_t selectorX, int32_t selectorY);
  // The block of the quadrant holding the parcel-relative position (x, y).
  bool ReadEx(int32_t level, uint32_t latWord, uint32_t lonWord, int32_t x, int32_t y);
  void Release();

 private:
  bool Finish(AL_Status requested, KWI_Completion* c);

  KWI_ParcelServer* server_;
  int32_t priority_;
};

// Mode 0: the parcel data of the route search and most readers.
class KWI_ParcelAccessor : public KWI_ParcelAccessorBase {
 public:
  explicit KWI_ParcelAccessor(int32_t priority = 254) : KWI_ParcelAccessorBase(0, priority) {}
};

// Mode 1.
class KWI_ParcelAccessor2 : public KWI_ParcelAccessorBase {
 public:
  explicit KWI_ParcelAccessor2(int32_t priority = 254) : KWI_ParcelAccessorBase(1, priority) {}
};

class KWI_ParcelLocator : public KWI_ParcelLocatorBase {
 public:
  KWI_ParcelLocator();
  ~KWI_ParcelLocator() override { Release(); }
  int Locate() override { return 0; }
  // Holds the directory block of the parcel's second-grid cell and sets the seven values.
  bool Locate(int32_t level, uint32_t latWord, uint32_t lonWord);
  void Release();

 private:
  void ClearValues();
  // Columns and rows of the parcel's sub-blocks in a mode, from the held block.
  void SubBlocks(int32_t mode, int32_t cell, int32_t levelIndex, int32_t* columns, int32_t* rows);

  KWI_ParcelServer* server_;
  KWI_MgmtData mgmt_;
};
