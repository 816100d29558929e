/*
 * Holds parcel blocks on behalf of readers, from a request to the parcel server until the block is
 * handed back. A read or locate gives up the old block, passes the server a completion that lives
 * on the stack, waits on it and, at status 0, takes the address and size from it. The locator then
 * derives seven numbers from its directory block and the management data. Status, data pointer and
 * size sit in the base class and describe the latest request.
 */
#include "mapdata/kwi_accessors.h"

#include "mapdata/kwi_datafile.h"
#include "mapdata/kwi_parcel.h"

KWI_ParcelAccessorBase::KWI_ParcelAccessorBase(int32_t mode, int32_t priority)
    : KWI_Accessor(mode), server_(KWI_ParcelServer::Instance()), priority_(priority) {}

// The argument requested is the server's immediate answer. The completion is waited on only when
// that is 0, so a refused request returns at once with its own status.
bool KWI_ParcelAccessorBase::Finish(AL_Status requested, KWI_Completion* c) {
  status_ = requested;
  if (status_ == 0 && c->Wait(0xFFFFFFFFu)) {
    status_ = c->GetStatus();
    if (status_ == 0) {
      data_ = static_cast<uint8_t*>(c->GetData());
      size_ = c->GetSize();
      return true;
    }
  }
  return false;
}

bool KWI_ParcelAccessorBase::Read(int32_t level, uint32_t latWord, uint32_t lonWord, int32_t selectorX,
                                  int32_t selectorY) {
  status_ = KWI_ST_BUSY;
  if (!server_) return false;
  // The old block goes back before data_ is overwritten; otherwise its address would be lost and
  // its hold never ended.
  Release();
  KWI_Completion c;
  return Finish(server_->Read(level, latWord, lonWord, GetMode(), &c, selectorX, selectorY, priority_), &c);
}

bool KWI_ParcelAccessorBase::ReadEx(int32_t level, uint32_t latWord, uint32_t lonWord, int32_t x, int32_t y) {
  status_ = KWI_ST_BUSY;
  if (!server_) return false;
  Release();
  KWI_Completion c;
  return Finish(server_->ReadEx(level, latWord, lonWord, x, y, GetMode(), &c, priority_), &c);
}

void KWI_ParcelAccessorBase::Release() {
  if (data_ && server_) server_->Release(data_);
  data_ = nullptr;
  size_ = 0;
}

KWI_ParcelLocator::KWI_ParcelLocator() : server_(KWI_ParcelServer::Instance()) { ClearValues(); }

// A value of -1 means unknown: GetParcelLayout gives no layout while one of the seven is negative.
void KWI_ParcelLocator::ClearValues() {
  SetParcelNumber(-1);
  SetGrid3Columns(-1);
  SetGrid3Rows(-1);
  SetSubColumns1(-1);
  SetSubRows1(-1);
  SetSubColumns0(-1);
  SetSubRows0(-1);
}

void KWI_ParcelLocator::Release() {
  if (data_ && server_) server_->Release(data_);
  data_ = nullptr;
  size_ = 0;
  ClearValues();
}

// GetSubDivision returns -1 both for an undivided parcel and for a failure, so the status is
// tested first: 0 by 0 for an empty entry, -1 for another failure, 1 by 1 for an undivided parcel.
void KWI_ParcelLocator::SubBlocks(int32_t mode, int32_t cell, int32_t levelIndex, int32_t* columns,
                                  int32_t* rows) {
  int32_t which = GetSubDivision(mode, cell);
  AL_Status s = GetStatus();
  if (s == KWI_ST_EMPTY_ENTRY) {
    *columns = *rows = 0;
  } else if (s != 0) {
    *columns = *rows = -1;
  } else if (which == -1) {
    *columns = *rows = 1;
  } else {
    *columns = mgmt_.GetSubColumns(which, levelIndex);
    *rows = mgmt_.GetSubRows(which, levelIndex);
    if (*columns < 0) *columns = -1;
    if (*rows < 0) *rows = -1;
  }
}

bool KWI_ParcelLocator::Locate(int32_t level, uint32_t latWord, uint32_t lonWord) {
  status_ = KWI_ST_BUSY;
  if (!server_) return false;
  Release();
  KWI_Completion c;
  status_ = server_->Locate(level, latWord, lonWord, &c, 254);
  int32_t lon = 0, lat = 0;
  if (!KWI_ParcelToLonLat(latWord, lonWord, 0, level, &lon, &lat)) lon = lat = 0;
  if (status_ != 0 || !c.Wait(0xFFFFFFFFu)) return false;
  status_ = c.GetStatus();
  if (status_ != 0) return false;
  data_ = static_cast<uint8_t*>(c.GetData());
  size_ = c.GetSize();
  int32_t levelIndex = mgmt_.FindLevel(level);
  int32_t cells[3];
  // When the level or cell is not found, the seven values stay at -1, but the block is still held
  // and the result is true.
  if (levelIndex >= 0 && mgmt_.GetCellIndexes(level, lon, lat, cells)) {
    int32_t v[7];
    v[0] = cells[2];
    v[1] = mgmt_.GetGrid3Division(levelIndex, 0);
    v[2] = mgmt_.GetGrid3Division(levelIndex, 1);
    if (v[1] < 0) v[1] = -1;
    if (v[2] < 0) v[2] = -1;
    // Reads the held block through data_ and size_, so both must be set by now.
    SubBlocks(1, cells[2], levelIndex, &v[3], &v[4]);
    SubBlocks(0, cells[2], levelIndex, &v[5], &v[6]);
    SetParcelNumber(v[0]);
    SetGrid3Columns(v[1]);
    SetGrid3Rows(v[2]);
    SetSubColumns1(v[3]);
    SetSubRows1(v[4]);
    SetSubColumns0(v[5]);
    SetSubRows0(v[6]);
  }
  // SubBlocks leaves its own status behind, such as KWI_ST_EMPTY_ENTRY for a mode without data,
  // although the locate itself succeeded.
  status_ = 0;
  return true;
}
