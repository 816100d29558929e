// The positioning library as the program sees it: one connection to a GPS source and the listener
// it delivers position records (gps_record.h) and status changes to, on a thread of its own.
//
// The source is named by the environment variable ORVIK_GPS (host configuration):
//   gpsd[:PORT]                 gpsd on 127.0.0.1 (port 2947), raw NMEA watch mode; also when unset
//   serial:DEVICE[:BAUD]        a serial receiver (4800 baud), 8N1, raw
//   replay:FILE[:SPEED][:loop]  a recorded NMEA log, paced by its fix times divided by SPEED (1),
//                               from the start again at its end with "loop"
//   none                        no source
// A source that is not there or is lost is tried again every quarter of a second for three seconds,
// then every three seconds.
#pragma once

#include <cstdint>

#include "outside/fixtar/fixtar_export.h"
#include "outside/fixtar/gps_record.h"

// The states told through OnStatus.
enum : uint8_t { GPS_STATE_NO_SOURCE = 0, GPS_STATE_NO_FIX = 1, GPS_STATE_FIX = 2 };

class FIXTAR_API CGpsEvent {
 public:
  virtual ~CGpsEvent();
  // One record of GPS_RECORD_SIZE bytes, valid only during the call.
  virtual long OnData(const uint8_t* record);
  // The state changed (GPS_STATE_...).
  virtual long OnStatus(uint8_t state);
};

class FIXTAR_API CGpsConnection {
 public:
  CGpsConnection();
  // Returns only when no callback runs any more; none comes after it.
  virtual ~CGpsConnection();
  CGpsConnection(const CGpsConnection&) = delete;
  CGpsConnection& operator=(const CGpsConnection&) = delete;

  // Reads ORVIK_GPS and starts the delivery thread; false (with one log report) for a malformed
  // value or a second call.
  bool Initialize();
  // Records reach the listener only from here on (null: none).
  bool SetEventClass(CGpsEvent* listener);
  // true: once this returns no callback runs until delivery is resumed (a callback in progress is
  // waited for); fixes in between are dropped. false resumes.
  bool PauseEvent(bool pause);

 private:
  struct Impl;
  Impl* impl_;
};
