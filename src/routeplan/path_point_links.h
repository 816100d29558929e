// Route point link collection: which end-point finder runs for a route point and with which inputs
// (its request candidates, or the vehicle record's link key or registered links), the link set each
// point keeps in the route-point work area, and the alternative end links a repeated search takes
// one after another.
#pragma once

#include <cstdint>

#include "platform/al_status.h"
#include "routeplan/path_route_points.h"

class PATH_PointRecord;
struct PATH_NearLinkEntry;

constexpr AL_Status PATH_ERR_NO_POINT_LINK = 0x4101;
constexpr AL_Status PATH_ERR_NO_RECORD_LINK = 0x4102;
constexpr AL_Status PATH_ERR_NO_END_TABLE = 0x1A01;
constexpr AL_Status PATH_ERR_ALTS_USED = 0x1105;

// Request candidate flag bits read here.
constexpr uint16_t PATH_CAND_DIRECTION = 0x0003;
constexpr uint16_t PATH_CAND_FINDER_A = 0x0004;
constexpr uint16_t PATH_CAND_FINDER_B = 0x0008;
constexpr uint16_t PATH_CAND_KEY_NAMES_LINK = 0x0030;
constexpr uint32_t PATH_CAND_SIDE_WORD = 2;  // byte offset of the side word in a request candidate

constexpr uint16_t PATH_SET_FROM_CANDS = 0;
constexpr uint16_t PATH_SET_FROM_RECORD = 1;
constexpr uint16_t PATH_SET_TWO_LINKS = 2;

// Whether a route point's link must leave a node open when the point lies exactly at one: a start
// drives off through the node, a destination is reached through it.
constexpr uint16_t PATH_NODE_END_NONE = 0;
constexpr uint16_t PATH_NODE_END_START = 1;
constexpr uint16_t PATH_NODE_END_GOAL = 2;

// The working set of one collection.
struct PATH_LinkWorkSet {
  uint16_t kind = PATH_SET_FROM_CANDS;
  uint16_t count = 0;
  PATH_LinkCandidate links[PATH_POINT_LINKS] = {};
};

// What one finder run keeps: one link, or two for the two-near finders.
struct PATH_FinderResult {
  uint16_t count = 0;
  PATH_LinkCandidate links[2] = {};
};

// A start's link near the point: the side-flag-B link where it lies no more than 5 m farther than the
// nearest road (no farther at all when the point lies on that road, within a metre), else the
// nearest road; the finders' code when there is neither.
AL_Status PATH_FindStartLink(uint16_t level, int32_t lon, int32_t lat, uint16_t pointRole, PATH_LinkCandidate* out);
// The finder code (0-4) and direction flags for a request candidate's flag word.
void PATH_FinderCodeFromFlags(uint16_t flags, uint16_t* finderCode, uint16_t* directionFlags);
// Thinning of the two nearest links (nearest first) into the result.
void PATH_PickTwoNear(uint16_t found, const PATH_NearLinkEntry entries[2], PATH_FinderResult* out);
void PATH_PickTwoNearClass(uint16_t found, const PATH_NearLinkEntry entries[2], PATH_FinderResult* out);
AL_Status PATH_FindByFinderCode(uint16_t finderCode, uint16_t directionFlags, uint16_t level, int32_t lon,
                                int32_t lat, PATH_FinderResult* out);
// Sets the side word: 0x1000 when the request candidate's side bits read 1, else 0x2000.
void PATH_MarkCandSide(const PATH_PointPosition& requestCand, PATH_LinkCandidate* link);

// For a start or a destination exactly at a node (the link's foot at one of its ends, at the point):
// its link must be open between the node and the foot, else the route is held to that one link's
// way. Keeps the link when it already is, or no other link at the point is; else takes the first
// link near the point, with its foot at the point and at one of its ends, that is.
void PATH_OpenAtNode(uint16_t endRole, uint16_t level, int32_t lon, int32_t lat, PATH_LinkCandidate* link);
AL_Status PATH_LinksFromRequestCands(uint16_t candCount, const PATH_PointPosition* cands, PATH_LinkWorkSet* set,
                                     uint16_t endRole = PATH_NODE_END_NONE);
AL_Status PATH_LinksFromPointKey(const PATH_PointRecord& record, PATH_LinkWorkSet* set);
AL_Status PATH_LinksFromPointList(const PATH_PointRecord& record, PATH_LinkWorkSet* set);
// 0 or 0x4101; on failure the point's set is left as it was.
AL_Status PATH_CollectRouteLinks(uint16_t candCount, const PATH_PointPosition* cands, const PATH_PointRecord* record,
                                 PATH_PointLinkSet* out, uint16_t endRole = PATH_NODE_END_NONE);
AL_Status PATH_CollectPointLinks2(const PATH_PointRecord& record, PATH_LinkCandidate* out);
AL_Status PATH_CollectViaLinks(uint16_t level, uint32_t linkKey, int32_t lon, int32_t lat, PATH_LinkCandidate* out);
// Fills the set once with the links near the coordinate that lie outside the current link's range
// (link number to number + span); currentId is {number high, number low, span}.
AL_Status PATH_CollectGoalLinks(int32_t lon, int32_t lat, const uint16_t currentId[3], PATH_GoalAltSet* set);
// Makes the next alternative end link the only search end and link of route point n.
AL_Status PATH_SetupGoalAlt(uint32_t point);
bool PATH_ConvertParcelPos(const uint32_t parcelCode[2], uint16_t x, uint16_t y, int32_t level, int32_t targetLevel,
                           uint32_t outCode[2], uint16_t* outX, uint16_t* outY);
