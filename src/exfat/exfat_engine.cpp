// The exFAT engine's interface, over the scan, recovery, wipe and probe.
#include "exfat/exfat_engine.h"

#include "exfat/exfat_probe.h"

namespace fennick::exfat {

bool ExfatEngine::probe(volume::VolumeSource& source, volume::ByteSpan boot,
                        volume::VolumeFacts& facts) const {
  return probe_exfat(source, boot, facts);
}

// The plain scan: scan_exfat_volume with deep left false, so only the walk from the root runs and
// no free cluster is read for lost folders.
bool ExfatEngine::scan(const volume::Volume& volume, catalogue::Catalogue& catalogue,
                       run::RunControl& run, messages::StatusChannel& channel) const {
  return scan_exfat_volume(volume, catalogue, run, channel);
}

// The same scan with deep set: after the walk from the root, the free clusters no walk reached are
// read for entry sets, and the folders found are nested under "Lost folders".
bool ExfatEngine::deep_scan(const volume::Volume& volume, catalogue::Catalogue& catalogue,
                            run::RunControl& run, messages::StatusChannel& channel) const {
  return scan_exfat_volume(volume, catalogue, run, channel, true);
}

// The caller owns the returned volume through the unique_ptr; the copier asks it for each found
// file's size and extents.
std::unique_ptr<engine::OpenedVolume> ExfatEngine::open(const volume::Volume& volume,
                                                        run::RunControl& run,
                                                        messages::StatusChannel& channel) const {
  return open_exfat_for_recovery(volume, run, channel);
}

// The entry set is overwritten only after it is checked to still be the set the scan saw.
engine::WipeOutcome ExfatEngine::wipe(const volume::Volume& volume,
                                      const catalogue::Catalogue& catalogue,
                                      const catalogue::FoundFile& record, run::RunControl& run,
                                      messages::StatusChannel& channel) const {
  return wipe_exfat_file(volume, catalogue, record, run, channel);
}

}  // namespace fennick::exfat
