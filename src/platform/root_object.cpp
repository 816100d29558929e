#include "platform/root_object.h"

// The destroyed state lets a debugger (or a stale pointer check) see that the object's life ended.
RootObject::~RootObject() { state_ = ROOT_STATE_DESTROYED; }
