// The one list of the guidance data manager's operations. The interface's forwarders, the proxy's
// forwarders and the implementation base's defaults are all made from it, so the two ways of
// reaching the implementation cannot drift apart.
//
// Each entry: result type, name, parameters, arguments. X marks an operation whose default in the
// implementation base answers zero (or does nothing); S one whose default is written out in
// gdm_impl_base.cpp.
#pragma once

#include <cstdint>
#include <type_traits>

#include "guidedata/gdm_records.h"

// A declaration is enough, since the lists name this class only as the pointer GetAverageSpeed
// returns; gdm_impl.h includes the full class because GDM_Impl holds one by value. GetAverageSpeed
// is in the implementation list, which reaches GDM_Impl and the proxy but not GDM_Interface or
// GDM_ImplBase, so an entry there has no default and needs a body in GDM_Impl. An X entry of the
// interface list is declared in all four classes, and GDM_Impl has to define its override.
// Parameters and arguments each stand in parentheses so that their commas do not split the macro's
// arguments.
class GDM_AverageSpeed;
// Passed by pointer throughout: read-only in the two SearchRouteRing operations, writable in
// DemoNextPosition. The default body of SearchRouteRing gives the pointers themselves to
// GDM_Ignore, which never follows them, so the incomplete type compiles there, and after that 0
// the caller's distance, length, start and end are unchanged. DemoNextPosition without a generator
// behaves alike: it answers 0 and the record keeps its earlier contents. With a generator, the
// fifth column of the demo list names the method to call, so DemoNextPosition(record) becomes
// generator->NextPosition(record).
class LOC_PositionRecord;
// GetLinkShapeForSrch receives this as a pointer and dereferences it, so gdm_impl_base.cpp needs
// the full type, while the forwarders only hand the pointer on. The entry is marked S because an X
// entry would answer 0 without asking route planning. S also keeps the list from declaring an
// override in GDM_Impl: the call goes from the proxy through GetImplementationProxy to the body
// GDM_Impl inherits from its base. An S operation that GDM_Impl must answer itself needs a
// declaration written by hand there, as GetViaTimePairs has.
struct rtShapeRequest;
// Shared by both link shape queries, and handed down through each layer as the same pointer,
// without a copy. When the request is null the base returns GDM_ERR_BAD_ARGUMENT before route
// planning is reached, so the result keeps whatever the caller had in it. Otherwise the returned
// code is the one route planning gave, not translated into the manager's own status codes, and a
// caller has to interpret it by route planning's rules.
struct rtShapeResult;
// Used by GetLinkShapeForSrch2 alone, which has its own S entry and base body because it calls a
// different route planning function. Another query of this kind takes three steps: declare its
// request type here, add an S entry to the interface list, and write the body in
// gdm_impl_base.cpp. The declarations in the interface, the proxy and the implementation base, and
// both forwarders, then follow from the list; a forgotten base body shows up as a link error
// rather than as a silent 0.
struct rtNextShapeRequest;

