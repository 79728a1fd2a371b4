// FAT deleted-entry scan: against The Sleuth Kit on the three fixture images, on volumes that
// mtools builds for one case each, and on hand-made volumes in memory for damaged structures.
#include "fat/fat_directory_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

#include "catalogue/catalogue.h"
#include "fat/fat_engine.h"
#include "fat/fat_layout.h"
#include "messages/status_channel.h"
#include "run/run_control.h"
#include "support/command.h"
#include "support/drive_scope.h"
#include "support/file_contents.h"
#include "support/fixtures.h"
#include "support/memory_volumes.h"
#include "support/shown_names.h"
#include "support/sleuthkit_output.h"
#include "support/temp_dir.h"
#include "volume/file_system_kind.h"
#include "volume/volume_source.h"
#include "workflow/drive_list.h"

namespace fennick::fat {
namespace {

using testing::sha256_of;

using testing::DriveScope;

using testing::lower_ascii;
using testing::run_command;
using testing::shell_quote;

// "C:\DOCS\_MP\" -> "docs/_mp"
std::string folder_of(const catalogue::FoundFile& r) {
  // Drops the first three characters, the drive letter, colon and backslash that every catalogued
  // path starts with; a path shorter than three characters would make substr throw
  // std::out_of_range.
  std::string p = r.path.str().substr(3);
  std::replace(p.begin(), p.end(), '\\', '/');
  // The trailing separator goes so the result has the form same_record builds from an fls path; a
  // file in the root gives the empty string, which matches the empty folder of a root fls path.
  if (!p.empty() && p.back() == '/') p.pop_back();
  return lower_ascii(p);
}

// "YYYY-MM-DD HH:MM:SS" of a catalogue time, worked out here from its ticks (seconds cut, as
// istat shows FAT times) rather than by the code under test.
std::string format_datetime(text::Timestamp value) {
  // Integer division keeps whole seconds only, and the remainder below splits them into a day
  // count and a second-of-day.
  const long long total = value.ticks() / text::Timestamp::ticks_per_second;  // >= 0 here
  const long long days = total / 86400;
  const long long secs = total % 86400;
  // 1899-12-30 is day 0; civil-from-days on the Unix epoch (25569 days later).
  long long z = days - 25569 + 719468;
  // An era is 400 years, or 146097 days; the branch makes the division round down for negative z.
  // Worked through for day 25569: z is 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, so d is
  // 1, m is 1 and y is 369 + 1600 + 1, giving 1970-01-01.
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // The year counted here starts on 1 March, so mp 0 is March; January and February have mp 10 and
  // 11 and belong to the next civil year, hence the (m <= 2) added to y.
  const long long mp = (5 * doy + 2) / 153;
  const long long d = doy - (153 * mp + 2) / 5 + 1;
  const long long m = mp < 10 ? mp + 3 : mp - 9;
  const long long y = yoe + era * 400 + (m <= 2);
  // The buffer is far larger than the 19 characters of the form, and snprintf truncates anyway;
  // the char array becomes a std::string on return.
  char text[96];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", y, m, d,
                secs / 3600, secs / 60 % 60, secs % 60);
  return text;
}

using testing::FlsEntry;

// Deleted regular files of non-zero size that fls lists.
std::vector<FlsEntry> fls_deleted_files(const std::string& image) {
  std::vector<FlsEntry> out;
  // -r walks every folder, -d lists deleted entries only, -p prints full paths, -l adds sizes and
  // times, and -z UTC fixes the time zone of the listing.
  for (const FlsEntry& e : testing::fls_entries(image, "-r -d -p -l -z UTC")) {
    // Zero-size files are left out because the scan does not catalogue them either, as the empty
    // _MPTY.TXT in ShortNamesFlagsAndSizes shows.
    if (e.name_type == 'r' && e.meta_type == 'r' && e.deleted && *e.size > 0) out.push_back(e);
  }
  return out;
}

// Pairs a catalogue record with an fls line by size, folder and name compared after lower_ascii;
// two deleted files with the same folder, name and size cannot be told apart.
bool same_record(const catalogue::FoundFile& r, const FlsEntry& e) {
  // fls paths begin with "/", which is dropped so the folder compares with folder_of's form, which
  // has no leading separator.
  const std::string p = lower_ascii(e.path.substr(1));
  const auto slash = p.rfind('/');
  // No slash means a file in the root, whose folder is the empty string.
  const std::string folder = slash == std::string::npos ? "" : p.substr(0, slash);
  const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  return r.size == *e.size && folder_of(r) == folder && lower_ascii(r.name.str()) == name;
}

// Turns a FAT width into a fixture file name, so Image<16>::name() is "fat16.img"; the typed suite
// runs each test once for every width.
template <int Width>
struct Image {
  static std::string name() { return "fat" + std::to_string(Width) + ".img"; }
};

template <typename T>
class FatImageScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = testing::fixture_image(T::name());
    // fixture_image gives an empty path when the image is absent; GTEST_SKIP in SetUp skips the
    // test body as well.
    if (image_.empty()) GTEST_SKIP() << T::name() << " missing (ctest -R fixtures)";
    if (!testing::have_program("fls")) GTEST_SKIP() << "The Sleuth Kit is not installed";
  }
  std::string image_;
};
using Widths = ::testing::Types<Image<12>, Image<16>, Image<32>>;
TYPED_TEST_SUITE(FatImageScanTest, Widths);

