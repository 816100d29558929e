// The positioning library is built with hidden visibility: only what this macro marks is exported,
// and fixtar.exports lists it.
#pragma once

#define FIXTAR_API __attribute__((visibility("default")))