// The operations of the interface, in its order (Init to SearchRouteRing).
#define GDM_INTERFACE_OPERATIONS(X, S)                                                               \
  X(void, Init, (), ())                                                                              \
  X(void, Start, (), ())                                                                             \
  X(void, Stop, (), ())                                                                              \
  X(void, ReservedA, (), ())                                                                         \
  X(int16_t, GetEnlargedViewKind, (), ())                                                            \
  X(uint32_t, GetTargetInfo, (uint16_t which, uint32_t* distance, uint16_t* heading, uint32_t* minutes), \
    (which, distance, heading, minutes))                                                             \
  X(uint32_t, GetNamedPoints, (GDM_NamedPoints * out), (out))                                        \
  X(int32_t, GetNextPointDistance, (), ())                                                           \
  X(uint8_t, GetDispInfoFlag, (), ())                                                                \
  X(uint32_t, GetEnlargedViewGeometry, (uint8_t * out56), (out56))                                   \
  X(uint32_t, GetEnlargedViewMarks, (uint8_t * out164), (out164))                                    \
  X(uint32_t, GetGuidePointDisplay, (uint16_t listId, GDM_GuidePointDisplay* out), (listId, out))    \
  X(uint32_t, GetEnlargedViewData, (uint16_t listId, uint8_t* out164), (listId, out164))             \
  X(uint16_t, GetAllEnlargedViewData, (GDM_ViewDataArray * out), (out))                              \
  X(uint32_t, GetExtraCrossingDisplay, (GDM_CrossingBody * out), (out))                              \
  X(uint32_t, GetNextCrossingDisplay, (GDM_CrossingDisplay * out), (out))                            \
  X(void, GetRoadName, (GDM_RoadName * out), (out))                                                  \
  X(uint32_t, IsOnRoute, (), ())                                                                     \
  X(uint32_t, GetGuidePointSigns, (uint16_t listId, GDM_SignTexts* out), (listId, out))              \
  X(uint32_t, GetGuidePointInfo, (uint16_t listId, GDM_GuidePointInfo* out), (listId, out))          \
  X(void, GetRoutePosition, (uint8_t * out40), (out40))                                              \
  X(uint32_t, GetFirstPointRef, (GDM_Position * out), (out))                                         \
  X(uint32_t, GetFirstPointPosition, (GDM_Position * out), (out))                                    \
  X(uint32_t, GetCurrentPointRef, (uint16_t * auxWord), (auxWord))                                   \
  X(uint32_t, GetSecondPointRef, (GDM_Position * out), (out))                                        \
  X(uint8_t, GetTollFee, (uint32_t * fee, uint8_t* flag), (fee, flag))                               \
  X(void, GetTollFeeText, (char* text, uint32_t capacity, uint16_t* aux), (text, capacity, aux))     \
  X(uint32_t, GetSpareFlag, (uint8_t * out), (out))                                                  \
  X(uint32_t, GetHighwayBoards, (uint8_t * board1, uint8_t* board2), (board1, board2))               \
  X(void, GetAdviserMessage, (uint8_t * out20), (out20))                                             \
  X(void, GetFirstPointTag, (uint8_t * out4), (out4))                                                \
  X(uint16_t, GetLinkWords, (uint16_t * wordA, uint16_t* wordB), (wordA, wordB))                     \
  X(void, GetRouteLinkPosition, (uint8_t * out104), (out104))                                        \
  X(uint16_t, GetDispLevel, (), ())                                                                  \
  X(uint32_t, IsStateWordSet, (), ())                                                                \
  X(uint32_t, GetCurrentPointDisplayCode, (uint16_t * code), (code))                                 \
  X(uint32_t, HasTollChange, (), ())                                                                 \
  X(int16_t, GetTourWord, (), ())                                                                    \
  X(void, GetAdviserTag, (uint8_t * out8), (out8))                                                   \
  X(void, GetArrivalTag, (uint8_t * out8), (out8))                                                   \
  X(uint32_t, GetLinkIndex, (uint32_t * index, uint16_t* wordB), (index, wordB))                     \
  X(int16_t, GetLinkWordA, (), ())                                                                   \
  X(int16_t, GetStagedTourWord, (), ())                                                              \
  X(void, AckGuidePointChange, (), ())                                                               \
  X(uint16_t, GetPassedViaCount, (), ())                                                             \
  X(uint32_t, GetFacilityPosition, (GDM_Position * out), (out))                                      \
  X(uint32_t, GetFacilityMark, (GDM_FacilityMark * out), (out))                                      \
  X(void, GetGuidePointList, (GDM_GuidePointList * out), (out))                                      \
  X(uint32_t, GetTargetBlock, (uint16_t listId, GDM_TargetBlock* out), (listId, out))                \
  X(void, ReservedB, (), ())                                                                         \
  X(void, SetRouteState, (uint32_t state), (state))                                                  \
  X(void, SetDispInfoFlag, (uint8_t flag), (flag))                                                   \
  X(void, SetDispSubFlag, (uint8_t flag), (flag))                                                    \
  X(void, SetDispLevel, (int16_t level), (level))                                                    \
  X(void, SetPassedViaCount, (uint16_t count), (count))                                              \
  X(void, SetExtraCrossingDisplay, (const GDM_CrossingBody& record), (record))                       \
  X(void, SetNextCrossingDisplay, (const GDM_CrossingDisplay& record), (record))                     \
  X(void, SetGuidePointCount, (uint16_t count), (count))                                             \
  X(void, SetGuidePointListEntry, (uint32_t index, const GDM_GuidePointEntry& entry, uint16_t listId), \
    (index, entry, listId))                                                                          \
  X(void, SetArrowCount, (uint16_t count), (count))                                                  \
  X(void, SetArrowData, (uint32_t index, const GDM_ArrowEntry& entry), (index, entry))               \
  X(void, SetSpareWord, (uint16_t word), (word))                                                     \
  X(void, SetTargetBlock, (const uint8_t* tag4, const GDM_TargetBlock& block, int16_t tourWord),     \
    (tag4, block, tourWord))                                                                         \
  X(void, SetAdviserTag, (const uint8_t* tag8), (tag8))                                              \
  X(void, SetArrivalTag, (const uint8_t* tag8), (tag8))                                              \
  X(void, SetAdviserMessage, (const uint8_t* block20), (block20))                                    \
  X(void, SetRoadName, (const GDM_RoadName& record), (record))                                       \
  X(void, SetRouteLinkPosition, (const uint8_t* block104), (block104))                               \
  X(void, SetRoutePosition, (const uint8_t* block40), (block40))                                     \
  X(void, SetHighwayBoards, (const uint8_t* block212), (block212))                                   \
  X(void, SetStateWord, (int16_t word), (word))                                                      \
  X(void, SetTollFee, (uint32_t fee, uint16_t aux), (fee, aux))                                      \
  X(void, SetLinkWordB, (int16_t word), (word))                                                      \
  X(void, SetLinkIndex, (uint32_t index), (index))                                                   \
  X(void, SetLinkWordA, (int16_t word), (word))                                                      \
  X(int32_t, GetStagedListId, (), ())                                                                \
  X(uint32_t, GetDispInfoWord, (), ())                                                               \
  X(uint32_t, GetSignalWord, (), ())                                                                 \
  X(void, SetDispInfoWord, (uint32_t word), (word))                                                  \
  X(void, SetSignalWord, (uint32_t word), (word))                                                    \
  X(void, SetFirstPointPassed, (uint16_t value), (value))                                            \
  X(void, SampleAverageSpeed, (), ())                                                                \
  X(void, GetAverageSpeeds, (uint16_t * out3), (out3))                                               \
  X(void, GetDefaultSpeeds, (uint16_t * out3), (out3))                                               \
  X(void, ResetAverageSpeed, (), ())                                                                 \
  X(void, GetSpeedSamples,                                                                           \
    (GDM_SpeedSamples * ring0, uint32_t* next0, GDM_SpeedSamples* ring1, uint32_t* next1),           \
    (ring0, next0, ring1, next1))                                                                    \
  X(uint8_t, IsSpeedSampled, (), ())                                                                 \
  X(void, SetSpeedRef, (uint32_t value), (value))                                                    \
  X(void, SetGuideFlagA, (uint8_t flag), (flag))                                                     \
  X(uint8_t, GetGuideFlagA, (), ())                                                                  \
  X(uint32_t, RefreshDefaultSpeeds, (), ())                                                          \
  S(uint32_t, GetViaTimePairs, (uint32_t start, uint32_t count, GDM_TimePair* out, uint32_t* n),     \
    (start, count, out, n))                                                                          \
  X(void, SetGuideFlagB, (uint8_t flag), (flag))                                                     \
  X(uint8_t, GetGuideFlagB, (), ())                                                                  \
  X(void, StartAverageSpeed, (), ())                                                                 \
  S(uint32_t, GetLinkShapeForSrch, (const rtShapeRequest* request, rtShapeResult* result),           \
    (request, result))                                                                               \
  S(uint32_t, GetLinkShapeForSrch2, (const rtNextShapeRequest* request, rtShapeResult* result),         \
    (request, result))                                                                               \
  X(uint32_t, GetSignals, (GDM_SignalList * out, uint32_t range), (out, range))                      \
  X(uint32_t, SearchRouteRing,                                                                       \
    (const LOC_PositionRecord* position, const uint8_t* linkId, uint32_t* distance, uint32_t* length, \
     GDM_Position* start, GDM_Position* end),                                                        \
    (position, linkId, distance, length, start, end))

