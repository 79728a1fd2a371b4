// The truth file a fixture maker writes beside each image (IMAGE.truth.tsv): every file it
// wrote, with its size, content hash and what became of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fennick::testing {

// One row of a truth file.
struct TruthEntry {
  std::string path;  // "/DOCS/Reports/draft.doc"
  std::int64_t size = 0;
  std::string sha256;
  std::string state;  // "live", "deleted", "deleted-in-folder", "deleted-fragmented", ...
  // The path as a scan shows it where it differs from the written one (make-fat-layouts'
  // fifth column: a deleted short name's lost first character, a cut long name); otherwise
  // the path itself.
  std::string shown;
};

// The rows of the truth file beside the image (a full path), the header left out; empty when
// there is none. A header or row of another form is a failure of the calling test, and the
// row is left out.
std::vector<TruthEntry> read_truth(const std::string& image);

}  // namespace fennick::testing
