/*
 * Carries route-data calls from the interface PDM_If to the facade, and from there to the member
 * that does the work. PATH_Service makes and deletes both singletons, but the facade's members
 * stay null until its Init has run. Each layer tests the pointer to the next and answers with a
 * fallback when it is null, so calls made too early return an error, a zero or a null, or do
 * nothing. Most accessors for the route setting are generated by macros from lists that also
 * generate their declarations.
 */
#include "routeplan/pdm_if.h"

#include <new>

#include "routeplan/pdm_route_store.h"

namespace {

// The interface can exist while the facade is null, if only the second allocation failed; PDM_If
// therefore tests the facade on every call.
PDM_If* g_interface = nullptr;
PATH_Facade* g_facade = nullptr;

// What a facade operation answers while its member has not been made (before Init).
constexpr AL_Status kNoMember = AL_ERR_GENERAL;

}  // namespace

PATH_ServiceEntry PATH_ServiceTable = {&PATH_Service::Get, &PATH_Service::Destroy};

// ---- PATH service ----

PDM_If* PATH_Service::Get() {
  // An existing interface is returned at once, so the facade is allocated only in the call that
  // also makes the interface. If that facade allocation fails, the caller still gets an interface,
  // whose calls then answer with their fallbacks.
  if (g_interface != nullptr) return g_interface;
  g_interface = new (std::nothrow) PDM_If();
  if (g_interface == nullptr) return nullptr;
  if (g_facade == nullptr) g_facade = new (std::nothrow) PATH_RouteStoreFacade();
  return g_interface;
}

PATH_Facade* PATH_Service::GetFacade() { return g_facade; }

// Also ends the route store, storage, message host and auxiliary holder, which the facade's
// destructor deletes. Pointers obtained earlier from Get or GetFacade are invalid afterwards.
// Clearing both globals lets a later Get build a new pair, which needs Init again.
void PATH_Service::Destroy() {
  delete g_interface;
  g_interface = nullptr;
  delete g_facade;
  g_facade = nullptr;
}

// ---- Messages ----

void PATH_RouteStoreMsg::Execute(void*) {}

// Takes ownership of the message in every case: the queue owns it after a successful insert, and
// it is deleted here when the insert fails. A null message stands for a failed allocation, which
// is why the Post functions below pass the result of new on without testing it.
int PATH_RouteStoreMsgHost::Post(PATH_RouteStoreMsg* message) {
  if (message == nullptr) return 0;
  if (!List_Insert(&messages_, message, nullptr)) {
    delete message;
    return 0;
  }
  return 1;
}

int PATH_RouteStoreMsgHost::PostA() { return Post(new (std::nothrow) PATH_RouteStoreMsgA()); }
int PATH_RouteStoreMsgHost::PostB() { return Post(new (std::nothrow) PATH_RouteStoreMsgB()); }
int PATH_RouteStoreMsgHost::PostC() { return Post(new (std::nothrow) PATH_RouteStoreMsgC()); }
int PATH_RouteStoreMsgHost::PostD() { return Post(new (std::nothrow) PATH_RouteStoreMsgD()); }
int PATH_RouteStoreMsgHost::PostValue(uint16_t value) {
  return Post(new (std::nothrow) PATH_RouteStoreValueMsg(value));
}

// ---- Facade ----

PATH_Facade::~PATH_Facade() {
  // The facade owns all four members. The message host keeps plain pointers to the store and the
  // storage but does not own them, so each object is deleted once. Members that Init never made
  // are null, and deleting null does nothing.
  delete store_;
  delete msgHost_;
  delete storage_;
  delete aux_;
}