// The implementation's own operations that only the proxy forwards (GetAverageSpeed to
// SearchRouteRing2), then the two values the engine hands over that have no field a screen reads.
#define GDM_IMPLEMENTATION_OPERATIONS(X)                                                             \
  X(GDM_AverageSpeed*, GetAverageSpeed, (), ())                                                      \
  X(void, SetPointListEnabled, (int16_t value), (value))                                             \
  X(void, ResetViaTimes, (), ())                                                                     \
  X(void, SetViaCount, (int32_t count), (count))                                                     \
  X(void, SetViaTimesBlocked, (uint32_t blocked), (blocked))                                         \
  X(uint32_t, SetViaTimes, (int32_t start, const GDM_TimePair* pairs, uint32_t count),               \
    (start, pairs, count))                                                                           \
  X(uint32_t, SetDestinationTime, (const GDM_TimePair* pair), (pair))                                \
  X(uint32_t, SetArrivalTimeList,                                                                    \
    (uint32_t n, const GDM_TimeItem* items, const GDM_TimePair* pairs, uint32_t* count),             \
    (n, items, pairs, count))                                                                        \
  X(uint32_t, GetArrivalTimes, (uint32_t start, uint32_t count, int32_t* times, uint32_t* n),        \
    (start, count, times, n))                                                                        \
  X(uint32_t, GetDestinationTime, (int32_t * time), (time))                                          \
  X(uint32_t, GetArrivalTimeById, (uint16_t id, int32_t* time), (id, time))                          \
  X(uint32_t, SearchRouteRing2,                                                                      \
    (const LOC_PositionRecord* position, const uint8_t* linkId, uint32_t* distance, uint32_t* length, \
     GDM_Position* start, GDM_Position* end),                                                        \
    (position, linkId, distance, length, start, end))                                                \
  X(void, SetPositionStatus, (int16_t saveRequestFlag), (saveRequestFlag))                           \
  X(void, SetRouteDistance, (uint32_t distance), (distance))

