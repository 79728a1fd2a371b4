// A fixture image as drive C: with the engine operations the tests call on it.
#include "support/drive_scope.h"

#include "engine/file_copier.h"
#include "output/output_file.h"
#include "workflow/engines.h"
#include "workflow/wipe_run.h"

namespace fennick::testing {

DriveScope::DriveScope(const std::string& image) {
  // The drive list is built from this image alone, so drive() and every record's drive index refer
  // to it.
  drives = workflow::list_drives({image}, false).drives;
}

bool DriveScope::scan(bool deep) {
  // The engine is picked by the drive's kind; with no engine for that kind the scan reports false
  // and the catalogue is left as it was.
  const engine::Engine* engine = workflow::engine_for(drive().kind);
  if (engine == nullptr) return false;
  return deep ? engine->deep_scan(drive(), catalogue, run, channel)
              : engine->scan(drive(), catalogue, run, channel);
}

engine::RecoveryResult DriveScope::recover(const catalogue::FoundFile& record,
                                           const std::string& path) {
  // Only failed is set when no engine matches the record's kind, its drive index falls outside
  // this scope's drives, or the output file cannot be opened.
  engine::RecoveryResult result;
  const engine::Engine* engine = workflow::engine_for(record.fs_kind);
  output::OutputFile out;
  if (engine == nullptr || record.drive_index < 0 ||
      static_cast<std::size_t>(record.drive_index) >= drives.size() || !out.open(path)) {
    result.failed = true;
    return result;
  }
  // The record's drive is opened anew on every call, through the engine of the record's own kind,
  // and the copy then writes through out.
  const std::unique_ptr<engine::OpenedVolume> opened =
      engine->open(drives[static_cast<std::size_t>(record.drive_index)], run, channel);
  return engine::copy_found_file(*opened, record, out, path, run, channel);
}

engine::WipeOutcome DriveScope::wipe(const catalogue::FoundFile& record) {
  return workflow::wipe_file(drives, catalogue, record, run, channel);
}

}  // namespace fennick::testing