// The store operations from here on share one pattern: those with a status answer kNoMember
// without a store, and the others use the neutral answer of their return type.
AL_Status PATH_Facade::CopyRoute(uint16_t routeNumber, void* destination, uint32_t size) {
  return store_ ? store_->CopyRoute(routeNumber, destination, size) : kNoMember;
}
AL_Status PATH_Facade::GetRouteSlot(uint16_t routeNumber, uint8_t** record) {
  return store_ ? store_->GetRouteSlot(routeNumber, record) : kNoMember;
}
void PATH_Facade::LockRouteStore() {
  // Without a store there is nothing to lock, and the caller is not told; the matching unlock does
  // nothing either.
  if (store_) store_->LockRouteStore();
}
void PATH_Facade::UnlockRouteStore() {
  if (store_) store_->UnlockRouteStore();
}
void PATH_Facade::GetCurrentRouteRef(uint8_t out[8]) {
  // Without a store, out keeps whatever the caller had put there.
  if (store_) store_->GetCurrentRouteRef(out);
}
void PATH_Facade::SetCurrentRouteRef(const uint8_t in[8], PATH_RouteStoreArea* searchStore) {
  if (store_) store_->SetCurrentRouteRef(in, searchStore);
}
void PATH_Facade::GetCurrentRouteWord(uint32_t* counter) {
  if (store_) {
    store_->GetCurrentRouteWord(counter);
  } else {
    *counter = 0;
  }
}
int PATH_Facade::IsCurrentRouteMarked() { return store_ ? store_->IsCurrentRouteMarked() : 0; }
bool PATH_Facade::GetCurrentRouteItemId(uint32_t* id, uint16_t* value) {
  // The store fills both outputs itself; the lines below set them to the "none" values only when
  // there is no store, so a false from here still leaves defined values.
  if (store_) return store_->GetCurrentRouteItemId(id, value);
  *id = PDM_SH_ID_NONE;
  *value = PDM_SH_VALUE_NONE;
  return false;
}
AL_Status PATH_Facade::ResetCurrentArea() { return store_ ? store_->ResetCurrentArea() : kNoMember; }
AL_Status PATH_Facade::SR_SaveTempRoute(uint16_t routeNumber) {
  return store_ ? store_->SR_SaveTempRoute(routeNumber) : kNoMember;
}
int PATH_Facade::AuxOperation(void*) {
  // The store names no auxiliary object in this system, so there is nothing to hand the call to.
  return store_ == nullptr || store_->GetAuxObject() == nullptr ? 0 : 1;
}

void PATH_Facade::SetRouteStatus(uint32_t value) {
  // The setter returns nothing, so a value set before Init is dropped silently, while the matching
  // getter reports kNoMember.
  if (storage_) storage_->SetRouteStatus(value);
}
AL_Status PATH_Facade::GetRouteStatus(uint32_t* value) {
  return storage_ ? storage_->GetRouteStatus(value) : kNoMember;
}
void PATH_Facade::SetCurrentGuide(uint32_t value) {
  if (storage_) storage_->SetCurrentGuide(value);
}
AL_Status PATH_Facade::GetCurrentGuide(uint32_t* value) {
  return storage_ ? storage_->GetCurrentGuide(value) : kNoMember;
}

// Expands one list entry into a setter and a getter that forward to the storage methods of the
// same name; an entry called Word8 gives SetWord8 and GetWord8. The offset is not used in the
// expansion, but the parameter must stay because the list passes three arguments.
#define PATH_FACADE_DEFINE_VALUE(name, offset, type)                                                   \
  AL_Status PATH_Facade::Set##name(type value) { return storage_ ? storage_->Set##name(value) : kNoMember; } \
  AL_Status PATH_Facade::Get##name(type* value) { return storage_ ? storage_->Get##name(value) : kNoMember; }
// As above for byte blocks, which travel as bare pointers. The length in bytes is not used or
// checked at this level, so the caller's buffer has to match the block size of the entry.
#define PATH_FACADE_DEFINE_BLOCK(name, offset, bytes)                                                      \
  AL_Status PATH_Facade::Set##name(const uint8_t* in) { return storage_ ? storage_->Set##name(in) : kNoMember; } \
  AL_Status PATH_Facade::Get##name(uint8_t* out) { return storage_ ? storage_->Get##name(out) : kNoMember; }