// The demo-drive operations: the proxy calls the generator directly.
#define GDM_DEMO_OPERATIONS(X)                                                                       \
  X(uint32_t, DemoNextPosition, (LOC_PositionRecord * record), (record), NextPosition)               \
  X(void, DemoStart, (), (), Start)                                                                  \
  X(uint32_t, DemoStop, (), (), Stop)                                                                \
  X(void, DemoAdvance, (), (), Advance)                                                              \
  X(uint32_t, DemoIsActive, (), (), IsActive)                                                        \
  X(void, DemoSetFixedStep, (uint32_t step), (step), SetFixedStep)

// Swallows the arguments of a default body.
template <class... A>
inline void GDM_Ignore(const A&...) {}

// The zero a default body answers.
template <class R>
inline R GDM_Zero() {
  // For a void operation the branch is discarded and the function simply ends, which lets the
  // macros write "return GDM_Zero<R>();" for every result type, as C++ allows returning a void
  // expression from a void function. Otherwise R{} value-initialises the result: the default
  // GetDispLevel answers uint16_t 0, and a pointer type would give null. DemoStop without a
  // generator answers 0 through this same path. The zero carries no reason with it, so from the
  // result alone a caller cannot tell a default answer from a real 0.
  if constexpr (!std::is_void_v<R>) return R{};
}
