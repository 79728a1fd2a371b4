// A volume opened once for the recoveries of a run, and what it tells of a found file's
// content: its size and the extents that hold it, in file order (clusters stored on the
// volume, stretches that read as zeros, bytes held in the file's own record, compressed
// units). Every engine offers the same, so that one copier (engine/file_copier.h) reads,
// writes and reports for all of them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/catalogue.h"
#include "volume/sector_reader.h"

namespace fennick::engine {

enum class ExtentKind {
  clusters,         // clusters stored on the volume, copied as they are
  zeros,            // bytes that read as zeros (a sparse run, past the valid data length)
  resident,         // bytes held in the file's own record
  compressed_unit,  // the stored clusters of one compression unit, decoded when copied
};

// Clusters [first, first + count) as the volume numbers them, from the byte position on.
struct ClusterPiece {
  std::int64_t first = 0;
  std::int64_t count = 0;
  std::int64_t position = 0;
};

// One stretch of a file's content. Its file bytes begin where the previous extent's end.
struct Extent {
  ExtentKind kind = ExtentKind::zeros;
  // clusters: one piece; compressed_unit: the unit's stored clusters, in order.
  std::vector<ClusterPiece> pieces;
  // The file bytes the extent covers: clusters and a compressed unit cover whole clusters;
  // zeros and resident bytes say it here.
  std::int64_t bytes = 0;
  // clusters: the bytes from the extent's start that are the volume's; past them the file
  // reads as zeros whatever the clusters hold (exFAT's valid data length). -1: all of them.
  std::int64_t stored_bytes = -1;
  // resident: the bytes themselves.
  std::vector<std::uint8_t> resident;
};

enum class WalkStep {
  extent,  // the next extent was given
  end,     // nothing more is known of the file
  broken,  // the file's structures lead somewhere they cannot (the reason says where)
};

// The extents of one found file, produced as the copy asks for them: a FAT file's next
// cluster is looked up only when the copy needs one.
class ExtentWalk {
 public:
  virtual ~ExtentWalk() = default;
  // The next extent into extent; with broken, reason holds the log text.
  virtual WalkStep next(Extent& extent, std::string& reason) = 0;
};

// What the volume says of a found file's content. No walk: reason says why the file cannot
// be read (its log text).
struct FileContent {
  std::int64_t size = 0;
  // The most bytes the output can take: what the volume can hold of the file, never more
  // than its size (a damaged or crafted entry may claim far more).
  std::int64_t most_bytes = 0;
  std::unique_ptr<ExtentWalk> walk;
  std::string reason;
};

// How a compressed unit decoded: the bytes produced before the data ended or went wrong.
struct UnitDecoding {
  std::int64_t produced = 0;
  bool whole = true;  // false: the unit was damaged from `produced` on
};

class OpenedVolume {
 public:
  virtual ~OpenedVolume() = default;

  // Empty when the volume can be read; else why not (the log text given with each file).
  virtual const std::string& problem() const = 0;
  virtual std::int64_t cluster_bytes() const = 0;
  // The found file's content as the volume presumes it today.
  virtual FileContent content_of(const catalogue::FoundFile& record) = 0;
  // Reads into.size() bytes from the byte position; bytes the medium cannot deliver are zeros
  // and their stretches (volume positions) are appended to unreadable. False when nothing
  // could be read (outside the volume, past the end of a cut image, the medium gone).
  virtual bool read(std::int64_t position, std::span<std::uint8_t> into,
                    std::vector<volume::ByteStretch>& unreadable) = 0;
  // Decodes a compressed unit's stored bytes into unit (zero-filled, one unit long).
  virtual UnitDecoding decode_unit(std::span<const std::uint8_t> stored,
                                   std::span<std::uint8_t> unit) {
    (void)stored;
    (void)unit;
    return {0, false};
  }
};

}  // namespace fennick::engine
