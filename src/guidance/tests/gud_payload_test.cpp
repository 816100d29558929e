// Save operations posted to the demo task: the guide-info save runs the descriptor's Save at once,
// nothing is posted while the demo drive runs or without a task or descriptor.
#include <gtest/gtest.h>

#include <vector>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_locator.h"
#include "guidance/gud_payload.h"
#include "guidance/gud_service.h"
#include "guidance/tests/support/guidance_doubles.h"

namespace {

TEST(Payload, TheGuideInfoSaveRunsTheDescriptorsSaveOnTheDemoTask) {
  GuidanceHarness harness;
  ErrorCapture errors;
  // Before the service exists there is no demo task.
  GUD_PostGuideInfoSave();
  EXPECT_EQ(errors.Codes(), std::vector<uint32_t>{GUD_ERR_NO_DEMO_TASK});
  harness.StartService();
  GUD_PostGuideInfoSave();
  EXPECT_EQ(harness.guideInfoFile.saves, 1u);
  EXPECT_EQ(GUD_State().guideInfoSavesPosted, 1u);
  // While the demo drive runs nothing is saved.
  harness.Gdm().demoActive = true;
  GUD_PostGuideInfoSave();
  EXPECT_EQ(harness.guideInfoFile.saves, 1u);
  harness.Gdm().demoActive = false;
  // Without a descriptor.
  GUD_SetGuideInfoFile(nullptr);
  GUD_PostGuideInfoSave();
  EXPECT_EQ(harness.guideInfoFile.saves, 1u);
  GUD_GM_PostPayload(GUD_GetService()->GetDemoTask(), nullptr);
  EXPECT_EQ(errors.Codes(),
            (std::vector<uint32_t>{GUD_ERR_NO_DEMO_TASK, GUD_ERR_NO_GUIDE_INFO_FILE, GUD_ERR_NO_PAYLOAD}));
}

TEST(Payload, ExecuteAnswersTheRestoresResult) {
  SaveFileDouble file;
  file.restoreResult = 0xF00B1100u;
  EXPECT_EQ(GUD_GM_ExecutePayload(nullptr, &file), 0xF00B1100u);
  file.restoreResult = 0;
  EXPECT_EQ(GUD_GM_ExecutePayload(nullptr, &file), 0u);
  EXPECT_EQ(file.restores, 2u);
  EXPECT_EQ(GUD_GM_ExecutePayload(nullptr, nullptr), GUD_ERR_NO_SAVE_DESCRIPTOR);
}

}  // namespace
