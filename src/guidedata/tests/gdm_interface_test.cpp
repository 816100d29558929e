// The proxy, the implementation singletons and their life cycle, and the two forwarding paths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>

#include "guidedata/gdm_impl.h"
#include "guidedata/gdm_interface.h"
#include "guidedata/gdm_state.h"
#include "guidedata/tests/support/gdm_test_support.h"
#include "routeplan/rt_link_shape.h"
#include "wincompat/testing/alloc_failure.h"

namespace {

// A value that names the operation, so that an answer shows which operation gave it.
template <class R>
R Distinct(const char* name) {
  // The branches are chosen at compile time, since one body could not return nothing, a pointer
  // and a number alike.
  if constexpr (std::is_void_v<R>) {
    return;
  } else {
    // FNV-1a over the name. Setting the lowest bit keeps the answer nonzero even after narrowing
    // to a small type, so it cannot pass for an empty default answer. Narrowed values of two
    // operations may still coincide, which is why the tests also compare the recorded name.
    uint32_t hash = 2166136261u;
    for (const char* c = name; *c != 0; ++c) hash = (hash ^ static_cast<uint8_t>(*c)) * 16777619u;
    if constexpr (std::is_pointer_v<R>) {
      // Such a pointer is good only for comparing; it addresses no object and must not be
      // followed.
      return reinterpret_cast<R>(static_cast<uintptr_t>(hash | 1));
    } else {
      return static_cast<R>(hash | 1);
    }
  }
}

// Records the operation it was reached by and answers that operation's distinct value.
class RecordingImpl : public GDM_Impl {
 public:
// Args comes with its own parentheses, so it completes the call to GDM_Ignore and marks the
// parameters as used. The override makes a signature that differs from the base's fail to compile.
#define GDM_RECORD(R, Name, Params, Args) \
  R Name Params override {                \
    GDM_Ignore Args;                      \
    reached = #Name;                      \
    return Distinct<R>(#Name);            \
  }
  // The interface list takes two macros, for two sorts of operation; both are recorded alike here.
  GDM_INTERFACE_OPERATIONS(GDM_RECORD, GDM_RECORD)
  GDM_IMPLEMENTATION_OPERATIONS(GDM_RECORD)
#undef GDM_RECORD
  std::string reached;
};

// The interface's own forwarders, which fetch the implementation through GetImplementation.
class PlainInterface : public GDM_Interface {
 public:
  // Reads the pointer from the state on every call, so it finds whatever implementation the test
  // has put there.
  GDM_Impl* GetImplementation() override { return GDM_State().implementation; }
};

// One value-initialized object per type: pointers are null and numbers zero. It is returned as an
// lvalue so that it can also bind to reference parameters, and parameters of the same type share
// it.
template <class A>
std::remove_cvref_t<A>& DefaultArgument() {
  static std::remove_cvref_t<A> value{};
  return value;
}

// Both the result and the parameter types are deduced from the member pointer, so one helper can
// call operations of any signature. The call through the pointer is still virtual.
template <class Object, class R, class... A>
R Call(Object* object, R (Object::*operation)(A...)) {
  return (object->*operation)(DefaultArgument<A>()...);
}

class GdmInterface : public ::testing::Test {
 protected:
  GdmHarness harness;
};

TEST_F(GdmInterface, EveryOperationGivesTheSameThroughTheProxyAndThroughTheInterface) {
  GDM_Proxy* proxy = GDM_GetInstance();
  ASSERT_NE(proxy, nullptr);
  // The state's pointer is about to be overwritten, so the old implementation has to be deleted
  // first or it would leak. The recorder then takes its place and must stay there while impl is in
  // use.
  delete GDM_State().implementation;
  auto* impl = new RecordingImpl();
  GDM_State().implementation = impl;
  PlainInterface plain;
  int operations = 0;

  auto both = [&](const char* name, auto operation) {
    using R = decltype(Call<GDM_Interface>(proxy, operation));
    ++operations;
    // Cleared before each call; otherwise a forwarder that reached nothing would pass on the name
    // left by the call before.
    impl->reached.clear();
    // A void operation has no answer to compare, so the recorded name alone shows that it arrived.
    if constexpr (std::is_void_v<R>) {
      Call<GDM_Interface>(proxy, operation);
      EXPECT_EQ(impl->reached, name) << "through the proxy";
      impl->reached.clear();
      Call<GDM_Interface>(&plain, operation);
      EXPECT_EQ(impl->reached, name) << "through the interface";
    } else {
      const R viaProxy = Call<GDM_Interface>(proxy, operation);
      EXPECT_EQ(impl->reached, name) << "through the proxy";
      impl->reached.clear();
      const R viaInterface = Call<GDM_Interface>(&plain, operation);
      EXPECT_EQ(impl->reached, name) << "through the interface";
      EXPECT_EQ(viaProxy, viaInterface) << name;
      EXPECT_EQ(viaProxy, Distinct<R>(name)) << name;
    }
  };
// Taking the address for an auto parameter works only while the name has a single overload; a
// second one would stop this from compiling.
#define GDM_BOTH(R, Name, Params, Args) both(#Name, &GDM_Interface::Name);
  GDM_INTERFACE_OPERATIONS(GDM_BOTH, GDM_BOTH)
#undef GDM_BOTH
  EXPECT_EQ(operations, 99);

  // The implementation's own operations exist on the proxy only.
  auto proxied = [&](const char* name, auto operation) {
    // These calls use GDM_Proxy's own member pointers, as the interface has no such operations to
    // go through.
    impl->reached.clear();
    using R = decltype(Call<GDM_Proxy>(proxy, operation));
    if constexpr (std::is_void_v<R>) {
      Call<GDM_Proxy>(proxy, operation);
    } else {
      EXPECT_EQ(Call<GDM_Proxy>(proxy, operation), Distinct<R>(name)) << name;
    }
    EXPECT_EQ(impl->reached, name);
  };
#define GDM_PROXIED(R, Name, Params, Args) proxied(#Name, &GDM_Proxy::Name);
  GDM_IMPLEMENTATION_OPERATIONS(GDM_PROXIED)
#undef GDM_PROXIED
  EXPECT_EQ(proxy->GetImplementation(), proxy->GetImplementationProxy());
}

TEST_F(GdmInterface, TheSingletonsLiveUntilReleasedAndComeBackEmpty) {
  // Both access functions must give the same object, and a second call must not make another.
  GDM_Proxy* first = GDM_GetInstance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GDM_GetInstance(), first);
  EXPECT_EQ(GDM_AccessGetInstance(), first);
  // Puts data in, so that the zero records found after the release show a new store and not one
  // that was never filled.
  first->SetRouteState(1);
  first->SetGuidePointCount(2);
  first->AckGuidePointChange();
  EXPECT_EQ(first->IsOnRoute(), 1u);

