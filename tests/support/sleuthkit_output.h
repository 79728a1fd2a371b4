// The Sleuth Kit's fls as an oracle: its listing of a volume's entries parsed into rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fennick::testing {

// One line of "fls -p" (and "-l") output, e.g.
//   "r/r * 123(realloc):\tDOCS/a.txt" or "-/r * 64-128-2:\tDocuments/Report for May.doc".
struct FlsEntry {
  char name_type = '-';              // the type the directory entry gives ('r', 'd', '-' unknown)
  char meta_type = '-';              // the type the metadata gives
  bool deleted = false;              // the "*" mark
  bool reallocated = false;          // "(realloc)": the entry is deleted, its metadata in use again
  std::int64_t inode = -1;           // the metadata address ("64" of "64-128-2")
  std::string address;               // the address as fls shows it ("64-128-2")
  std::string path;                  // "/DOCS/a.txt"
  bool orphan = false;               // listed under /$OrphanFiles: fls knows no folder for it
  std::optional<std::int64_t> size;  // with -l
};

// A deleted file or folder ("r" or "d" metadata) that fls lists under its folder, its metadata
// not in use again: what a scan should show with the same path.
bool deleted_in_place(const FlsEntry& entry);

// Parses fls output made with -p; long_fields when it was made with -l (the name then ends
// at the first of the seven fields -l appends). Lines of another form are left out.
std::vector<FlsEntry> parse_fls(const std::string& output, bool long_fields);
// Runs "fls OPTIONS IMAGE" (options such as "-r -d -p -l -z UTC", -p among them) and parses
// what it listed (nothing when it could not read the image).
std::vector<FlsEntry> fls_entries(const std::string& image, const std::string& options);

}  // namespace fennick::testing