TYPED_TEST(FatImageScanTest, CataloguesEveryDeletedFileThatFlsLists) {
  // The hash taken before the scan is compared at the end to show the scan only reads the image.
  const std::string before = sha256_of(this->image_);
  const std::vector<FlsEntry> expected = fls_deleted_files(this->image_);
  // At least 15 expected files, so an empty or wrong fixture cannot pass by matching nothing.
  ASSERT_GE(expected.size(), 15u);
  DriveScope s(this->image_);
  const messages::RecordingChannel& log = s.channel;
  ASSERT_TRUE(s.scan());
  const auto& files = s.catalogue.files();

  for (const FlsEntry& e : expected) {
    const auto hit =
        std::find_if(files.begin(), files.end(), [&](const auto& r) { return same_record(r, e); });
    EXPECT_NE(hit, files.end()) << "not catalogued: " << e.path << " (" << *e.size << ")";
  }
  // With every fls file found above, equal counts mean the catalogue holds no more records than
  // fls lists.
  EXPECT_EQ(files.size(), expected.size());
  EXPECT_EQ(log.file_counter, "Files: " + std::to_string(s.catalogue.deleted_count()));
  EXPECT_EQ(log.progress, 100);
  // Records are numbered from 0 in catalogue order; FAT12 and FAT16 both report "FAT", only FAT32
  // differs.
  for (std::int32_t i = 0; i < s.catalogue.deleted_count(); ++i) {
    const auto& r = files[static_cast<std::size_t>(i)];
    EXPECT_EQ(r.record_no, i);
    EXPECT_EQ(r.drive_letter, 'c');
    EXPECT_EQ(r.fs_name(), TypeParam::name() == "fat32.img" ? "FAT32" : "FAT");
    EXPECT_TRUE(r.path.str().starts_with("C:\\"));
  }
  // Every folder on a catalogued path is in the folder list once; deleted folders say so.
  const auto& folders = s.catalogue.folders(0);
  // _MP must be a deleted folder under DOCS, and DOCS a live folder under the root, so the parent
  // links of a deleted subtree are checked as well.
  const auto tmp = std::find_if(folders.begin(), folders.end(),
                                [](const auto& f) { return f.name.str() == "_MP"; });
  ASSERT_NE(tmp, folders.end());
  EXPECT_EQ(tmp->deleted, 1);
  const auto docs = std::find_if(folders.begin(), folders.end(),
                                 [](const auto& f) { return f.name.str() == "DOCS"; });
  ASSERT_NE(docs, folders.end());
  EXPECT_EQ(docs->deleted, 0);
  EXPECT_EQ(docs->parent_id, catalogue::ROOT_FOLDER_ID);
  EXPECT_EQ(tmp->parent_id, docs->dir_id);
  EXPECT_EQ(sha256_of(this->image_), before) << "the scan changed the image";
}

TYPED_TEST(FatImageScanTest, DatesAgreeWithIstat) {
  const std::vector<FlsEntry> expected = fls_deleted_files(this->image_);
  DriveScope s(this->image_);
  ASSERT_TRUE(s.scan());
  const auto& files = s.catalogue.files();
  int compared = 0;
  for (const FlsEntry& e : expected) {
    // Only three chosen files are compared; each of the others is skipped.
    if (e.path.find("Old Projects/_lan.txt") == std::string::npos &&
        e.path.find("Q2 figures") == std::string::npos &&
        e.path.find("Grüße") == std::string::npos) {
      continue;
    }
    const auto hit =
        std::find_if(files.begin(), files.end(), [&](const auto& r) { return same_record(r, e); });
    ASSERT_NE(hit, files.end()) << e.path;
    const std::string istat =
        run_command("istat -z UTC " + shell_quote(this->image_) + " " + std::to_string(e.inode))
            .out;
    // format_datetime drops fractions, so the text matches istat's whole-second lines for the
    // written and created times.
    EXPECT_NE(istat.find("Written:\t" + format_datetime(hit->modified)), std::string::npos)
        << e.path << "\n"
        << istat;
    EXPECT_NE(istat.find("Created:\t" + format_datetime(hit->created)), std::string::npos)
        << e.path << "\n"
        << istat;
    ++compared;
  }
  // Exactly three, so a renamed fixture file cannot quietly shrink the comparison to fewer files.
  EXPECT_EQ(compared, 3);
}

