// Continuous guide points: two guide points so close together that guidance announces them as one
// sequence. The check marks both guide kind words with the kind of continuity; the distance test
// alone also tells the guide-point search how long a held guide point stays held.
#pragma once

#include <cstdint>

// A negative distance between two guide points (option: the distance).
constexpr uint32_t GUD_ERR_CONT_DISTANCE = 0xF00B0206u;

// Continuity bits of the first and of the second guide point.
constexpr uint16_t GUD_CONT_FIRST_HIGHWAY_NEAR = 0x6000;
constexpr uint16_t GUD_CONT_SECOND_HIGHWAY_NEAR = 0x0C00;
constexpr uint16_t GUD_CONT_FIRST_AFTER_MARKED = 0x8000;
constexpr uint16_t GUD_CONT_SECOND_AFTER_MARKED = 0x1000;
constexpr uint16_t GUD_CONT_FIRST_TURNS = 0x4000;
constexpr uint16_t GUD_CONT_SECOND_TURNS = 0x0800;
constexpr uint16_t GUD_CONT_FIRST = 0x2000;
constexpr uint16_t GUD_CONT_SECOND = 0x0400;

// Marks both kind words (low byte the guide kind, bit 8 highway) by the first case that holds;
// distance in metres from the first to the second, modes per guide point as the caller keeps them.
void GUD_GP_CheckContPoint(uint16_t* firstKindWord, uint16_t* secondKindWord, int32_t distance, uint32_t firstMode,
                           uint32_t secondMode);
// 1 when distance is at most 1,000 m on a highway point (or mode 1), or at most 350 m; else 0.
uint32_t GUD_GP_IsContDistance(uint16_t kindWord, uint32_t distance, uint32_t mode);
