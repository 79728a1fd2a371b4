// The FAT engine's interface, over the scan, recovery, wipe and probe.
#include "fat/fat_engine.h"

#include "fat/fat_probe.h"

namespace fennick::fat {

bool FatEngine::probe(volume::VolumeSource& source, volume::ByteSpan boot,
                      volume::VolumeFacts& facts) const {
  // Forwards to the FAT boot-sector probe, which fills facts.
  return probe_fat(source, boot, facts);
}

bool FatEngine::scan(const volume::Volume& volume, catalogue::Catalogue& catalogue,
                     run::RunControl& run, messages::StatusChannel& channel) const {
  // The plain scan, with deep left at its default of false, so no cluster sweep for lost folders
  // follows the walk.
  return scan_fat_volume(volume, catalogue, run, channel);
}

bool FatEngine::deep_scan(const volume::Volume& volume, catalogue::Catalogue& catalogue,
                          run::RunControl& run, messages::StatusChannel& channel) const {
  // The same scan with deep set, adding the pass that reads clusters the walk did not reach.
  return scan_fat_volume(volume, catalogue, run, channel, true);
}

std::unique_ptr<engine::OpenedVolume> FatEngine::open(const volume::Volume& volume,
                                                      run::RunControl& run,
                                                      messages::StatusChannel& channel) const {
  // Hands back the opened volume that recovery reads found files from.
  return open_fat_for_recovery(volume, run, channel);
}

engine::WipeOutcome FatEngine::wipe(const volume::Volume& volume,
                                    const catalogue::Catalogue& catalogue,
                                    const catalogue::FoundFile& record, run::RunControl& run,
                                    messages::StatusChannel& channel) const {
  // Forwards to the FAT wipe, which rechecks the record's entry before overwriting it.
  return wipe_fat_file(volume, catalogue, record, run, channel);
}

}  // namespace fennick::fat
