// The map matching library is built with hidden visibility: only what this macro marks is exported, and
// src/snaptor/snaptor.exports lists it. Everything else, whatever its name, stays inside the library.
#pragma once

#define SNAPTOR_API __attribute__((visibility("default")))