// Makes four functions per entry, a setter and a getter that each come in an index and a key form.
// Word0 gives SetPointWord0, SetPointWord0ByKey, GetPointWord0 and GetPointWord0ByKey. Input and
// output types are separate parameters because a value goes in by copy and comes out through a
// pointer, while a block uses pointers both ways.
#define PATH_FACADE_DEFINE_POINT(name, in_type, out_type)                                 \
  AL_Status PATH_Facade::SetPoint##name(uint16_t index, in_type value) {                  \
    return storage_ ? storage_->SetPoint##name(index, value) : kNoMember;                 \
  }                                                                                       \
  AL_Status PATH_Facade::SetPoint##name##ByKey(uint16_t key, in_type value) {             \
    return storage_ ? storage_->SetPoint##name##ByKey(key, value) : kNoMember;            \
  }                                                                                       \
  AL_Status PATH_Facade::GetPoint##name(uint16_t index, out_type value) {                 \
    return storage_ ? storage_->GetPoint##name(index, value) : kNoMember;                 \
  }                                                                                       \
  AL_Status PATH_Facade::GetPoint##name##ByKey(uint16_t key, out_type value) {            \
    return storage_ ? storage_->GetPoint##name##ByKey(key, value) : kNoMember;            \
  }
// These two adapt the three-argument list entries to the macro above: a uint32_t entry takes
// uint32_t in and uint32_t* out, and a block takes const uint8_t* in and uint8_t* out.
#define PATH_FACADE_DEFINE_POINT_VALUE(name, offset, type) PATH_FACADE_DEFINE_POINT(name, type, type*)
#define PATH_FACADE_DEFINE_POINT_BLOCK(name, offset, bytes) PATH_FACADE_DEFINE_POINT(name, const uint8_t*, uint8_t*)
// The header declares the facade's accessors from these same four lists, so a new entry adds both
// declaration and definition. It compiles only if the storage has methods of the matching names.
PDM_STG_BODY_VALUES(PATH_FACADE_DEFINE_VALUE)
PDM_STG_FORWARDED_BODY_BLOCKS(PATH_FACADE_DEFINE_BLOCK)
PDM_STG_POINT_VALUES(PATH_FACADE_DEFINE_POINT_VALUE)
PDM_STG_POINT_BLOCKS(PATH_FACADE_DEFINE_POINT_BLOCK)

AL_Status PATH_Facade::SetHalf70(uint16_t value) { return storage_ ? storage_->SetHalf70(value) : kNoMember; }
AL_Status PATH_Facade::GetHalf70(uint16_t* value) { return storage_ ? storage_->GetHalf70(value) : kNoMember; }
AL_Status PATH_Facade::SetRouteHalf76(uint16_t index, uint16_t value) {
  return storage_ ? storage_->SetRouteHalf76(index, value) : kNoMember;
}
AL_Status PATH_Facade::GetRouteHalf76(uint16_t index, uint16_t* value) {
  return storage_ ? storage_->GetRouteHalf76(index, value) : kNoMember;
}
// Zero can also mean that the storage has not been made yet.
uint32_t PATH_Facade::CountPointsInState3() { return storage_ ? storage_->CountPointsInState3() : 0; }
void PATH_Facade::Load() {
  if (storage_) storage_->Load();
}
AL_Status PATH_Facade::Save() { return storage_ ? storage_->Save() : kNoMember; }

// The posting calls answer 0 both without a message host and when the host could not queue the
// message.
int PATH_Facade::PostA() { return msgHost_ ? msgHost_->PostA() : 0; }
int PATH_Facade::PostB() { return msgHost_ ? msgHost_->PostB() : 0; }
int PATH_Facade::PostC() { return msgHost_ ? msgHost_->PostC() : 0; }
int PATH_Facade::PostD() { return msgHost_ ? msgHost_->PostD() : 0; }
int PATH_Facade::PostValue(uint16_t value) { return msgHost_ ? msgHost_->PostValue(value) : 0; }

