// The route-data interface: the one door to the stored routes and the route setting. Every operation
// forwards unchanged to the route-store facade, and the facade to one of its members (the route
// store, its message host, the route storage, an auxiliary holder). Callers reach the interface
// only through the PATH service's entry pair {get, destroy}.
#pragma once

#include <cstdint>

#include "platform/al_status.h"
#include "platform/item_queue.h"
#include "platform/root_object.h"
#include "routeplan/pdm_route_record.h"
#include "routeplan/pdm_stg_storage.h"

class PATH_RouteStoreArea;
class PATH_RouteStoreImpl;

// The route store's messages: made and queued, executed by nobody in this system.
class PATH_RouteStoreMsg : public QueueItem {
 public:
  virtual void Execute(void* argument);
  void Act(void* target) override { Execute(target); }
};
class PATH_RouteStoreMsgA : public PATH_RouteStoreMsg {};
class PATH_RouteStoreMsgB : public PATH_RouteStoreMsg {};
class PATH_RouteStoreMsgC : public PATH_RouteStoreMsg {};
class PATH_RouteStoreMsgD : public PATH_RouteStoreMsg {};
class PATH_RouteStoreValueMsg : public PATH_RouteStoreMsg {
 public:
  explicit PATH_RouteStoreValueMsg(uint16_t v) : value(v) {}
  uint16_t value;
};

class PATH_RouteStoreMsgHost {
 public:
  PATH_RouteStoreMsgHost() = default;
  virtual ~PATH_RouteStoreMsgHost() = default;  // the queue deletes the messages still in it
  PATH_RouteStoreMsgHost(const PATH_RouteStoreMsgHost&) = delete;
  PATH_RouteStoreMsgHost& operator=(const PATH_RouteStoreMsgHost&) = delete;
  virtual void Idle() {}
  virtual int Ready() { return 1; }

  void TakeStore(PATH_RouteStoreImpl* store) { store_ = store; }
  void TakeStorage(PDM_STG_Storage* storage) { storage_ = storage; }
  // Each queues one message: 1, or 0 without memory.
  int PostA();
  int PostB();
  int PostC();
  int PostD();
  int PostValue(uint16_t value);
  const ItemQueue& GetMessages() const { return messages_; }
  PATH_RouteStoreImpl* GetStore() const { return store_; }
  PDM_STG_Storage* GetStorage() const { return storage_; }

 private:
  int Post(PATH_RouteStoreMsg* message);
  OwnedItemQueue messages_;
  PATH_RouteStoreImpl* store_ = nullptr;
  PDM_STG_Storage* storage_ = nullptr;
};

// Two record blocks that nothing reads in this system.
class PATH_RouteStoreAux {
 public:
  struct Member {
    uint32_t word = 0;
  };
  virtual ~PATH_RouteStoreAux() = default;
  void Start() {}

  uint8_t blockA[84] = {};
  uint32_t wordA = 0;
  uint8_t blockB[84] = {};
  uint32_t wordB = 0;
  uint32_t words[2] = {};
  Member members[2];
};

// The route-store facade. The route store operations are virtual so that a test can stand in for
// the whole store; the route-setting accessors forward to the storage.
class PATH_Facade : public RootObject {
 public:
  PATH_Facade() = default;
  ~PATH_Facade() override;
  PATH_Facade(const PATH_Facade&) = delete;
  PATH_Facade& operator=(const PATH_Facade&) = delete;

  virtual AL_Status Init() = 0;
  virtual void Start() {}
  virtual void Stop() {}

  virtual AL_Status CopyRoute(uint16_t routeNumber, void* destination, uint32_t size);
  // Address of the record of route number 0-5, or 65,535 for the current route.
  virtual AL_Status GetRouteSlot(uint16_t routeNumber, uint8_t** record);
  virtual void LockRouteStore();
  virtual void UnlockRouteStore();
  virtual void GetCurrentRouteRef(uint8_t out[8]);
  virtual void SetCurrentRouteRef(const uint8_t in[8], PATH_RouteStoreArea* searchStore);
  virtual void GetCurrentRouteWord(uint32_t* counter);
  virtual int IsCurrentRouteMarked();
  virtual bool GetCurrentRouteItemId(uint32_t* id, uint16_t* value);
  virtual AL_Status ResetCurrentArea();
  virtual AL_Status SR_SaveTempRoute(uint16_t routeNumber);
  // Hands the argument to the store's auxiliary object; there is none in this system (0).
  virtual int AuxOperation(void* argument);

