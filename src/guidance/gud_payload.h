// Save operations posted to the demo task: the descriptor base of the guidance save files and the
// command that runs a descriptor's Save on the task that it is posted to.
#pragma once

#include <cstdint>

#include "guidance/gud_task.h"

constexpr uint32_t GUD_ERR_NO_PAYLOAD = 0xF00B1101u;
constexpr uint32_t GUD_ERR_NO_SAVE_DESCRIPTOR = 0xF00B1100u;
constexpr uint32_t GUD_ERR_OUT_OF_MEMORY = 0xF0000080u;

constexpr uint32_t GUD_SAVE_TEXT = 100;

// A save file's descriptor, naming its save by file name, version and owner: Save gathers the state
// into its save area, Restore applies the area back (0 on success each).
class GUD_SaveFile {
 public:
  virtual ~GUD_SaveFile() = default;
  virtual uint32_t Restore() = 0;
  virtual uint32_t Save() = 0;
  // What a restore is checked against: the route it must belong to and the least passed route-point
  // count it gives. Only the guide-info descriptor takes them.
  virtual void SetRouteId(uint32_t /*routeId*/) {}
  virtual void SetMinimumValue(int16_t /*minimum*/) {}
  // Copy at most 99 characters and the terminator.
  void SetName(const char* text) { Copy(name_, text); }
  void SetVersion(const char* text) { Copy(version_, text); }
  void SetOwner(const char* text) { Copy(owner_, text); }
  const char* Name() const { return name_; }
  const char* Version() const { return version_; }
  const char* Owner() const { return owner_; }

 private:
  static void Copy(char (&field)[GUD_SAVE_TEXT], const char* text);
  char name_[GUD_SAVE_TEXT] = {};
  char version_[GUD_SAVE_TEXT] = {};
  char owner_[GUD_SAVE_TEXT] = {};
};

// The guide-info descriptor the guidance service hands out; installed by the guide-info control
// (tests install a double), null until then.
void GUD_SetGuideInfoFile(GUD_SaveFile* file);
GUD_SaveFile* GUD_GetGuideInfoFile();

class GUD_PayloadCommand : public GUD_Command {
 public:
  explicit GUD_PayloadCommand(GUD_SaveFile* payload) : payload_(payload) {}
  uint32_t Execute() override {
    DoCommand();
    return 0;
  }
  virtual void DoCommand() { payload_->Save(); }

 private:
  GUD_SaveFile* payload_;
};

// Posts the payload's Save to the task (it runs at once); nothing while the demo drive runs; a
// missing payload reports 0xF00B1101.
void GUD_GM_PostPayload(GUD_Task* task, GUD_SaveFile* payload);
// The payload's Restore result; 0xF00B1100 without a payload.
uint32_t GUD_GM_ExecutePayload(GUD_Task* task, GUD_SaveFile* payload);
