// One fixture image as drive C: with a catalogue, a run control and a recording channel, and
// the scan, recovery and wipe of its engine on it.
#pragma once

#include <string>

#include "catalogue/catalogue.h"
#include "engine/engine.h"
#include "engine/recovery_result.h"
#include "messages/status_channel.h"
#include "run/run_control.h"
#include "workflow/drive_list.h"

namespace fennick::testing {

// One image as drive C: (the only entry of a drive list, as the drive list probes it), with
// an empty catalogue, a run control and a recording channel, and the three engine operations
// on it.
class DriveScope {
 public:
  explicit DriveScope(const std::string& image);
  DriveScope(const DriveScope&) = delete;
  DriveScope& operator=(const DriveScope&) = delete;

  workflow::DriveList drives;
  catalogue::Catalogue catalogue;
  run::RunControl run;
  messages::RecordingChannel channel;

  workflow::Drive& drive() { return drives.at(0); }
  // Scans drive C: with its engine into the catalogue (with deep, the deep scan); false when
  // it could not be read.
  bool scan(bool deep = false);
  // Recovers the record into a new file at path through the record's engine (a failure to
  // create the file is a failed result).
  engine::RecoveryResult recover(const catalogue::FoundFile& record, const std::string& path);
  // Wipes the record as the wipe run does (inside a write session).
  engine::WipeOutcome wipe(const catalogue::FoundFile& record);
};

}  // namespace fennick::testing