  void SetRouteStatus(uint32_t value);
  AL_Status GetRouteStatus(uint32_t* value);
  void SetCurrentGuide(uint32_t value);
  AL_Status GetCurrentGuide(uint32_t* value);
  virtual int CheckStorage() = 0;

  PDM_STG_BODY_VALUES(PDM_STG_DECLARE_VALUE)
  PDM_STG_FORWARDED_BODY_BLOCKS(PDM_STG_DECLARE_BLOCK)
  PDM_STG_POINT_VALUES(PDM_STG_DECLARE_POINT_VALUE)
  PDM_STG_POINT_BLOCKS(PDM_STG_DECLARE_POINT_BLOCK)
  AL_Status SetHalf70(uint16_t value);
  AL_Status GetHalf70(uint16_t* value);
  AL_Status SetRouteHalf76(uint16_t index, uint16_t value);
  AL_Status GetRouteHalf76(uint16_t index, uint16_t* value);
  uint32_t CountPointsInState3();
  void Load();
  AL_Status Save();

  int PostA();
  int PostB();
  int PostC();
  int PostD();
  int PostValue(uint16_t value);

  virtual PATH_RouteStoreArea* CreateStoreArea();
  virtual PATH_RouteStoreArea* FindStoreArea(int32_t id);
  virtual void RemoveStoreArea(PATH_RouteStoreArea* area);
  // Copies route i of a work store into the main store's slot i.
  virtual AL_Status LoadRouteFromArea(uint16_t routeNumber, PATH_RouteStoreArea* area);
  virtual int ContainsStoreArea(const PATH_RouteStoreArea* area);

  PATH_RouteStoreImpl* GetStore() const { return store_; }
  PATH_RouteStoreMsgHost* GetMessageHost() const { return msgHost_; }
  PDM_STG_RouteStorage* GetStorage() const { return storage_; }
  PATH_RouteStoreAux* GetAux() const { return aux_; }

 protected:
  PATH_RouteStoreImpl* store_ = nullptr;
  PATH_RouteStoreMsgHost* msgHost_ = nullptr;
  PDM_STG_RouteStorage* storage_ = nullptr;
  PATH_RouteStoreAux* aux_ = nullptr;
};

class PATH_RouteStoreFacade : public PATH_Facade {
 public:
  // Creates the members that are missing, then starts them (again on a second call).
  AL_Status Init() override;
  void Stop() override;
  int CheckStorage() override;
};

class PDM_IfBase : public RootObject {
 public:
  ~PDM_IfBase() override = default;
  virtual AL_Status Init();
  virtual void Start();
  virtual void Stop();
  virtual int CheckStorage();
  virtual PATH_Facade* GetFacade() = 0;
};

class PDM_If : public PDM_IfBase {
 public:
  ~PDM_If() override = default;
  PATH_Facade* GetFacade() override;

  AL_Status GetRouteSlot(uint16_t routeNumber, uint8_t** record);
  void LockRouteStore();
  void UnlockRouteStore();
  void GetCurrentRouteRef(uint8_t out[8]);
  // The re-route record after a search, into the search's work store, the main store and the
  // current route (see PATH_RouteStoreImpl::SetCurrentRouteRef).
  void SetCurrentRouteRef(const uint8_t in[8], PATH_RouteStoreArea* searchStore);
  void GetCurrentRouteWord(uint32_t* counter);
  int IsCurrentRouteMarked();
  bool GetCurrentRouteItemId(uint32_t* id, uint16_t* value);
  // Traces the call, then makes stored route i the current route.
  AL_Status SR_SaveTempRoute(uint16_t routeNumber);
  // A new work store for route searches.
  PATH_RouteStoreArea* PrepareWorkArea();
  AL_Status StoreRoute(uint16_t routeNumber, PATH_RouteStoreArea* area);
  int HasRouteEntry(const PATH_RouteStoreArea* area);

