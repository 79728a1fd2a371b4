// fennick-cli clean on small NTFS volumes mounted through ntfs-3g: after --free-space no
// deleted file's content can be recovered or found anywhere on the image, after --entries
// neither our scan nor The Sleuth Kit finds the deleted files, and the user's files and
// folders stay as they were. Also the command's usage errors and its refusal of a volume
// that is not mounted.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "support/command.h"
#include "support/file_contents.h"
#include "support/fixtures.h"
#include "support/marked_content.h"
#include "support/mounted_ntfs.h"
#include "support/tree_listing.h"

namespace fennick::testing {
namespace {

namespace fs = std::filesystem;

// The scan's rows (drive record name path size ...) whose name starts with the prefix.
std::map<std::string, std::string> scanned_records(const std::string& image,
                                                   const std::string& prefix) {
  // Reads the CLI's tab-separated scan output and keeps rows by their third cell, the name,
  // mapping each name to the second cell, the record. Cells after the name are never read.
  const CommandResult r = run_cli("scan --format tsv " + shell_quote(image));
  std::map<std::string, std::string> by_name;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream cells(line);
    std::string drive, record, name;
    std::getline(cells, drive, '\t');
    std::getline(cells, record, '\t');
    std::getline(cells, name, '\t');
    // If two rows share a name, the later row's record replaces the earlier one, so a duplicate
    // name counts once in the map's size.
    if (name.starts_with(prefix)) by_name[name] = record;
  }
  return by_name;
}

std::vector<std::uint8_t> recover_record(const std::string& image, const std::string& record,
                                         const std::string& to) {
  // The folder is emptied and made again first, so that the one file read below is this record's
  // and not one left by an earlier call.
  run_command("rm -rf " + shell_quote(to) + " && mkdir -p " + shell_quote(to));
  run_cli("recover --record " + record + " --to " + shell_quote(to) + " " + shell_quote(image));
  // Returns the first entry the directory gives. If recovery wrote nothing, the empty vector comes
  // back, and it compares unequal to any non-empty original.
  for (const auto& entry : fs::directory_iterator(to)) return read_bytes(entry.path().string());
  return {};
}

TEST(CliCleanTest, UsageErrorsAndAVolumeThatIsNotMounted) {
  const std::string fat = fixture_image("fat16.img");
  if (fat.empty()) GTEST_SKIP() << "fat16.img fixture missing";
  struct Case {
    std::string args;
    int exit_code;
    std::string message;
  };
  // Usage errors exit with 2, while a volume that cannot be read or is not mounted exits with 3.
  // fat16.img is never mounted here, so the last case is refused even with all three jobs asked
  // for.
  const std::vector<Case> cases = {
      {"clean " + shell_quote(fat), 2, "at least one of --entries, --tips, --free-space"},
      {"clean --tips", 2, "exactly one volume"},
      {"clean --tips " + shell_quote(fat) + " " + shell_quote(fat), 2, "exactly one volume"},
      {"clean --wipe-all " + shell_quote(fat), 2, "unknown option: --wipe-all"},
      {"clean --free-space /nonexistent.img", 3, "cannot read volume /nonexistent.img"},
      {"clean --entries --tips --free-space " + shell_quote(fat), 3,
       "Not mounted; mount it first to clean it: "},
  };
  // The hash taken before the cases and compared after them shows that no case wrote to the shared
  // fixture.
  const std::string before = sha256_of(fat);
  for (const Case& c : cases) {
    const CommandResult r = run_cli(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    // "Erase" starts each job's progress line, as the later tests show, so its absence means the
    // refusal came before any job began.
    EXPECT_EQ(r.err.find("Erase"), std::string::npos) << "no job starts: " << c.args;
  }
  EXPECT_EQ(sha256_of(fat), before);
}

TEST(CliCleanTest, FreeSpaceLeavesNoByteOfDeletedFilesAndKeepsLiveOnes) {
  if (!can_mount_ntfs()) GTEST_SKIP() << "needs root, /dev/fuse, mkntfs and ntfs-3g";
  NtfsImage v(24);
  const std::vector<std::size_t> live_sizes = {5000, 30000, 70001};
  // Sizes such as 70001 and 333333 are not multiples of 4096, so their last cluster is only partly
  // filled.
  const std::vector<std::size_t> gone_sizes = {9000, 20000, 45000, 150000, 333333};
  std::map<std::string, std::vector<std::uint8_t>> gone;
  ASSERT_TRUE(v.mount());
  run_command("mkdir -p " + shell_quote(v.path("docs/old")));
  for (std::size_t i = 0; i < live_sizes.size(); ++i) {
    ASSERT_TRUE(write_bytes(v.path("docs/live" + std::to_string(i) + ".bin"),
                            marked_content("live" + std::to_string(i), live_sizes[i])));
  }
  for (std::size_t i = 0; i < gone_sizes.size(); ++i) {
    const std::string name = "secret" + std::to_string(i) + ".bin";
    gone[name] = marked_content("SECRET" + std::to_string(i), gone_sizes[i]);
    ASSERT_TRUE(write_bytes(v.path("docs/old/" + name), gone[name]));
  }
  // The files are deleted through the mounted volume, so their records and clusters stay on the
  // image until a clean.
  run_command("rm " + shell_quote(v.path("docs/old")) + "/secret*");
  v.unmount();

  // Before: every deleted file is found and comes back whole.
  const auto records = scanned_records(v.image(), "secret");
  // All five deleted files must be found and come back whole before the clean; otherwise the later
  // checks could pass without proving anything.
  ASSERT_EQ(records.size(), gone.size());
  for (const auto& [name, record] : records) {
    EXPECT_EQ(recover_record(v.image(), record, v.scratch() + "/out"), gone[name]) << name;
  }

  ASSERT_TRUE(v.mount());
  std::map<std::string, std::string> live_hashes;
  for (std::size_t i = 0; i < live_sizes.size(); ++i) {
    const std::string p = v.path("docs/live" + std::to_string(i) + ".bin");
    live_hashes[p] = sha256_of(p);
  }
  const std::vector<std::string> root_before = folder_listing(v.mount_point());
  const std::int64_t free_before = v.free_bytes();
  const CommandResult r = run_cli("clean --free-space " + shell_quote(v.image()));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, " Erase free space ...\n Ok\n");
  EXPECT_EQ(folder_listing(v.mount_point()), root_before) << "no DELTEMP or counter file is left";
  // The space comes back; what the MFT grew by to hold the small cleanup files stays (a record
  // per file, well inside a cluster per file).
  const std::int64_t free_after = v.free_bytes();
  EXPECT_LE(free_after, free_before);
  // The free space may shrink by at most 16 × 4096 = 65536 bytes.
  EXPECT_GE(free_after, free_before - 16 * 4096);
  for (const auto& [path, hash] : live_hashes) EXPECT_EQ(sha256_of(path), hash) << path;
  v.unmount();

  for (const auto& [name, record] : records) {
    const std::vector<std::uint8_t> recovered =
        recover_record(v.image(), record, v.scratch() + "/out");
    const std::vector<std::uint8_t>& original = gone[name];
    // Counts equal bytes at the same offsets over the shorter length. Fewer than 1/64 of the
    // original must match, for example under 140 of secret0's 9000 bytes. An empty recovery gives
    // 0 matches and passes.
    std::size_t same = 0;
    for (std::size_t i = 0; i < std::min(recovered.size(), original.size()); ++i)
      same += recovered[i] == original[i];
    EXPECT_LT(same, original.size() / 64) << name << ": recovered bytes still match the original";
  }
  // Not a line of any deleted file is left anywhere on the volume.
  const std::vector<std::uint8_t> image = read_bytes(v.image());
  for (std::size_t i = 0; i < gone_sizes.size(); ++i) {
    // The whole raw image is searched for each deleted file's label followed by '@'.
    EXPECT_FALSE(contains(image, "SECRET" + std::to_string(i) + "@")) << i;
  }
  // A live file's label is still found by the same search, so the misses above come from the clean
  // and not from a search that can never match.
  EXPECT_TRUE(contains(image, "live1@")) << "the live files are still on the image";
}

TEST(CliCleanTest, DirectoryEntriesLeaveNoDeletedRecordToFind) {
  if (!can_mount_ntfs() || !have_program("fls"))
    GTEST_SKIP() << "needs root, /dev/fuse, mkntfs, ntfs-3g, sleuthkit";
  NtfsImage v(16);
  ASSERT_TRUE(v.mount());
  // TMPDIR000000 is the user's own folder, named like the job's temporary folders, to check that
  // the job removes only what it made.
  run_command("mkdir -p " + shell_quote(v.path("old")) + " " + shell_quote(v.path("TMPDIR000000")));
  ASSERT_TRUE(write_bytes(v.path("TMPDIR000000/mine.txt"), marked_content("mine", 100)));
  for (int i = 0; i < 40; ++i) {
    // Even i go under old/ and odd i into the root, 20 each, with sizes from 300 to 300 + 100 × 39
    // = 4200 bytes.
    const std::string folder = i % 2 == 0 ? "old/" : "";
    ASSERT_TRUE(write_bytes(v.path(folder + "gone" + std::to_string(i) + ".txt"),
                            marked_content("gone" + std::to_string(i), 300 + 100 * i)));
  }
  run_command("rm " + shell_quote(v.path("old")) + "/gone* " + shell_quote(v.mount_point()) +
              "/gone*");
  v.unmount();
  // fls lists deleted entries (-d) recursively (-r) with full paths (-p), and grep -c prints the
  // count of matching lines, "0\n" when there is none.
  const auto fls_deleted = [&] {
    return run_command("fls -r -d -p " + shell_quote(v.image()) + " | grep -c gone").out;
  };
  ASSERT_EQ(scanned_records(v.image(), "gone").size(), 40u);
  ASSERT_NE(fls_deleted(), "0\n");

  ASSERT_TRUE(v.mount());
  const std::vector<std::string> root_before = folder_listing(v.mount_point());
  const std::string mine = sha256_of(v.path("TMPDIR000000/mine.txt"));
  const CommandResult r = run_cli("clean --entries " + shell_quote(v.image()));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, " Erase directory entries ...\n Ok\n");
  EXPECT_EQ(folder_listing(v.mount_point()), root_before)
      << "no TMPDIR folder of the job's is left";
  // The user's folder keeps exactly its one file, and the next check shows its content is
  // unchanged.
  EXPECT_EQ(folder_listing(v.path("TMPDIR000000")), std::vector<std::string>{"mine.txt"})
      << "a folder of the user's under a job's name is left alone";
  EXPECT_EQ(sha256_of(v.path("TMPDIR000000/mine.txt")), mine);
  v.unmount();

  // After the clean, neither the CLI's scan nor The Sleuth Kit lists any deleted "gone" entry.
  EXPECT_TRUE(scanned_records(v.image(), "gone").empty());
  EXPECT_EQ(fls_deleted(), "0\n");
}

}  // namespace
}  // namespace fennick::testing