TEST(FatEntryTest, NamesAndAttributes) {
  // 0x0F (long name), 0x10 (folder) and 0x20 (archive) pass; a volume label bit (0x08, alone or
  // with 0x20) and the bits 0x40 and 0x80 are refused.
  EXPECT_TRUE(valid_entry_attributes(0x0F));
  EXPECT_TRUE(valid_entry_attributes(0x10));
  EXPECT_TRUE(valid_entry_attributes(0x20));
  EXPECT_FALSE(valid_entry_attributes(0x08));
  EXPECT_FALSE(valid_entry_attributes(0x28));
  EXPECT_FALSE(valid_entry_attributes(0x40));
  EXPECT_FALSE(valid_entry_attributes(0x80 | 0x20));

  DirEntry e{};
  // short_entry_name keeps the 0xE5 deletion byte as it is; the scan shows it as "_" later, as the
  // memory tests expect.
  std::memcpy(e.data(), "\xE5OO     TXT", 11);
  EXPECT_EQ(short_entry_name(e), "\xE5OO.TXT");
  std::memcpy(e.data(), "README  ???", 11);
  EXPECT_EQ(short_entry_name(e), "README.");  // only trailing "?" go
  // The name part is "  A  \0XY" and the extension "Z  ": spaces are dropped and the name stops at
  // the zero byte, so "XY" is lost and the result is "A.Z".
  std::memcpy(e.data(), "  A  \0XYZ  ", 11);
  EXPECT_EQ(short_entry_name(e), "A.Z");
  // A long name of 4 characters: the rest of its run ends at the zero, the 0xFFFF padding of the
  // other runs becomes "?" and is dropped by the scan.
  DirEntry lfn{};
  // Attribute 0x0F marks a long-name entry.
  lfn[11] = 0x0F;
  const char16_t chars[13] = {u'a',   u'b',   u'c',   u'd',   0,      0xFFFF, 0xFFFF,
                              0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  // The 13 UTF-16 characters of a long-name entry sit at offsets 1 to 9, 14 to 24 and 28 to 30,
  // two bytes each, low byte first.
  const std::size_t at[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  for (int i = 0; i < 13; ++i) {
    lfn[at[i]] = static_cast<std::uint8_t>(chars[i]);
    lfn[at[i] + 1] = static_cast<std::uint8_t>(chars[i] >> 8);
  }
  // Four letters, then the zero, which gives nothing, then eight 0xFFFF padding units, each of
  // which becomes one "?".
  EXPECT_EQ(long_name_piece(lfn), "abcd????????");
}

TEST(FatEntryTest, DatesDecodeToLocalTimeOrAreMissing) {
  // Date word: years since 1980 in bits 9 to 15, month in bits 5 to 8, day in bits 0 to 4.
  // date(2024, 1, 15) is (44 << 9) | (1 << 5) | 15 = 0x582F, the two bytes MemFat::entry writes.
  const auto date = [](int y, int m, int d) {
    return static_cast<std::uint16_t>(((y - 1980) << 9) | (m << 5) | d);
  };
  // Time word: hour in bits 11 to 15, minute in bits 5 to 10, and seconds halved in bits 0 to 4,
  // so only even seconds can be stored.
  const auto time = [](int h, int m, int s) {
    return static_cast<std::uint16_t>((h << 11) | (m << 5) | (s / 2));
  };
  using text::make_timestamp;
  constexpr std::int64_t ms = text::Timestamp::ticks_per_second / 1000;
  struct Case {
    const char* what;
    std::uint16_t date;
    std::uint16_t time;
    std::uint8_t hundredths;  // the created time's 10 ms count (offset 13)
    text::Timestamp expected;
  };
  // A count of 137 adds 1.37 s, turning 09:58:30 into 09:58:31.370; 200 is past the largest count
  // and adds nothing. A bad time keeps the date at midnight, while a bad date or a year past 2050
  // gives a missing value, even though the words could hold years up to 2107.
  const Case cases[] = {
      {"modified", date(2024, 1, 15), time(9, 58, 30), 0, make_timestamp(2024, 1, 15, 9, 58, 30)},
      {"created with 10 ms", date(2024, 1, 15), time(9, 58, 30), 137,
       make_timestamp(2024, 1, 15, 9, 58, 31, 370 * ms)},
      {"created, an odd second", date(2024, 1, 15), time(9, 58, 30), 100,
       make_timestamp(2024, 1, 15, 9, 58, 31)},
      {"created, the largest count", date(2024, 1, 15), time(9, 58, 30), 199,
       make_timestamp(2024, 1, 15, 9, 58, 31, 990 * ms)},
      {"created, a count past 199", date(2024, 1, 15), time(9, 58, 30), 200,
       make_timestamp(2024, 1, 15, 9, 58, 30)},
      {"a leap day", date(2024, 2, 29), 0, 0, make_timestamp(2024, 2, 29)},
      {"a time out of range", date(2024, 3, 1), 0xFFFF, 0, make_timestamp(2024, 3, 1)},
      {"the first day", date(1980, 1, 1), 0, 0, make_timestamp(1980, 1, 1)},
      {"the last year taken", date(2050, 12, 31), time(23, 59, 58), 0,
       make_timestamp(2050, 12, 31, 23, 59, 58)},
      {"date word 0", 0, time(1, 2, 4), 0, text::Timestamp{}},
      {"no leap day", date(2023, 2, 29), 0, 0, text::Timestamp{}},
      {"month 13", date(2024, 13, 1), 0, 0, text::Timestamp{}},
      {"month 0", date(2024, 0, 1), 0, 0, text::Timestamp{}},
      {"day 0", date(2024, 4, 0), 0, 0, text::Timestamp{}},
      {"past 2050", date(2051, 1, 1), 0, 0, text::Timestamp{}},
      {"the last year the words hold", date(2107, 12, 31), 0, 0, text::Timestamp{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const text::Timestamp got = decode_fat_timestamp(c.date, c.time, c.hundredths);
    EXPECT_EQ(got, c.expected) << format_datetime(got);
    EXPECT_EQ(got.missing(), c.expected.missing());
    // Every decoded value that is present is marked local time; a missing one is not.
    EXPECT_EQ(got.is_local(), !c.expected.missing()) << "FAT keeps local time";
  }
  // Without a third argument no hundredths are added, and the seconds are printed whole.
  EXPECT_EQ(format_datetime(decode_fat_timestamp(date(2024, 1, 15), time(9, 58, 30))),
            "2024-01-15 09:58:30");
}

// A FAT volume built byte by byte in memory: 512-byte sectors and clusters, one FAT, the root
// region (FAT12/FAT16) or root cluster 2 (FAT32). Installed as drive C:, as the drive list
// lists a volume of that file-system name ("FAT" or "FAT32").
class MemFat {
 public:
  MemFat(std::string fs, std::uint32_t clusters, std::uint32_t root_entries = 64)
      : fs_(std::move(fs)), clusters_(clusters) {
    // Fewer than 4085 clusters makes the volume FAT12, otherwise FAT16, unless FAT32 is named.
    width_ = fs_ == "FAT32" ? 32 : (clusters < 4085 ? 12 : 16);
    // FAT size rounded up to whole sectors: for 100 FAT12 clusters, 102 entries of 12 bits take
    // 153 bytes, which is one sector.
    const std::uint32_t fat_sectors = ((clusters + 2) * width_ / 8 + 511) / 512;
    root_entries_ = fs_ == "FAT32" ? 0 : root_entries;
    // One boot sector, the FAT, then the root region; with 100 clusters and 64 root entries the
    // data area starts at sector 1 + 1 + 4 = 6. The root entry count is expected to be a multiple
    // of 16, as 64 and 512 are.
    data_start_ = 1 + fat_sectors + root_entries_ * 32 / 512;
    bytes.assign((data_start_ + clusters) * 512, 0);
    // Boot sector fields: bytes per sector at 11 and 12, sectors per cluster at 13, reserved
    // sectors at 14 and 15, FAT count at 16, and root entries at 17 and 18.
    bytes[12] = 2;  // 512 bytes per sector
    bytes[13] = 1;
    bytes[14] = 1;
    bytes[16] = 1;
    bytes[17] = static_cast<std::uint8_t>(root_entries_);
    bytes[18] = static_cast<std::uint8_t>(root_entries_ >> 8);
    if (fs_ == "FAT32") {
      bytes[36] = static_cast<std::uint8_t>(fat_sectors);
      bytes[37] = static_cast<std::uint8_t>(fat_sectors >> 8);
      bytes[44] = 2;
      // On FAT32 the root directory lives in cluster 2, so its chain must end there.
      set_fat(2, 0x0FFFFFFF);
    } else {
      bytes[22] = static_cast<std::uint8_t>(fat_sectors);
      bytes[23] = static_cast<std::uint8_t>(fat_sectors >> 8);
      bytes[46] = 1;  // keeps the reader's sector limit above the volume
    }
    // The 0x55 0xAA signature closes the boot sector.
    bytes[510] = 0x55;
    bytes[511] = 0xAA;
  }
  // The single FAT starts at sector 1, byte 512.
  void set_fat(std::uint32_t cluster, std::uint32_t value) {
    std::uint8_t* fat = bytes.data() + 512;
    if (width_ == 12) {
      // FAT12 packs two entries into three bytes: cluster n starts at byte n * 3 / 2. An even
      // cluster takes that byte and the low nibble of the next; an odd one takes the high nibble
      // and the whole next byte, keeping the neighbour's nibble.
      std::uint8_t* at = fat + cluster * 3 / 2;
      if (cluster % 2 == 0) {
        at[0] = value & 0xFF;
        at[1] = static_cast<std::uint8_t>((at[1] & 0xF0) | ((value >> 8) & 0x0F));
      } else {
        at[0] = static_cast<std::uint8_t>((at[0] & 0x0F) | ((value << 4) & 0xF0));
        at[1] = static_cast<std::uint8_t>(value >> 4);
      }
    } else {
      // FAT16 and FAT32 entries are 2 or 4 bytes, low byte first.
      for (int i = 0; i < width_ / 8; ++i)
        fat[cluster * (width_ / 8) + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
  }
  std::uint32_t end() const { return width_ == 32 ? 0x0FFFFFFF : (width_ == 16 ? 0xFFFF : 0xFFF); }
  // Entry slot `index` of a directory: cluster 0 is the FAT12/FAT16 root region.
  std::uint8_t* slot(std::uint32_t cluster, std::uint32_t index) {
    // Cluster 0 is the root region just before the data area; cluster n is sector data_start_ + n
    // - 2, one sector each, so every cluster holds 16 slots.
    const std::uint32_t sector =
        cluster == 0 ? data_start_ - root_entries_ * 32 / 512 : data_start_ + cluster - 2;
    return bytes.data() + sector * 512 + index * 32;
  }
  static void entry(std::uint8_t* at, const char (&name11)[12], std::uint8_t attr,
                    std::uint32_t cluster, std::uint32_t size) {
    // Bytes 0 to 10 hold the name, 11 the attributes, 20 and 21 the high word and 26 and 27 the
    // low word of the first cluster, and 28 to 31 the size; the created fields stay zero, so the
    // created time comes out missing.
    std::memcpy(at, name11, 11);
    at[11] = attr;
    at[20] = static_cast<std::uint8_t>(cluster >> 16);
    at[21] = static_cast<std::uint8_t>(cluster >> 24);
    at[26] = static_cast<std::uint8_t>(cluster);
    at[27] = static_cast<std::uint8_t>(cluster >> 8);
    for (int i = 0; i < 4; ++i) at[28 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    at[24] = 0x2F;  // 2024-01-15
    at[25] = 0x58;
  }
  // A long-name entry holding 13 characters of text from `from` (zero, then 0xFFFF padding).
  static void lfn(std::uint8_t* at, std::u16string_view text, std::size_t from) {
    static constexpr std::size_t offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    at[0] = 0x41;
    at[11] = 0x0F;
    for (std::size_t i = 0; i < 13; ++i) {
      const std::size_t k = from + i;
      // The unit right after the text is a zero and later units are 0xFFFF; for the 20-character
      // name read from 13, that gives 7 characters, one zero and 5 padding units.
      const char16_t c = k < text.size() ? text[k] : (k == text.size() ? u'\0' : char16_t{0xFFFF});
      at[offsets[i]] = static_cast<std::uint8_t>(c);
      at[offsets[i] + 1] = static_cast<std::uint8_t>(c >> 8);
    }
  }
  workflow::Drive install() {
    source = std::make_shared<volume::MemorySource>(bytes);
    workflow::Drive d = testing::memory_drive('c', source, volume::kind_from_name(fs_));
    // The total size counts the data clusters only, and no free space is reported.
    d.total_bytes = std::int64_t{clusters_} * 512;
    d.free_bytes = 0;
    return d;
  }
  std::vector<std::uint8_t> bytes;
  std::shared_ptr<volume::MemorySource> source;

 private:
  std::string fs_;
  std::uint32_t clusters_;
  int width_ = 12;
  std::uint32_t root_entries_ = 0;
  std::uint32_t data_start_ = 0;
};

class FatMemoryScanTest : public ::testing::Test {
 protected:
  // Scans the volume as drive C: into the test's catalogue; the scan's result.
  bool scan(MemFat& v) {
    const workflow::Drive drive = v.install();
    // The engine is called directly with the fixture's catalogue, run control and recording
    // channel, not through DriveScope.
    return scan_fat_volume(drive, catalogue_, run_, log_);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    // Paths end with a backslash, so path and name join as "C:\_OO.TXT".
    for (const auto& r : catalogue_.files()) out.push_back(r.path.str() + r.name.str());
    return out;
  }
  // at() throws when the record is absent, so a short catalogue fails the test rather than reading
  // past the end.
  const catalogue::FoundFile& file(std::size_t i) const { return catalogue_.files().at(i); }
  catalogue::Catalogue catalogue_;
  run::RunControl run_;
  messages::RecordingChannel log_;
};

using Names = std::vector<std::string>;

TEST_F(FatMemoryScanTest, ShortNamesFlagsAndSizes) {
  MemFat v("FAT32", 70000);
  MemFat::entry(v.slot(2, 0), "\xE5OO     TXT", 0x20, 10, 5);
  MemFat::entry(v.slot(2, 1), "\xE5          ", 0x20, 11, 5);  // one-letter name
  MemFat::entry(v.slot(2, 2), "\xE5OLUME  LBL", 0x28, 12, 5);  // volume label
  MemFat::entry(v.slot(2, 3),
                "\xE5"
                "ADBIT  TXT",
                0x60, 13, 5);                                  // reserved bit set
  MemFat::entry(v.slot(2, 4), "\xE5MPTY   TXT", 0x20, 14, 0);  // deleted, empty
  MemFat::entry(v.slot(2, 5), "\xE5IG     ISO", 0x20, 15, 3000000000u);
  MemFat::entry(v.slot(2, 6), "LIVE    TXT", 0x20, 16, 5);
  MemFat::entry(v.slot(2, 7),
                "\xE5"
                "A?B    TXT",
                0x20, 17, 5);  // a character no name may hold: listed all the same
  // _OO.TXT's created time: 2024-01-15 10:20:30 with a 10 ms count of 137 at offset 13.
  std::uint8_t* foo = v.slot(2, 0);
  foo[13] = 137;
  const std::uint16_t created_time = (10 << 11) | (20 << 5) | (30 / 2);
  foo[14] = static_cast<std::uint8_t>(created_time);
  foo[15] = static_cast<std::uint8_t>(created_time >> 8);
  foo[16] = 0x2F;  // 2024-01-15
  foo[17] = 0x58;
  v.set_fat(16, v.end());
  ASSERT_TRUE(scan(v));
  // Left out: the volume label, the reserved-bit entry, the empty file and the live file. A name
  // that is only the deletion byte is shown as U+03C3, and "?" stays in a listed name.
  EXPECT_EQ(names(), (Names{"C:\\_OO.TXT", "C:\\\u03C3", "C:\\_IG.ISO", "C:\\_A?B.TXT"}));
  // The count of 137 adds 1.37 s to 10:20:30, giving 31 s and 3,700,000 ticks.
  EXPECT_EQ(file(0).created, text::make_timestamp(2024, 1, 15, 10, 20, 31, 3'700'000));
  EXPECT_TRUE(file(0).created.is_local());
  EXPECT_EQ(file(0).modified, text::make_timestamp(2024, 1, 15));
  const auto& big = file(2);
  // Three billion bytes is beyond a 32-bit signed range and must still come out whole.
  EXPECT_EQ(big.size, 3000000000LL);
  EXPECT_EQ(big.first_cluster, 15);
  EXPECT_EQ(big.entry_cluster, 2);
  // Slot 5 of cluster 2 lies 5 * 32 = 160 bytes in.
  EXPECT_EQ(big.entry_offset, 5 * 32);
  EXPECT_EQ(big.parent_dir, catalogue::ROOT_FOLDER_ID);
  EXPECT_EQ(format_datetime(big.modified), "2024-01-15 00:00:00");
  EXPECT_TRUE(big.created.missing());
  EXPECT_EQ(file(0).quality, 100);
}

TEST_F(FatMemoryScanTest, LoopingChainsAndSelfContainingFoldersEnd) {
  MemFat v("FAT", 100);
  // The FILLER entries below are live and empty, so none are listed; they leave no unused slot, so
  // the walk cannot stop early and must break the loop itself.
  MemFat::entry(v.slot(0, 0), "LOOP       ", 0x10, 3, 0);
  MemFat::entry(v.slot(0, 1), "SELF       ", 0x10, 5, 0);
  MemFat::entry(v.slot(0, 2), "AWAY       ", 0x10, 4000, 0);  // outside the volume
  // A last folder tells how many directories the walk took before it: the directory with
  // folder id k + 5 is the scan's k-th.
  MemFat::entry(v.slot(0, 3), "LAST       ", 0x10, 7, 0);
  v.set_fat(7, v.end());
  MemFat::entry(v.slot(7, 0), "\xE5ND     TXT", 0x20, 23, 10);
  v.set_fat(3, 4);
  // Clusters 3 and 4 point to each other, so each deleted file must be listed once and the walk
  // must end.
  v.set_fat(4, 3);  // 3 -> 4 -> 3 -> ...
  MemFat::entry(v.slot(3, 0), ".          ", 0x10, 3, 0);
  MemFat::entry(v.slot(3, 1), "\xE5OO     TXT", 0x20, 20, 10);
  for (std::uint32_t i = 2; i < 16; ++i) MemFat::entry(v.slot(3, i), "FILLER  TXT", 0x20, 0, 0);
  MemFat::entry(v.slot(4, 0),
                "\xE5"
                "AR     TXT",
                0x20, 21, 10);
  for (std::uint32_t i = 1; i < 16; ++i) MemFat::entry(v.slot(4, i), "FILLER  TXT", 0x20, 0, 0);
  v.set_fat(5, v.end());
  MemFat::entry(v.slot(5, 0), ".          ", 0x10, 5, 0);
  MemFat::entry(v.slot(5, 1), "INNER      ", 0x10, 5, 0);  // the folder itself again
  MemFat::entry(v.slot(5, 2),
                "\xE5"
                "AZ     TXT",
                0x20, 22, 10);
  ASSERT_TRUE(scan(v));
  EXPECT_EQ(names(), (Names{"C:\\LOOP\\_OO.TXT", "C:\\LOOP\\_AR.TXT", "C:\\SELF\\_AZ.TXT",
                            "C:\\LAST\\_ND.TXT"}));
  // Root, LOOP and SELF only were taken before LAST.
  EXPECT_EQ(file(3).parent_dir, catalogue::ROOT_FOLDER_ID + 3);
}

TEST_F(FatMemoryScanTest, DeletedFoldersAreWalkedWhileTheirFirstClusterStillHoldsThem) {
  MemFat v("FAT", 100);
  // Cluster 6 begins with text, not a "." entry, so it no longer holds the folder and _UNK.TXT is
  // not listed.
  MemFat::entry(v.slot(0, 0), "\xE5OLD       ", 0x10, 6, 0);  // cluster reused for file data
  MemFat::entry(v.slot(0, 1),
                "\xE5"
                "EW        ",
                0x10, 7, 0);
  std::memcpy(v.slot(6, 0), "HELLO WORLD", 11);
  MemFat::entry(v.slot(6, 1), "\xE5UNK    TXT", 0x20, 30, 10);
  // Cluster 7 still starts with "." pointing to itself, so this deleted folder is walked and its
  // live KEPT.TXT is listed; the deleted fillers are empty and stay out.
  MemFat::entry(v.slot(7, 0), ".          ", 0x10, 7, 0);
  MemFat::entry(v.slot(7, 1), "..         ", 0x10, 0, 0);
  MemFat::entry(v.slot(7, 2), "KEPT    TXT", 0x20, 31, 10);  // live entry in a deleted folder
  for (std::uint32_t i = 3; i < 16; ++i) MemFat::entry(v.slot(7, i), "\xE5ILLER  TXT", 0x20, 32, 0);
  // Cluster 8 follows physically and holds entries, but it is in use: the deleted folder
  // does not go on there.
  MemFat::entry(v.slot(8, 0),
                "\xE5"
                "EYOND  TXT",
                0x20, 33, 10);
  v.set_fat(8, v.end());
  ASSERT_TRUE(scan(v));
  // The deleted folder's name is shown with "_" for the deletion byte.
  EXPECT_EQ(names(), (Names{"C:\\_EW\\KEPT.TXT"}));
  const auto folder = catalogue_.find_folder(0, file(0).parent_dir);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->name.str(), "_EW");
  EXPECT_EQ(folder->deleted, 1);
}

TEST_F(FatMemoryScanTest, RootRegionWithEveryEntryInUseEndsAfterItsLastEntry) {
  // 512 root entries fill 32 sectors, so slot 511 is the last one in the region.
  MemFat v("FAT", 200, 512);
  for (std::uint32_t i = 0; i < 511; ++i) MemFat::entry(v.slot(0, i), "LIVE    TXT", 0x20, 2, 1);
  MemFat::entry(v.slot(0, 511),
                "\xE5"
                "AST    TXT",
                0x20, 3, 7);
  // The first data cluster right behind the region looks like more entries.
  MemFat::entry(v.slot(2, 0), "\xE5HOST   TXT", 0x20, 4, 7);
  v.set_fat(2, v.end());
  ASSERT_TRUE(scan(v));
  EXPECT_EQ(names(), (Names{"C:\\_AST.TXT"}));
  EXPECT_EQ(file(0).entry_cluster, 0);
  // Entry cluster 0 means the root region, and slot 511 is 16352 bytes in.
  EXPECT_EQ(file(0).entry_offset, 511 * 32);
}

TEST_F(FatMemoryScanTest, LongNameAcrossAClusterBoundary) {
  MemFat v("FAT", 100);
  MemFat::entry(v.slot(0, 0), "DIR        ", 0x10, 3, 0);
  v.set_fat(3, 9);  // the directory continues in cluster 9, not the next one
  v.set_fat(9, v.end());
  MemFat::entry(v.slot(3, 0), ".          ", 0x10, 3, 0);
  for (std::uint32_t i = 1; i < 14; ++i) MemFat::entry(v.slot(3, i), "FILLER  TXT", 0x20, 0, 0);
  const std::u16string name = u"Long name across.txt";
  // Long-name pieces are stored last piece first: slot 14 holds characters 13 to 19 and slot 15
  // characters 0 to 12, right before the short entry in cluster 9.
  MemFat::lfn(v.slot(3, 14), name, 13);
  MemFat::lfn(v.slot(3, 15), name, 0);
  // Both pieces are marked deleted, which overwrites the 0x41 that lfn wrote.
  v.slot(3, 14)[0] = v.slot(3, 15)[0] = 0xE5;
  MemFat::entry(v.slot(9, 0), "\xE5ONGNA~1TXT", 0x20, 40, 100);
  MemFat::entry(v.slot(4, 0), "\xE5RONG   TXT", 0x20, 41, 100);  // physically next cluster
  ASSERT_TRUE(scan(v));
  EXPECT_EQ(names(), (Names{"C:\\DIR\\Long name across.txt"}));
  // The record points at the first long-name entry, not at the short entry in cluster 9.
  EXPECT_EQ(file(0).entry_cluster, 3);
  EXPECT_EQ(file(0).entry_offset, 14 * 32);
  EXPECT_EQ(file(0).first_cluster, 40);
}

TEST_F(FatMemoryScanTest, StopFlagEndsTheScanAndKeepsWhatWasFound) {
  MemFat v("FAT", 1000, 512);
  // 300 deleted one-byte files, all pointing to cluster 5.
  for (std::uint32_t i = 0; i < 300; ++i) MemFat::entry(v.slot(0, i), "\xE5ILE    TXT", 0x20, 5, 1);
  int pumps = 0;
  run_.event_pump = [&] {
    // The 50th call asks to stop; the scan still reports success and keeps the 50 records found by
    // then.
    if (++pumps == 50) run_.request_stop();
  };
  ASSERT_TRUE(scan(v));
  EXPECT_EQ(catalogue_.deleted_count(), 50);
  EXPECT_EQ(pumps, 50);
}

// Runs a shell script with mtools pinned to plain settings.
testing::CommandResult mtools(const std::string& script) {
  // MTOOLSRC=/dev/null keeps a user's mtools settings out, TZ=UTC fixes the times written, and set
  // -e ends the script at the first failing command.
  return run_command("export MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null TZ=UTC; set -e; " + script);
}

TEST_F(FatMemoryScanTest, PathsNameAtMostTheTwentyLowestFolders) {
  if (!testing::have_program("mmd")) GTEST_SKIP() << "mtools is not installed";
  testing::TempDir dir;
  const std::string img = dir.path() + "/deep.img";
  // seq -w pads to two digits, so the folders are L01 to L25, each inside the one before, and
  // DEEP.TXT is deleted in L25.
  std::string script = "truncate -s 2M " + img + "; mkfs.fat -F 12 " + img +
                       " >/dev/null; p=;"
                       "for i in $(seq -w 1 25); do p=$p/L$i; mmd -i " +
                       img +
                       " ::$p; done;"
                       "echo hello > " +
                       dir.path() + "/f; mcopy -i " + img + " " + dir.path() +
                       "/f ::$p/DEEP.TXT; mdel -i " + img + " ::$p/DEEP.TXT";
  ASSERT_EQ(mtools(script).exit_code, 0);
  DriveScope s(img);
  ASSERT_TRUE(s.scan());
  ASSERT_EQ(s.catalogue.deleted_count(), 1);
  std::string expected = "C:\\";
  // Only the twenty lowest folders, L06 to L25, appear in the path, and the folder list holds
  // those twenty.
  for (int i = 6; i <= 25; ++i)
    expected += "L" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\\";
  EXPECT_EQ(s.catalogue.files()[0].path.str(), expected);
  EXPECT_EQ(s.catalogue.files()[0].name.str(), "_EEP.TXT");
  EXPECT_EQ(s.catalogue.folders(0).size(), 20u);
}

}  // namespace
}  // namespace fennick::fat
