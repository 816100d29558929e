/*
 * Queues a save descriptor's Save on a task, runs its Restore directly in the caller, and keeps
 * the process-wide guide-info descriptor pointer. The posted command holds a plain pointer and
 * frees nothing, so the descriptor must live until the command has run.
 */
#include "guidance/gud_payload.h"

#include <cstring>
#include <new>

#include "guidedata/gdm_interface.h"
#include "platform/al_status.h"
#include "platform/log.h"

namespace {
const WCHAR kSource[] = u"GUD_GM_Payload";
GUD_SaveFile* gGuideInfoFile = nullptr;
}  // namespace

void GUD_SaveFile::Copy(char (&field)[GUD_SAVE_TEXT], const char* text) {
  // n stops at 99 at most, so the terminator stays inside the field; null text gives an empty
  // string.
  size_t n = 0;
  if (text != nullptr) {
    while (n + 1 < GUD_SAVE_TEXT && text[n] != '\0') ++n;
    std::memcpy(field, text, n);
  }
  field[n] = '\0';
}

void GUD_SetGuideInfoFile(GUD_SaveFile* file) { gGuideInfoFile = file; }
GUD_SaveFile* GUD_GetGuideInfoFile() { return gGuideInfoFile; }

void GUD_GM_PostPayload(GUD_Task* task, GUD_SaveFile* payload) {
  GDM_Proxy* gdm = GDM_GetInstance();
  if (gdm != nullptr && gdm->DemoIsActive() == 1) return;
  if (payload == nullptr || task == nullptr) {
    LOG_ReportError(kSource, __LINE__, GUD_ERR_NO_PAYLOAD, AL_NO_OPTION);
    return;
  }
  GUD_PayloadCommand* command = new (std::nothrow) GUD_PayloadCommand(payload);
  if (command == nullptr) {
    LOG_ReportError(kSource, __LINE__, GUD_ERR_OUT_OF_MEMORY, AL_NO_OPTION);
    return;
  }
  task->Post(command);
}

uint32_t GUD_GM_ExecutePayload(GUD_Task* /*task*/, GUD_SaveFile* payload) {
  return payload != nullptr ? payload->Restore() : GUD_ERR_NO_SAVE_DESCRIPTOR;
}
