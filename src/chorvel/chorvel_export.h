// The voice playback library is built with hidden visibility: only what this macro marks is exported, and
// src/chorvel/chorvel.exports lists it. Everything else, whatever its name, stays inside the library.
#pragma once

#define CHORVEL_API __attribute__((visibility("default")))
