// Listings of a folder's entries, to show that a run left what was there untouched.
#pragma once

#include <string>
#include <vector>

namespace fennick::testing {

// Everything below a folder, links not followed, one line per entry in name order: its
// relative path, kind and inode, and for all but folders (which change as entries come) its
// size, modified time in nanoseconds and, for a regular file, its content's SHA-256.
std::string tree_listing(const std::string& folder);
// The lines of an earlier listing that a later one lacks: empty when nothing that was there
// was replaced, truncated, unlinked, written or touched (new entries aside).
std::string entries_changed(const std::string& before, const std::string& after);
// Names in a folder (without "." and ".."), sorted.
std::vector<std::string> folder_listing(const std::string& folder);

}  // namespace fennick::testing
