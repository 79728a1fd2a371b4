// The FAT engine: FAT12/16/32 volumes behind the engine interface. The scan lives in
// fat_scan.cpp and its deep pass in fat_deep_scan.cpp (sharing fat_scanner.h), the recovery's
// opened volume in fat_recovery.cpp and the wipe in fat_wipe.cpp; the directory entries they
// decode in fat_directory_entry.h, the layout and FAT lookups in fat_layout.h.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "fat/fat_layout.h"

namespace fennick::fat {

// Scans the volume, walking every folder reachable from the root, deleted ones included; with
// deep, then reads every cluster the walk did not reach for folders that begin there.
bool scan_fat_volume(const volume::Volume& volume, catalogue::Catalogue& catalogue,
                     run::RunControl& run, messages::StatusChannel& channel, bool deep = false);

// The volume opened for recovery: a found file's content and where it lies.
std::unique_ptr<engine::OpenedVolume> open_fat_for_recovery(const volume::Volume& volume,
                                                            run::RunControl& run,
                                                            messages::StatusChannel& channel);

// Overwrites the record's directory entry set after checking it is still the deleted entry
// the scan saw; the folder list says whether its folder was a deleted one.
engine::WipeOutcome wipe_fat_file(const volume::Volume& volume,
                                  const catalogue::Catalogue& catalogue,
                                  const catalogue::FoundFile& record, run::RunControl& run,
                                  messages::StatusChannel& channel);

class FatEngine final : public engine::Engine {
 public:
  bool probe(volume::VolumeSource& source, volume::ByteSpan boot,
             volume::VolumeFacts& facts) const override;
  bool scan(const volume::Volume& volume, catalogue::Catalogue& catalogue, run::RunControl& run,
            messages::StatusChannel& channel) const override;
  bool deep_scan(const volume::Volume& volume, catalogue::Catalogue& catalogue,
                 run::RunControl& run, messages::StatusChannel& channel) const override;
  std::unique_ptr<engine::OpenedVolume> open(const volume::Volume& volume, run::RunControl& run,
                                             messages::StatusChannel& channel) const override;
  engine::WipeOutcome wipe(const volume::Volume& volume, const catalogue::Catalogue& catalogue,
                           const catalogue::FoundFile& record, run::RunControl& run,
                           messages::StatusChannel& channel) const override;
};

}  // namespace fennick::fat
