// A node's branch table written as one readable line, for the judgement's tests: links separated
// by commas, each an angle (1/65536 of a circle; "in" is the arriving link, angle 32767) and its
// attributes: k<kind> c<class> r<rank> ow<one-way code> d<direction> rc<road code> ly<layer>,
// and the flags hw (highway bit), inner, prefer, mark. "*" before the angle marks the leaving link.
// Unwritten: kind 2, class 4, rank 0xFFFF, one-way 0, direction 0, road code 0xFFFF, layer 0.
//   "in, *16384 c3, -16384"   a T-junction turning right into a class-3 road
#pragma once

#include <string>

#include "guidance/gud_judge.h"

// The table of the line, with the leaving link's length; a line that cannot be read fails the test
// that asked for it.
GUD_GP_CrossLinks NodeTable(const std::string& line, uint32_t metres = 200);