PATH_RouteStoreArea* PATH_Facade::CreateStoreArea() { return store_ ? store_->CreateStoreArea() : nullptr; }
PATH_RouteStoreArea* PATH_Facade::FindStoreArea(int32_t id) { return store_ ? store_->FindStoreArea(id) : nullptr; }
void PATH_Facade::RemoveStoreArea(PATH_RouteStoreArea* area) {
  if (store_) store_->RemoveStoreArea(area);
}
AL_Status PATH_Facade::LoadRouteFromArea(uint16_t routeNumber, PATH_RouteStoreArea* area) {
  return store_ ? store_->LoadRouteFromArea(routeNumber, area) : kNoMember;
}
int PATH_Facade::ContainsStoreArea(const PATH_RouteStoreArea* area) {
  return store_ ? store_->ContainsStoreArea(area) : 0;
}

// Makes only the members that are still null, so a call after a failed one keeps what was already
// allocated and tries the rest again. The four are checked together before any is started; after
// AL_ERR_GENERAL_NO_MEMORY the members that were made stay in place unstarted, and the forwarding
// functions already reach them.
AL_Status PATH_RouteStoreFacade::Init() {
  if (store_ == nullptr) store_ = new (std::nothrow) PATH_RouteStoreImpl();
  if (storage_ == nullptr) storage_ = new (std::nothrow) PDM_STG_RouteStorage();
  if (msgHost_ == nullptr) msgHost_ = new (std::nothrow) PATH_RouteStoreMsgHost();
  if (aux_ == nullptr) aux_ = new (std::nothrow) PATH_RouteStoreAux();
  if (store_ == nullptr || storage_ == nullptr || msgHost_ == nullptr || aux_ == nullptr) {
    return AL_ERR_GENERAL_NO_MEMORY;
  }
  store_->Start();
  storage_->Init();
  aux_->Start();
  // The host gets the pointers after the store and the storage have been started. Both live as
  // long as the facade, so the host's copies stay valid as long as the host itself does.
  msgHost_->TakeStore(store_);
  msgHost_->TakeStorage(storage_);
  return 0;
}

// Ends only the storage and deletes nothing: all members stay in place, and calls still reach them
// until the facade is destroyed.
void PATH_RouteStoreFacade::Stop() {
  if (storage_) storage_->End();
}

int PATH_RouteStoreFacade::CheckStorage() { return storage_ ? storage_->CheckStorage() : 0; }

// ---- Interface ----

AL_Status PDM_IfBase::Init() {
  // GetFacade is virtual, so the derived class decides which facade these base functions act on.
  PATH_Facade* f = GetFacade();
  return f ? f->Init() : kNoMember;
}
void PDM_IfBase::Start() {
  // PATH_RouteStoreFacade does not override Start and the base version is empty, so with that
  // facade this call has no effect; its members are started by Init.
  if (PATH_Facade* f = GetFacade()) f->Start();
}
void PDM_IfBase::Stop() {
  if (PATH_Facade* f = GetFacade()) f->Stop();
}
int PDM_IfBase::CheckStorage() {
  PATH_Facade* f = GetFacade();
  return f ? f->CheckStorage() : 0;
}

// Looks the facade up anew on each call, so the interface keeps no pointer of its own that could
// outlive the facade.
PATH_Facade* PDM_If::GetFacade() { return PATH_Service::GetFacade(); }

