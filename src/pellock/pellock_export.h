// The compressed-file library is built with hidden visibility: only what this macro marks is exported, and
// src/pellock/pellock.exports lists it. Everything else, whatever its name, stays inside the library.
#pragma once

#define PELLOCK_API __attribute__((visibility("default")))