  GDM_AccessReleaseInstance();
  EXPECT_EQ(GDM_State().proxy, nullptr);
  EXPECT_EQ(GDM_State().implementation, nullptr);
  // The new proxy is not compared with first, since the allocator may hand out the same address
  // again.
  GDM_Proxy* fresh = GDM_GetInstance();
  ASSERT_NE(fresh, nullptr);
  const GDM_DisplayData& store = fresh->GetImplementation()->Display();
  const GDM_DisplayRecord zero = {};
  // Compares whole records byte by byte, so one nonzero byte in either of them fails the test.
  EXPECT_EQ(std::memcmp(&store.Published(), &zero, sizeof zero), 0);
  EXPECT_EQ(std::memcmp(&store.Staged(), &zero, sizeof zero), 0);
}

TEST_F(GdmInterface, AFailedAllocationLeavesNoManagerAndTheNextCallMakesOne) {
  const int failures = TestAlloc_EveryFailure(
      [] {
        // Releasing first makes every run begin without a manager, so both objects have to be
        // allocated again.
        GDM_ReleaseInstance();
        GDM_GetInstance();
      },
      [](bool failed) {
        // Looks at the state directly, because GDM_GetInstance would make the missing part and
        // hide the failure. A manager counts only if both pointers are there; a proxy without its
        // implementation is treated as none.
        GDM_Proxy* gdm = GDM_State().proxy != nullptr && GDM_State().implementation != nullptr ? GDM_State().proxy
                                                                                                : nullptr;
        if (failed) {
          EXPECT_EQ(gdm, nullptr);
          EXPECT_NE(GDM_GetInstance(), nullptr) << "the next call makes what is missing";
        } else {
          EXPECT_NE(gdm, nullptr);
        }
      });
  // One failure for each object that a get makes: the proxy and the implementation.
  EXPECT_EQ(failures, 2);
}

TEST_F(GdmInterface, InitMakesTheViaTableAndTheGeneratorTheEngineGives) {
  // Has to be set before Started, because the manager asks the link for the generator while it
  // starts.
  harness.link.makeGenerator = true;
  GDM_Proxy* gdm = harness.Started();
  ASSERT_NE(gdm, nullptr);
  GDM_Impl* impl = gdm->GetImplementation();
  EXPECT_NE(impl->ViaTable(), nullptr);
  ASSERT_NE(harness.link.generator, nullptr);
  EXPECT_EQ(impl->GetDemoGenerator(), harness.link.generator);
  EXPECT_EQ(harness.link.generatorOwner, impl);

  // The demo operations go to the generator itself.
  gdm->DemoStart();
  EXPECT_EQ(gdm->DemoIsActive(), 1u);
  gdm->DemoSetFixedStep(10);
  gdm->DemoAdvance();
  LOC_PositionRecord record;
  EXPECT_EQ(gdm->DemoNextPosition(&record), 1u);
  gdm->DemoStop();
  EXPECT_EQ(gdm->DemoIsActive(), 0u);
  // Comparing the whole list checks the order and that no call was made twice. The DemoIsActive
  // questions leave no entry in it.
  EXPECT_EQ(harness.link.generator->calls,
            (std::vector<std::string>{"Start", "SetFixedStep(10)", "Advance", "NextPosition", "Stop"}));
}

TEST_F(GdmInterface, WithoutTheEngineSideThereIsNoGeneratorAndTheDemoAnswersZero) {
  // The link is taken away before the start, so the start has nothing to ask for a generator. The
  // demo calls below must cope with the null generator.
  GDM_SetGuidanceLink(nullptr);
  GDM_Proxy* gdm = harness.Started();
  ASSERT_NE(gdm, nullptr);
  EXPECT_EQ(gdm->GetImplementation()->GetDemoGenerator(), nullptr);
  gdm->DemoStart();
  gdm->DemoAdvance();
  gdm->DemoSetFixedStep(3);
  LOC_PositionRecord record;
  EXPECT_EQ(gdm->DemoNextPosition(&record), 0u);
  EXPECT_EQ(gdm->DemoIsActive(), 0u);
  EXPECT_EQ(gdm->DemoStop(), 0u);
  GDM_Position start{}, end{};
  uint32_t distance = 7, length = 7;
  EXPECT_EQ(gdm->SearchRouteRing(&record, nullptr, &distance, &length, &start, &end), 0u);
}

TEST_F(GdmInterface, TheRingSearchPassesItsArgumentsAndAnswerThrough) {
  GDM_Proxy* gdm = harness.Started();
  harness.link.ringAnswer = 1;
  harness.link.ringDistance = 420;
  harness.link.ringLength = 96;
  harness.link.ringStart = {100, 200};
  harness.link.ringEnd = {300, 400};
  LOC_PositionRecord position;
  const uint8_t linkId[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The two searches share one body because both must hand the same arguments to the link and
  // bring the same answer back.
  for (bool second : {false, true}) {
    uint32_t distance = 0, length = 0;
    GDM_Position start{}, end{};
    const uint32_t answer = second ? gdm->SearchRouteRing2(&position, linkId, &distance, &length, &start, &end)
                                   : gdm->SearchRouteRing(&position, linkId, &distance, &length, &start, &end);
    EXPECT_EQ(answer, 1u);
    // Compares addresses, not contents: the caller's own pointers have to reach the link.
    EXPECT_EQ(harness.link.askedPosition, &position);
    EXPECT_EQ(harness.link.askedLinkId, linkId);
    EXPECT_EQ(distance, 420u);
    EXPECT_EQ(length, 96u);
    // Longitude is the first member and latitude the second, so {100, 200} and {300, 400} give 100
    // and 400 here. Four different numbers make swapped points or swapped coordinates show.
    EXPECT_EQ(start.longitude, 100);
    EXPECT_EQ(end.latitude, 400);
  }
}

TEST_F(GdmInterface, StopKeepsTheDataAndTheReservedOperationsChangeNothing) {
  GDM_Proxy* gdm = harness.Started();
  gdm->SetRouteState(1);
  gdm->SetStateWord(1);
  gdm->SetGuidePointListEntry(0, GdmGuidePoint().Id(3).Name(u"A"), 9);
  gdm->SetGuidePointCount(1);
  gdm->AckGuidePointChange();
  const GDM_DisplayData& store = gdm->GetImplementation()->Display();
  // Copies are needed because store refers to the live records; comparing those with themselves
  // would prove nothing.
  GDM_DisplayRecord published, staged;
  std::memcpy(&published, &store.Published(), sizeof published);
  std::memcpy(&staged, &store.Staged(), sizeof staged);

  gdm->ReservedA();
  gdm->ReservedB();
  // Starts nonzero so that the 0 read back shows the call wrote it.
  uint8_t spare = 0xAA;
  EXPECT_EQ(gdm->GetSpareFlag(&spare), 0u);
  EXPECT_EQ(spare, 0);
  gdm->Stop();
  EXPECT_EQ(std::memcmp(&published, &store.Published(), sizeof published), 0);
  EXPECT_EQ(std::memcmp(&staged, &store.Staged(), sizeof staged), 0);
  EXPECT_EQ(gdm->IsStateWordSet(), 1u);
}

TEST_F(GdmInterface, TheStagedTourWordIsMinusOneExactlyWhenThePublishedRouteStateIs) {
  struct Case {
    uint32_t routeState;
    int16_t expected;
  };
  // 0xFFFFFFFE is there to rule out a test for any negative value: read as signed it is -2, yet
  // the tour word must stay 7.
  for (const Case c : {Case{0xFFFFFFFFu, -1}, Case{0, 7}, Case{1, 7}, Case{0xFFFFFFFEu, 7}}) {
    // Each case starts from a fresh manager, so no route state or target carries over. The reset
    // clears the link as well, hence the new registration.
    GDM_ResetState();
    GDM_SetGuidanceLink(&harness.link);
    GDM_Proxy* gdm = harness.Started();
    const uint8_t tag[4] = {};
    // Stages 7 as the tour word, the value that must come back unless the route state is
    // 0xFFFFFFFF.
    gdm->SetTargetBlock(tag, GdmTarget(), 7);
    gdm->SetRouteState(c.routeState);
    EXPECT_EQ(gdm->GetStagedTourWord(), c.expected) << c.routeState;
    // The staged word is read without a kind-19 publication.
    EXPECT_EQ(gdm->GetImplementation()->Display().Published().tourWord, 0);
  }
}

}  // namespace

namespace {

TEST_F(GdmInterface, TheLinkShapeQueriesAnswerAsRoutePlanningDoes) {
  GDM_Proxy* gdm = harness.Started();
  rtShapeRequest request;
  request.startFlag = 1;
  // Separate results keep the two calls from sharing an output. What is compared is the status
  // each call returns, not the shapes.
  rtShapeResult viaManager, direct;
  EXPECT_EQ(gdm->GetLinkShapeForSrch(&request, &viaManager), rtGetLinkShapeForSrch(request, &direct));
  rtNextShapeRequest next;
  EXPECT_EQ(gdm->GetLinkShapeForSrch2(&next, &viaManager), rtGetLinkShapeForSrch2(next, &direct));
  // The manager takes a pointer where route planning takes a reference, so null has to be turned
  // away before the call is passed on.
  EXPECT_EQ(gdm->GetLinkShapeForSrch(nullptr, &viaManager), GDM_ERR_BAD_ARGUMENT);
}

}  // namespace