AL_Status PDM_If::GetRouteSlot(uint16_t routeNumber, uint8_t** record) {
  PATH_Facade* f = GetFacade();
  return f ? f->GetRouteSlot(routeNumber, record) : kNoMember;
}
void PDM_If::LockRouteStore() {
  if (PATH_Facade* f = GetFacade()) f->LockRouteStore();
}
void PDM_If::UnlockRouteStore() {
  if (PATH_Facade* f = GetFacade()) f->UnlockRouteStore();
}
void PDM_If::GetCurrentRouteRef(uint8_t out[8]) {
  if (PATH_Facade* f = GetFacade()) f->GetCurrentRouteRef(out);
}
void PDM_If::SetCurrentRouteRef(const uint8_t in[8], PATH_RouteStoreArea* searchStore) {
  if (PATH_Facade* f = GetFacade()) f->SetCurrentRouteRef(in, searchStore);
}
void PDM_If::GetCurrentRouteWord(uint32_t* counter) {
  *counter = 0;
  // The counter was cleared first, so the caller reads 0 without a facade, just as the facade
  // gives 0 without a store.
  if (PATH_Facade* f = GetFacade()) f->GetCurrentRouteWord(counter);
}
int PDM_If::IsCurrentRouteMarked() {
  PATH_Facade* f = GetFacade();
  return f ? f->IsCurrentRouteMarked() : 0;
}
bool PDM_If::GetCurrentRouteItemId(uint32_t* id, uint16_t* value) {
  *id = PDM_SH_ID_NONE;
  *value = PDM_SH_VALUE_NONE;
  // Both outputs already hold the "none" values here, which covers the missing facade; the facade
  // does the same for a missing store.
  PATH_Facade* f = GetFacade();
  return f ? f->GetCurrentRouteItemId(id, value) : false;
}
AL_Status PDM_If::SR_SaveTempRoute(uint16_t routeNumber) {
  // Logged before the facade is looked up, so a request that then fails with kNoMember is traced
  // as well.
  PDM_LogSaveTempRoute(routeNumber);
  PATH_Facade* f = GetFacade();
  return f ? f->SR_SaveTempRoute(routeNumber) : kNoMember;
}
// Null when the facade or its store is missing, so the result has to be tested before a search
// uses it.
PATH_RouteStoreArea* PDM_If::PrepareWorkArea() {
  PATH_Facade* f = GetFacade();
  return f ? f->CreateStoreArea() : nullptr;
}
// The error depends on which link is missing: without a facade it is PATH_ERR_WORK_STORE_UNKNOWN,
// but with a facade that has no store it is kNoMember.
AL_Status PDM_If::StoreRoute(uint16_t routeNumber, PATH_RouteStoreArea* area) {
  PATH_Facade* f = GetFacade();
  return f ? f->LoadRouteFromArea(routeNumber, area) : PATH_ERR_WORK_STORE_UNKNOWN;
}
// The question put to the store concerns the area itself; no route number is passed on.
int PDM_If::HasRouteEntry(const PATH_RouteStoreArea* area) {
  PATH_Facade* f = GetFacade();
  return f ? f->ContainsStoreArea(area) : 0;
}

// Here the interface name and the facade name differ: the entry (StgWord8, Word8, uint32_t) makes
// SetStgWord8 call the facade's SetWord8.
#define PDM_IF_DEFINE_VALUE(name, target, type)                 \
  AL_Status PDM_If::Set##name(type value) {                     \
    PATH_Facade* f = GetFacade();                               \
    return f ? f->Set##target(value) : kNoMember;               \
  }                                                             \
  AL_Status PDM_If::Get##name(type* value) {                    \
    PATH_Facade* f = GetFacade();                               \
    return f ? f->Get##target(value) : kNoMember;               \
  }
