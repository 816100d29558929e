// The map-data service: owns the two memory areas of the map data blocks and their buffer pools,
// wires the parcel and network block servers to them and runs the data start-up job. Readers never
// go through it: they use the record accessors, which find the servers themselves.
#pragma once

#include <cstdint>

#include "mapdata/kwi_blockserver.h"
#include "mapdata/kwi_bufferpool.h"
#include "mapdata/kwi_datafile.h"
#include "mapdata/kwi_parcelserver.h"
#include "mapdata/kwi_startup.h"
#include "platform/memory_block.h"
#include "platform/root_object.h"

constexpr uint32_t KWI_PARCEL_AREA_ID = 0x11020000u;
constexpr uint32_t KWI_NET_AREA_ID = 0x11020001u;
// The network pool's tree starts this far in front of its area; the front is taken at once and
// never handed out.
constexpr uint32_t KWI_NET_POOL_FRONT = 1228800u;
constexpr uint32_t KWI_NET_RESERVATION = 409600u;

class KWI_DataServiceBase : public RootObject {
 public:
  ~KWI_DataServiceBase() override = default;
  virtual void Start() {}
};

class KWI_DataServiceImpl : public KWI_DataServiceBase {
 public:
  KWI_DataServiceImpl() : parcelArea_(KWI_PARCEL_AREA_ID), netArea_(KWI_NET_AREA_ID) {}
  ~KWI_DataServiceImpl() override;
  void Init();
  void Start() override;
  void Shutdown();

  KWI_BlockPool* GetParcelPool() const { return parcelPool_; }
  KWI_BlockPool* GetNetPool() const { return netPool_; }

 private:
  AL_WorkMemHandle parcelArea_;
  AL_WorkMemHandle netArea_;
  KWI_BlockPool* parcelPool_ = nullptr;
  KWI_BlockPool* netPool_ = nullptr;
  KWI_ParcelServer* parcelServer_ = nullptr;
  KWI_NetServer* netServer_ = nullptr;
  KWI_DataFile* parcelFile_ = nullptr;
  KWI_DataFile* netFile_ = nullptr;
};

class KWI_DataService : public RootObject {
 public:
  // The front; on the first call also the implementation with its Init.
  static KWI_DataService* Instance();
  // Shuts the implementation down, deletes both and clears every class-wide loaded flag.
  static void Destroy();

  ~KWI_DataService() override = default;
  virtual void Start();
  virtual KWI_DataInit* GetDataInit(int32_t unused);
  virtual KWI_DataServiceImpl* GetImpl();

 private:
  KWI_DataService() = default;
  static KWI_DataService* s_front;
  static KWI_DataServiceImpl* s_impl;
};
