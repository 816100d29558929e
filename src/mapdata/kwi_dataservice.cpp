#include "mapdata/kwi_dataservice.h"

#include <new>

#include "mapdata/kwi_tables.h"

KWI_DataService* KWI_DataService::s_front = nullptr;
KWI_DataServiceImpl* KWI_DataService::s_impl = nullptr;

KWI_DataServiceImpl::~KWI_DataServiceImpl() { Shutdown(); }

void KWI_DataServiceImpl::Init() {
  parcelServer_ = KWI_ParcelServer::Instance();
  netServer_ = KWI_NetServer::Instance();
  void* parcelAddress = parcelArea_.GetAddr();
  if (parcelAddress) parcelPool_ = KWI_BlockPool::Create(parcelAddress, parcelArea_.GetSize(), nullptr);
  void* netAddress = netArea_.GetAddr();
  if (netAddress) {
    netPool_ = KWI_BlockPool::Create(reinterpret_cast<uintptr_t>(netAddress) - KWI_NET_POOL_FRONT,
                                     netArea_.GetSize() + KWI_NET_POOL_FRONT, nullptr);
    // The first three quarter-of-a-half blocks cover exactly the front that is not the area's
    // memory; taken under a key nothing equals, they are never found, released or evicted.
    KWI_NullKey reserved;
    for (int i = 0; i < 3 && netPool_; ++i) netPool_->Alloc(KWI_NET_RESERVATION, &reserved);
  }
  parcelFile_ = new (std::nothrow) KWI_DataFile();
  netFile_ = new (std::nothrow) KWI_DataFile();
}

void KWI_DataServiceImpl::Start() {
  KWI_DataInit* init = KWI_DataInit::Instance();
  if (init) init->LoadAllData();
  if (parcelServer_ && parcelFile_ && parcelPool_) parcelServer_->SetIo(parcelFile_, parcelPool_);
  if (netServer_ && netFile_ && netPool_) netServer_->SetIo(netFile_, netPool_);
}

void KWI_DataServiceImpl::Shutdown() {
  // The servers go first: a pool must not be reached through a server after it is gone.
  KWI_ParcelServer::Destroy();
  KWI_NetServer::Destroy();
  parcelServer_ = nullptr;
  netServer_ = nullptr;
  delete parcelFile_;
  parcelFile_ = nullptr;
  delete netFile_;
  netFile_ = nullptr;
  delete parcelPool_;
  parcelPool_ = nullptr;
  delete netPool_;
  netPool_ = nullptr;
  KWI_DataInit::Destroy();
}

KWI_DataService* KWI_DataService::Instance() {
  if (!s_front) s_front = new (std::nothrow) KWI_DataService();
  if (!s_impl) {
    s_impl = new (std::nothrow) KWI_DataServiceImpl();
    if (s_impl) s_impl->Init();
  }
  return s_front;
}

void KWI_DataService::Destroy() {
  if (s_impl) s_impl->Shutdown();
  delete s_front;
  s_front = nullptr;
  delete s_impl;
  s_impl = nullptr;
  // The tables' memory goes with the memory system's stop, which follows: a later start must load
  // them again instead of trusting flags over zeroed blocks.
  KWI_ResetStartupTables();
}

void KWI_DataService::Start() {
  if (s_impl) s_impl->Start();
}

KWI_DataInit* KWI_DataService::GetDataInit(int32_t) { return KWI_DataInit::Instance(); }
KWI_DataServiceImpl* KWI_DataService::GetImpl() { return s_impl; }
