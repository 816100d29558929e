// The overlay library is built with hidden visibility: only what this macro marks is exported, and
// overlan.exports lists it.
#pragma once

#define OVERLAN_API __attribute__((visibility("default")))
