// The NTFS engine: NTFS volumes behind the engine interface. The scan, the recovery and the
// wipe of one found file live in ntfs_scan.cpp, ntfs_recovery.cpp and ntfs_wipe.cpp; the
// volume, MFT and attribute reading they share in ntfs_volume.h and mft_record.h. Everything
// is read from raw sectors; only the wipe writes.
#pragma once

#include <memory>
#include <string>

#include "engine/engine.h"

namespace fennick::ntfs {

// Scans the MFT for free records that still describe a file; with deep, then reads the free
// clusters outside the MFT for records of files it no longer holds.
bool scan_ntfs(const volume::Volume& volume, catalogue::Catalogue& catalogue, run::RunControl& run,
               messages::StatusChannel& channel, bool deep = false);

// The volume opened for recovery: a found file's content and where it lies.
std::unique_ptr<engine::OpenedVolume> open_ntfs_for_recovery(const volume::Volume& volume,
                                                             run::RunControl& run,
                                                             messages::StatusChannel& channel);

// Overwrites the record's MFT entry with zeros after checking it is still the free record
// the scan saw.
engine::WipeOutcome wipe_ntfs_record(const volume::Volume& volume,
                                     const catalogue::FoundFile& record, run::RunControl& run,
                                     messages::StatusChannel& channel);

class NtfsEngine final : public engine::Engine {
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

}  // namespace fennick::ntfs
