// The copy of one found file out of an opened volume, the same for every engine: it follows
// the file's extents, reads past what a failing medium cannot deliver, writes the output
// (stretches of zeros as holes), keeps the progress bar moving, honours a stop, closes the
// output and logs the one line that says how the file came out.
#pragma once

#include <string>

#include "catalogue/catalogue.h"
#include "output/output_file.h"
#include "engine/opened_volume.h"
#include "engine/recovery_result.h"
#include "messages/status_channel.h"
#include "run/run_control.h"

namespace fennick::engine {

// Copies the found file's presumed content into out and closes it; output_path names the
// file in the log.
RecoveryResult copy_found_file(OpenedVolume& volume, const catalogue::FoundFile& record,
                               output::OutputFile& out, const std::string& output_path,
                               run::RunControl& run, messages::StatusChannel& channel);

}  // namespace fennick::engine
