#include "platform/root_object.h"

// The destroyed state lets a debugger or a stale-pointer check see that the object's life ended; the
// store goes through volatile so that the compiler keeps it although nothing in the object reads it.
RootObject::~RootObject() { *const_cast<volatile uint32_t*>(&state_) = ROOT_STATE_DESTROYED; }
