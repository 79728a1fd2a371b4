// FAT directory entries decoded: names (8.3 and long), attributes, first cluster, dates, and
// the tests that tell a cluster of directory entries from other data.
#include "fat/fat_directory_entry.h"

#include <cstring>
#include <string_view>

#include "volume/le_read.h"

namespace fennick::fat {

using volume::le16_or0;
using volume::le32_or0;
using volume::u8_or0;

namespace {

// Bytes up to 0x20 (space and every control byte) count as padding at either end of a name field.
bool is_trim_byte(unsigned char c) { return c <= 0x20; }

// Reads up to chars little-endian UTF-16 units starting at offset and stops at the first zero
// unit, so a run stored as 'A','B',0,0xFFFF yields "AB".
std::u16string utf16_run(std::span<const std::uint8_t> entry, std::size_t offset, int chars) {
  std::u16string run;
  for (int i = 0; i < chars; ++i) {
    const std::uint16_t c = le16_or0(entry, offset + 2 * static_cast<std::size_t>(i));
    if (c == 0) break;
    run.push_back(static_cast<char16_t>(c));
  }
  return run;
}

void strip_trailing_question_marks(std::string& name) {
  while (!name.empty() && name.back() == '?') name.pop_back();
}

}  // namespace

// The field is cut at its first zero byte before trimming, so anything stored after that zero is
// ignored even if printable: "FOO  \0X" gives "FOO".
std::string trimmed_field(std::span<const std::uint8_t> bytes) {
  std::size_t end = 0;
  while (end < bytes.size() && bytes[end] != 0) ++end;
  std::size_t begin = 0;
  while (begin < end && is_trim_byte(bytes[begin])) ++begin;
  while (end > begin && is_trim_byte(bytes[end - 1])) --end;
  return std::string(reinterpret_cast<const char*>(bytes.data()) + begin, end - begin);
}

// High word shifted above the low word: high 0x0001 and low 0x0002 give cluster 65538.
std::uint32_t entry_first_cluster(std::span<const std::uint8_t> entry) {
  return (std::uint32_t{le16_or0(entry, dirent::cluster_high)} << 16) |
         le16_or0(entry, dirent::cluster_low);
}

std::string short_entry_name(std::span<const std::uint8_t> entry) {
  // An entry shorter than the 8.3 name fields yields an empty name.
  if (entry.size() < 11) return {};
  const std::string base = trimmed_field(entry.subspan(dirent::name, 8));
  const std::string ext = trimmed_field(entry.subspan(dirent::extension, 3));
  // Base "README  " with extension "TXT" gives "README.TXT"; an all-space extension trims to empty
  // and gives "README".
  std::string name = ext.empty() ? base : base + "." + ext;
  strip_trailing_question_marks(name);
  return name;
}

// Unlike long_name_piece, nothing is cut: zero units and 0xFFFF padding stay in, always 13 units
// per entry.
std::u16string long_name_units(std::span<const std::uint8_t> entry) {
  std::u16string units;
  for (const auto& [offset, count] : {std::pair<std::size_t, int>{dirent::lfn_run1, 5},
                                      {dirent::lfn_run2, 6},
                                      {dirent::lfn_run3, 2}}) {
    for (int i = 0; i < count; ++i) {
      units.push_back(
          static_cast<char16_t>(le16_or0(entry, offset + 2 * static_cast<std::size_t>(i))));
    }
  }
  return units;
}

std::string long_name_text(std::u16string_view units, bool& terminated) {
  // With no zero unit, substr with npos keeps every unit and terminated is false.
  const std::size_t end = units.find(u'\0');
  terminated = end != std::u16string_view::npos;
  std::u16string_view name = units.substr(0, end);
  while (!name.empty() && name.back() == 0xFFFF) name.remove_suffix(1);
  std::string text = catalogue::utf16_to_utf8(name);
  strip_trailing_question_marks(text);
  return text;
}

std::string apply_case_flags(std::span<const std::uint8_t> entry, std::string name) {
  // The case-flag byte sits at offset 12, so an entry that does not reach it returns the name
  // untouched.
  if (entry.size() < 13) return name;
  const std::uint8_t flags = entry[dirent::case_flags];
  const std::size_t base_end = trimmed_field(entry.subspan(dirent::name, 8)).size();
  for (std::size_t i = 0; i < name.size(); ++i) {
    // base_end is the trimmed base length, so index base_end is the joining dot and only later
    // indices are extension; flags 0x08 turn "README.TXT" into "readme.TXT".
    const bool lower = i < base_end ? (flags & case_lower_base) != 0
                                    : i > base_end && (flags & case_lower_extension) != 0;
    if (lower && name[i] >= 'A' && name[i] <= 'Z') name[i] = static_cast<char>(name[i] - 'A' + 'a');
  }
  return name;
}

std::string complete_cut_long_name(std::string cut, std::span<const std::uint8_t> short_entry) {
  std::string extension;
  if (short_entry.size() >= 13) {
    std::string shown = apply_case_flags(short_entry, short_entry_name(short_entry));
    const std::size_t base_end = trimmed_field(short_entry.subspan(dirent::name, 8)).size();
    // The extension is read from the case-adjusted 8.3 name, past the base and its dot, and
    // converted from OEM bytes.
    if (shown.size() > base_end + 1) extension = catalogue::oem_to_utf8(shown.substr(base_end + 1));
  }
  const std::size_t dot = cut.rfind('.');
  std::string cut_extension = dot == std::string::npos ? std::string() : cut.substr(dot + 1);
  auto upper = [](std::string t) {
    for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return t;
  };
  // Compared in upper case as a prefix, so cut "Report.xlsx" against extension "XLS" counts as
  // having it and becomes "Report.xlsx…".
  const bool has_extension = !extension.empty() && !cut_extension.empty() &&
                             upper(cut_extension).starts_with(upper(extension));
  if (has_extension) return cut + "\u2026";
  while (!cut.empty() && (cut.back() == '.' || cut.back() == ' ')) cut.pop_back();
  return cut + "\u2026" + (extension.empty() ? std::string() : "." + extension);
}

bool long_name_looks_whole(const std::string& name, std::span<const std::uint8_t> short_entry) {
  if (short_entry.size() < 11) return false;
  const std::string extension = trimmed_field(short_entry.subspan(dirent::extension, 3));
  const std::size_t dot = name.rfind('.');
  // With no 8.3 extension, the long name is whole only when it has no dot at all.
  if (extension.empty()) return dot == std::string::npos;
  if (dot == std::string::npos) return false;
  std::string name_extension = name.substr(dot + 1);
  for (char& c : name_extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Only the long name's extension is upper-cased; "Budget.xlsx" against "XLS" passes because
  // "XLSX" starts with "XLS".
  return name_extension.starts_with(extension);
}

std::string long_name_piece(std::span<const std::uint8_t> entry) {
  using catalogue::utf16_to_utf8;
  // Each of the three runs is cut at its own first zero unit, independently of the others.
  return utf16_to_utf8(utf16_run(entry, dirent::lfn_run1, 5)) +
         utf16_to_utf8(utf16_run(entry, dirent::lfn_run2, 6)) +
         utf16_to_utf8(utf16_run(entry, dirent::lfn_run3, 2));
}

bool valid_entry_attributes(std::uint8_t attributes) {
  // Bits 0x40 and 0x80 set reject the entry outright.
  if ((attributes & 0xC0) != 0) return false;
  // The volume-label bit passes only as part of the exact long-name value 0x0F.
  return (attributes & attr_volume_label) == 0 || attributes == attr_long_name;
}

text::Timestamp decode_fat_timestamp(std::uint16_t date, std::uint16_t time,
                                          std::uint8_t hundredths) {
  // Years past 2050 are taken for garbage: they let random bytes pass for a folder's entries.
  constexpr int last_year_field = 2050 - 1980;
  // The year field is the top seven bits, counted from 1980: 70 (2050) passes, 71 and above give a
  // missing timestamp.
  if ((date >> 9) > last_year_field) return {};
  return text::decode_dos_timestamp(date, time, hundredths);
}

bool plausible_continuation_entry(std::span<const std::uint8_t> e) {
  // Indexes up to byte 27 without a size check, so callers pass full 32-byte entries.
  const std::uint8_t attributes = e[dirent::attributes];
  if (attributes == attr_long_name) {
    // A long-name entry must have zero in byte 12 and in both bytes of its cluster field.
    return e[12] == 0 && e[dirent::cluster_low] == 0 && e[dirent::cluster_low + 1] == 0;
  }
  if (!valid_entry_attributes(attributes) || e[0] == '.') return false;
  for (std::size_t i = 0; i < 11; ++i) {
    const std::uint8_t c = e[i];
    // The first name byte may be the deleted mark or 0x05, which stand for a name's first byte
    // rather than a character.
    if (i == 0 && (c == deleted_mark || c == 0x05)) continue;
    // Control bytes and the listed punctuation reject the entry; lower-case letters and bytes
    // above 0x7F pass.
    if (c < 0x20 || std::strchr("\"*+,/:;<=>?[\\]|", c) != nullptr) return false;
  }
  return true;
}

bool looks_like_entries(std::span<const std::uint8_t> data, bool& end_marker) {
  end_marker = false;
  for (std::size_t at = 0; at + directory_entry_bytes <= data.size(); at += directory_entry_bytes) {
    const std::span<const std::uint8_t> entry = data.subspan(at, directory_entry_bytes);
    if (entry[0] == 0) {
      // Nothing but the end of the directory: the folder ended in the cluster before.
      if (at == 0) return false;
      // The first end marker settles the answer: entries after it are not examined.
      end_marker = true;
      return true;
    }
    if (!plausible_continuation_entry(entry)) return false;
  }
  return true;
}

bool holds_dated_short_entry(std::span<const std::uint8_t> data) {
  for (std::size_t at = 0; at + 32 <= data.size(); at += 32) {
    const std::span<const std::uint8_t> e = data.subspan(at, 32);
    // Scanning stops at the end marker; deleted entries are still looked at, since only a zero
    // first byte ends the walk.
    if (e[0] == 0) break;
    if (e[dirent::attributes] == attr_long_name) continue;
    if (!decode_fat_timestamp(le16_or0(e, dirent::modified_date),
                              le16_or0(e, dirent::modified_time))
             .missing()) {
      return true;
    }
  }
  return false;
}

bool entries_fit_volume(std::span<const std::uint8_t> data, const FatLayout& layout,
                        std::int64_t volume_bytes) {
  for (std::size_t at = 0; at + directory_entry_bytes <= data.size(); at += directory_entry_bytes) {
    const std::span<const std::uint8_t> e = data.subspan(at, directory_entry_bytes);
    if (e[0] == 0) break;
    const std::uint8_t attributes = e[dirent::attributes];
    // Long-name pieces and volume labels carry no first cluster or size to check.
    if (attributes == attr_long_name || (attributes & attr_volume_label) != 0) continue;
    const std::uint32_t first = entry_first_cluster(e);
    const std::uint32_t size = le32_or0(e, dirent::size);
    // Cluster 0 means no clusters yet and is allowed.
    if (first != 0 && !layout.cluster_in_volume(first)) return false;
    // Folder entries must show size 0; file entries may not exceed the volume's byte count.
    if ((attributes & attr_directory) != 0 ? size != 0 : size > volume_bytes) return false;
  }
  return true;
}

bool is_dot_entry(std::span<const std::uint8_t> e, std::string_view dots) {
  if (e.size() < 32 || (e[dirent::attributes] & attr_directory) == 0) return false;
  for (std::size_t i = 0; i < 11; ++i) {
    // All 11 name bytes must match the dots padded with spaces: "." must read as a dot then ten
    // spaces.
    if (e[i] != (i < dots.size() ? static_cast<std::uint8_t>(dots[i]) : ' ')) return false;
  }
  return true;
}

}  // namespace fennick::fat
