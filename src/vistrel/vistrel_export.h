// The map drawing library is built with hidden visibility: only what this macro marks is exported, and
// src/vistrel/vistrel.exports lists it. Everything else, whatever its name, stays inside the library.
#pragma once

#define VISTREL_API __attribute__((visibility("default")))
