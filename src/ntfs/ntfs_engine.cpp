// The NTFS engine's interface, over the scan, recovery, wipe and probe.
#include "ntfs/ntfs_engine.h"

#include "ntfs/ntfs_probe.h"

namespace fennick::ntfs {

bool NtfsEngine::probe(volume::VolumeSource& source, volume::ByteSpan boot,
                       volume::VolumeFacts& facts) const {
  return probe_ntfs(source, boot, facts);
}

bool NtfsEngine::scan(const volume::Volume& volume, catalogue::Catalogue& catalogue,
                      run::RunControl& run, messages::StatusChannel& channel) const {
  // scan_ntfs returns false only when the volume cannot be opened; if the MFT cannot be loaded it
  // shows an error and still returns true.
  return scan_ntfs(volume, catalogue, run, channel);
}

bool NtfsEngine::deep_scan(const volume::Volume& volume, catalogue::Catalogue& catalogue,
                           run::RunControl& run, messages::StatusChannel& channel) const {
  // With deep set, the scan also keeps each found file's on-volume data runs, then runs the deep
  // pass after the record loop unless a stop was requested.
  return scan_ntfs(volume, catalogue, run, channel, true);
}

std::unique_ptr<engine::OpenedVolume> NtfsEngine::open(const volume::Volume& volume,
                                                       run::RunControl& run,
                                                       messages::StatusChannel& channel) const {
  // Never null: a volume that cannot be opened or whose MFT cannot load reports it through
  // problem().
  return open_ntfs_for_recovery(volume, run, channel);
}

engine::WipeOutcome NtfsEngine::wipe(const volume::Volume& volume,
                                     const catalogue::Catalogue& /*catalogue*/,
                                     const catalogue::FoundFile& record, run::RunControl& run,
                                     messages::StatusChannel& channel) const {
  return wipe_ntfs_record(volume, record, run, channel);
}

}  // namespace fennick::ntfs
