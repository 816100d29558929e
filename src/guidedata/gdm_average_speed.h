// The average-speed learner: per road class a ring of the last 16 speed samples (0.1 km/h); the
// clamped ring average is the learned speed, which the guidance engine's speed save area saves when
// it changes and restores when guidance resumes. Speeds are km/h at the interface.
#pragma once

#include <cstdint>

#include "guidedata/gdm_records.h"

constexpr uint32_t GDM_SPEED_RING = 16;
constexpr uint32_t GDM_SAVE_BYTES = 4;

class GDM_AverageSpeed {
 public:
  GDM_AverageSpeed() = default;
  GDM_AverageSpeed(const GDM_AverageSpeed&) = delete;
  GDM_AverageSpeed& operator=(const GDM_AverageSpeed&) = delete;
  virtual ~GDM_AverageSpeed() = default;

  virtual void Init() {}
  // Fills the rings from the default speeds, unless a restore already did.
  virtual void Start();
  virtual void Stop() {}

  void GetDefaultSpeeds(uint16_t out[3]) const;
  void GetAverageSpeeds(uint16_t out[3]) const;
  void SampleAverageSpeed();
  void ResetAverageSpeed();
  void StartAverageSpeed();
  uint32_t RefreshDefaultSpeeds();
  void GetSpeedSamples(GDM_SpeedSamples* ring0, uint32_t* next0, GDM_SpeedSamples* ring1, uint32_t* next1) const;
  uint8_t IsSpeedSampled() const { return sampled_; }
  void SetSpeedRef(uint32_t value) { speedRef_ = value; }

  // The saved value: the two learned words (4 bytes, little-endian u16 each).
  void GetSaveData(const uint8_t** data, uint32_t* size) const;
  void SetSaveData(const uint8_t* data);

  uint16_t Learned(uint32_t roadClass) const { return learned_[roadClass & 1]; }
  uint16_t Average(uint32_t roadClass) const { return average_[roadClass & 1]; }

 private:
  void Fill();
  void UpdateClass(uint32_t roadClass);
  void TakeDefaults(const uint16_t d[3]);
  // Posts the save; reports a missing task or store with the given source lines.
  bool Save(uint32_t taskLine, uint32_t storeLine);

  uint32_t speedRef_ = 0;
  uint8_t sampled_ = 0;
  uint16_t learned_[2] = {};
  uint16_t average_[2] = {};
  uint16_t ring_[2][GDM_SPEED_RING] = {};
  uint32_t next_[2] = {};
  uint8_t skipNext_ = 0;
  uint32_t lastOdometer_[2] = {};
  uint16_t lastDefaults_[3] = {};
  // The saved value as handed out, little-endian whatever the host.
  mutable uint8_t saveData_[GDM_SAVE_BYTES] = {};
};