  // The route setting: {interface name, facade name, type}.
#define PDM_IF_VALUES(X)                                                                             \
  X(StgWord8, Word8, uint32_t) X(StgHalf26, Half26, uint16_t) X(StgWord56, Word56, uint32_t)          \
  X(StgWord60, Word60, uint32_t) X(StgHalf66, Half66, int16_t) X(StgHalf68, Half68, int16_t)          \
  X(StgHalf70, Half70, uint16_t) X(StgHalf72, Half72, uint16_t) X(StgHalf74, Half74, uint16_t)
#define PDM_IF_POINT_VALUES(X) \
  X(StgPointWord0, Word0, uint32_t) X(StgPointWord4, Word4, uint32_t) X(StgPointHalf12, Half12, uint16_t) \
  X(StgPointWord16, Word16, uint32_t)
#define PDM_IF_POINT_BLOCKS(X)                                                                      \
  X(StgPointBlock20, Block20) X(StgPointBlock28, Block28) X(StgPointBlock36, Block36)                \
  X(StgPointBlock220, Block220) X(StgPointBlock236, Block236) X(StgPointBlock304, Block304)
#define PDM_IF_DECLARE_VALUE(name, target, type) \
  AL_Status Set##name(type value);                \
  AL_Status Get##name(type* value);
#define PDM_IF_DECLARE_POINT_VALUE(name, target, type)   \
  AL_Status Set##name(uint16_t index, type value);       \
  AL_Status Set##name##ByKey(uint16_t key, type value);  \
  AL_Status Get##name(uint16_t index, type* value);      \
  AL_Status Get##name##ByKey(uint16_t key, type* value);
#define PDM_IF_DECLARE_POINT_BLOCK(name, target)                \
  AL_Status Set##name(uint16_t index, const uint8_t* in);       \
  AL_Status Set##name##ByKey(uint16_t key, const uint8_t* in);  \
  AL_Status Get##name(uint16_t index, uint8_t* out);            \
  AL_Status Get##name##ByKey(uint16_t key, uint8_t* out);
  PDM_IF_VALUES(PDM_IF_DECLARE_VALUE)
  PDM_IF_POINT_VALUES(PDM_IF_DECLARE_POINT_VALUE)
  PDM_IF_POINT_BLOCKS(PDM_IF_DECLARE_POINT_BLOCK)
#undef PDM_IF_DECLARE_VALUE
#undef PDM_IF_DECLARE_POINT_VALUE
#undef PDM_IF_DECLARE_POINT_BLOCK
  void SetStgWord0(uint32_t value);
  AL_Status GetStgWord0(uint32_t* value);
  void SetStgWord4(uint32_t value);
  AL_Status GetStgWord4(uint32_t* value);
  uint32_t CountStgPointsInState3();
  AL_Status SetStgRouteHalf76(uint16_t index, uint16_t value);
  AL_Status GetStgRouteHalf76(uint16_t index, uint16_t* value);
  // The point state at 8 has no get by key here (the facade has one).
  AL_Status SetStgPointWord8(uint16_t index, uint32_t value);
  AL_Status SetStgPointWord8ByKey(uint16_t key, uint32_t value);
  AL_Status GetStgPointWord8(uint16_t index, uint32_t* value);
};

// The PATH service's singletons: the interface and the facade.
class PATH_Service {
 public:
  // On the first call creates the interface and the facade (not yet initialised); null when the
  // interface cannot be allocated.
  static PDM_If* Get();
  static PATH_Facade* GetFacade();
  static void Destroy();
};

// The entry pair through which every caller reaches the route-data interface.
struct PATH_ServiceEntry {
  PDM_If* (*get)();
  void (*destroy)();
};
extern PATH_ServiceEntry PATH_ServiceTable;