// The macro adds "Point" to the target, so the list names it without that prefix: (StgPointWord0,
// Word0, uint32_t) makes SetStgPointWord0ByKey call SetPointWord0ByKey.
#define PDM_IF_DEFINE_POINT(name, target, in_type, out_type)        \
  AL_Status PDM_If::Set##name(uint16_t index, in_type value) {      \
    PATH_Facade* f = GetFacade();                                   \
    return f ? f->SetPoint##target(index, value) : kNoMember;       \
  }                                                                 \
  AL_Status PDM_If::Set##name##ByKey(uint16_t key, in_type value) { \
    PATH_Facade* f = GetFacade();                                   \
    return f ? f->SetPoint##target##ByKey(key, value) : kNoMember;  \
  }                                                                 \
  AL_Status PDM_If::Get##name(uint16_t index, out_type value) {     \
    PATH_Facade* f = GetFacade();                                   \
    return f ? f->GetPoint##target(index, value) : kNoMember;       \
  }                                                                 \
  AL_Status PDM_If::Get##name##ByKey(uint16_t key, out_type value) { \
    PATH_Facade* f = GetFacade();                                   \
    return f ? f->GetPoint##target##ByKey(key, value) : kNoMember;  \
  }
#define PDM_IF_DEFINE_POINT_VALUE(name, target, type) PDM_IF_DEFINE_POINT(name, target, type, type*)
#define PDM_IF_DEFINE_POINT_BLOCK(name, target) PDM_IF_DEFINE_POINT(name, target, const uint8_t*, uint8_t*)
// The lists come from the header, where they also generate the declarations, so a new entry there
// needs no further code here. Its target must already exist in the facade.
PDM_IF_VALUES(PDM_IF_DEFINE_VALUE)
PDM_IF_POINT_VALUES(PDM_IF_DEFINE_POINT_VALUE)
PDM_IF_POINT_BLOCKS(PDM_IF_DEFINE_POINT_BLOCK)

void PDM_If::SetStgWord0(uint32_t value) {
  // Word 0 of the interface is the facade's route status, and word 4 below is its current guide.
  // Both setters drop the value silently when the facade or its storage is missing.
  if (PATH_Facade* f = GetFacade()) f->SetRouteStatus(value);
}
AL_Status PDM_If::GetStgWord0(uint32_t* value) {
  PATH_Facade* f = GetFacade();
  return f ? f->GetRouteStatus(value) : kNoMember;
}
void PDM_If::SetStgWord4(uint32_t value) {
  if (PATH_Facade* f = GetFacade()) f->SetCurrentGuide(value);
}
AL_Status PDM_If::GetStgWord4(uint32_t* value) {
  PATH_Facade* f = GetFacade();
  return f ? f->GetCurrentGuide(value) : kNoMember;
}
uint32_t PDM_If::CountStgPointsInState3() {
  PATH_Facade* f = GetFacade();
  return f ? f->CountPointsInState3() : 0;
}
AL_Status PDM_If::SetStgRouteHalf76(uint16_t index, uint16_t value) {
  PATH_Facade* f = GetFacade();
  return f ? f->SetRouteHalf76(index, value) : kNoMember;
}
AL_Status PDM_If::GetStgRouteHalf76(uint16_t index, uint16_t* value) {
  PATH_Facade* f = GetFacade();
  return f ? f->GetRouteHalf76(index, value) : kNoMember;
}
// Word 8 is written out by hand because the point macro would also define GetStgPointWord8ByKey,
// which the class does not declare; moving it into the list would add that fourth function to the
// interface.
AL_Status PDM_If::SetStgPointWord8(uint16_t index, uint32_t value) {
  PATH_Facade* f = GetFacade();
  return f ? f->SetPointWord8(index, value) : kNoMember;
}
AL_Status PDM_If::SetStgPointWord8ByKey(uint16_t key, uint32_t value) {
  PATH_Facade* f = GetFacade();
  return f ? f->SetPointWord8ByKey(key, value) : kNoMember;
}
AL_Status PDM_If::GetStgPointWord8(uint16_t index, uint32_t* value) {
  PATH_Facade* f = GetFacade();
  return f ? f->GetPointWord8(index, value) : kNoMember;
}
