// NTFS recovery and wipe on the fixture volume: byte-identical content for resident,
// fragmented, sparse and compressed files against the fixture's record and icat; the wipe of
// one record on a copy, checked byte by byte and with fls; refusals that write nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "catalogue/catalogue.h"
#include "engine/engine.h"
#include "messages/message_ids.h"
#include "messages/program_texts.h"
#include "messages/status_channel.h"
#include "support/command.h"
#include "support/drive_scope.h"
#include "support/file_contents.h"
#include "support/fixtures.h"
#include "support/found_paths.h"
#include "support/temp_dir.h"
#include "support/truth_files.h"
#include "volume/volume_source.h"
#include "workflow/wipe_run.h"

namespace fennick::ntfs {
namespace {

using testing::sha256_of;

using testing::DriveScope;

using catalogue::FoundFile;
using engine::WipeOutcome;
using testing::read_bytes;
using testing::run_command;
using testing::shell_quote;
using testing::slash_path;

// Runs the scan on the scope's drive and returns a copy of what the catalogue then lists. A failed
// scan is recorded as a test failure without stopping the test. Callers that rescan must clear the
// catalogue first, as the wipe test does.
std::vector<FoundFile> scan_all(DriveScope& s) {
  EXPECT_TRUE(s.scan());
  return s.catalogue.files();
}

// Does a linear search by exact name and returns the first match, or nullptr when there is none.
// The pointer stays valid only while the vector it points into lives unchanged.
const FoundFile* named(const std::vector<FoundFile>& files, const std::string& name) {
  for (const auto& f : files) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// Recovers each found file that the truth table knows and that was not overwritten, then checks
// its size, SHA-256, permissions and log line. The kinds set records which cases were exercised,
// so the test fails if the fixture stops covering one of them.
TEST(NtfsRecoveryTest, RecoversEveryIntactDeletedFileByteForByte) {
  const std::string image = testing::fixture_image("ntfs.img");
  if (image.empty()) GTEST_SKIP() << "ntfs.img fixture not built";
  // Taken before any recovery and compared at the end, to show that recovery only reads the
  // volume.
  const std::string before = sha256_of(image);
  std::map<std::string, testing::TruthEntry> truth;  // by path
  // Keys the truth entries by slash path so each found file can be looked up directly; if two
  // entries share a path, the later one wins.
  for (const testing::TruthEntry& t : testing::read_truth(image)) truth[t.path] = t;
  DriveScope s(image);
  const auto files = scan_all(s);
  testing::TempDir out;
  const messages::RecordingChannel& log = s.channel;

  std::set<std::string> kinds;
  int recovered = 0;
  for (const FoundFile& f : files) {
    const auto t = truth.find(slash_path(f));
    // Files unknown to the truth table, and overwritten ones whose clusters now hold other data,
    // have no expected content, so they are skipped.
    if (t == truth.end() || t->second.state == "deleted-overwritten") continue;
    // Naming each output by record number keeps two deleted files with the same name from writing
    // over each other.
    const std::string output = out.path() + "/" + std::to_string(f.record_no);
    const engine::RecoveryResult result = s.recover(f, output);
    EXPECT_TRUE(result.output_created);
    EXPECT_FALSE(result.failed) << slash_path(f);
    EXPECT_EQ(result.bytes_written, t->second.size) << slash_path(f);
    EXPECT_EQ(sha256_of(output), t->second.sha256)
        << slash_path(f) << " (" << t->second.state << ")";
    struct stat st {};
    ASSERT_EQ(::stat(output.c_str(), &st), 0);
    // Masking with 0777 keeps only the permission bits, so the file-type bits do not disturb the
    // comparison with 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "recovered files are for their owner only";
    EXPECT_TRUE(log.has_line_starting(" Undeleted successfully: " + output));
    ++recovered;
    kinds.insert(t->second.state);
    // Anything under 4096 bytes fits in one cluster of this fixture, whose clusters the other
    // tests take as 4096 bytes.
    if (f.size < 4096) kinds.insert("small");
    if (slash_path(f).starts_with("/Compressed/")) kinds.insert("compressed");
    if (f.name.str().find("Sparse") != std::string::npos) kinds.insert("sparse");
  }
  EXPECT_GE(recovered, 15);
  for (const char* kind :
       {"small", "compressed", "sparse", "deleted-fragmented", "deleted-in-folder"}) {
    EXPECT_TRUE(kinds.count(kind)) << "no " << kind << " file recovered";
  }
  EXPECT_EQ(sha256_of(image), before) << "recovery never writes to the volume";
}

// Both output paths are reused for every file, so each iteration overwrites the last one's bytes.
// The recovery's own result is not checked here; only the bytes are compared, and only where icat
// exits with status 0 and gives output.
TEST(NtfsRecoveryTest, AgreesWithIcatWhereIcatExtractsTheFile) {
  const std::string image = testing::fixture_image("ntfs.img");
  if (image.empty()) GTEST_SKIP() << "ntfs.img fixture not built";
  if (!testing::have_program("icat")) GTEST_SKIP() << "icat missing";
  DriveScope s(image);
  const auto files = scan_all(s);
  testing::TempDir out;
  int compared = 0;
  for (const FoundFile& f : files) {
    const std::string ours = out.path() + "/ours";
    const std::string theirs = out.path() + "/icat";
    s.recover(f, ours);
    const auto r = run_command("icat " + shell_quote(image) + " " + std::to_string(f.record_no) +
                               " > " + shell_quote(theirs) + " 2>/dev/null");
    // A nonzero exit from icat leaves nothing to compare for this record.
    if (r.exit_code != 0) continue;
    const auto icat_bytes = read_bytes(theirs);
    if (icat_bytes.empty() && f.size > 0) continue;  // icat gave up on this record
    EXPECT_EQ(read_bytes(ours), icat_bytes) << f.name.str();
    ++compared;
  }
  EXPECT_GE(compared, 10);
}

TEST(NtfsRecoveryTest, StopKeepsWhatWasWrittenAndFailuresAreLogged) {
  const std::string image = testing::fixture_image("ntfs.img");
  if (image.empty()) GTEST_SKIP() << "ntfs.img fixture not built";
  DriveScope s(image);
  const auto files = scan_all(s);
  const FoundFile* photo = named(files, "写真.jpg");
  ASSERT_NE(photo, nullptr);
  testing::TempDir out;
  const messages::RecordingChannel& log = s.channel;
  {
    // Cleared so that has_line_starting sees only this block's lines.
    s.channel.lines.clear();
    int pumps = 0;
    // The test expects one pump call per cluster written. The stop requested on the tenth call
    // therefore leaves 10 × 4096 = 40960 bytes.
    s.run.event_pump = [&] {
      if (++pumps == 10) s.run.request_stop();
    };
    const std::string output = out.path() + "/stopped.jpg";
    const engine::RecoveryResult result = s.recover(*photo, output);
    EXPECT_TRUE(result.output_created);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.bytes_written, 10 * 4096) << "whole clusters up to the stop";
    EXPECT_EQ(read_bytes(output).size(), 10u * 4096);
    EXPECT_TRUE(log.has_line_starting(" Process interrupted: " + output));
    // Clears the stop request and the pump so they do not carry into the blocks below, which use
    // the same run.
    s.run.clear_stop();
    s.run.event_pump = nullptr;
  }
  {
    // An output file that cannot be made is a failure before the engine runs.
    const engine::RecoveryResult result = s.recover(*photo, out.path() + "/no such folder/x.jpg");
    EXPECT_FALSE(result.output_created);
    EXPECT_TRUE(result.failed);
  }
  {
    // A record number past the MFT: the output stays empty and the failure is said.
    s.channel.lines.clear();
    FoundFile gone = *photo;
    // 1 << 30 is 1073741824, far past any record of the fixture's MFT.
    gone.record_no = 1 << 30;
    const engine::RecoveryResult result = s.recover(gone, out.path() + "/gone.jpg");
    EXPECT_TRUE(result.failed);
    // read_bytes is empty whether the output file was left empty or never made.
    EXPECT_TRUE(read_bytes(out.path() + "/gone.jpg").empty());
    EXPECT_TRUE(log.has_line_starting(" Error: "));
    EXPECT_FALSE(log.has_line_starting(" Undeleted successfully"));
  }
}

// A compressed file one of whose units no longer decodes (its first stored cluster now holds a
// chunk whose back-reference points before the chunk): the file is written whole, the unit as
// far as it decodes and zeros after, and it is told as damaged, with the bytes named, by the
// engine, the command line's end line, its exit status and the manifest: never "recovered".
TEST(NtfsRecoveryTest, ACompressedUnitThatDoesNotDecodeIsToldAsDamagedNeverRecovered) {
  const std::string fixture = testing::fixture_image("ntfs.img");
  if (fixture.empty()) GTEST_SKIP() << "ntfs.img fixture not built";
  if (!testing::have_program("istat") || !testing::have_program("icat")) {
    GTEST_SKIP() << "istat and icat (sleuthkit) missing";
  }
  testing::TempDir dir;
  // Invoked at once with its own scope on the untouched fixture, so that scope ends before the
  // damaged copy is opened. It returns a copy of the FoundFile because the vector it was found in
  // dies with the lambda.
  const auto intact = [&] {
    DriveScope s(fixture);
    const auto files = scan_all(s);
    const FoundFile* f = named(files, "server.log");
    return f ? std::optional<FoundFile>(*f) : std::nullopt;
  }();
  ASSERT_TRUE(intact.has_value());
  // A compression unit here is 16 clusters of 4096 bytes, so 65536 bytes. A size above 65536 +
  // 4096 = 69632 puts data in the second unit beyond its first cluster.
  ASSERT_GT(intact->size, 65536 + 4096) << "a file of two units or more";
  const std::string record = std::to_string(intact->record_no);
  // The clusters of the second unit as istat lists them (sparse ones as 0).
  const auto istat = run_command("istat " + shell_quote(fixture) + " " + record);
  ASSERT_EQ(istat.exit_code, 0);
  const std::size_t data = istat.out.find("$DATA");
  ASSERT_NE(data, std::string::npos) << istat.out;
  // Reading starts on the line after the $DATA heading. Whitespace-separated words are collected
  // while they are all digits, so the first non-number ends the cluster list.
  std::istringstream list(istat.out.substr(istat.out.find('\n', data) + 1));
  std::vector<std::int64_t> clusters;
  for (std::string word; list >> word && std::all_of(word.begin(), word.end(), ::isdigit);) {
    clusters.push_back(std::stoll(word));
  }
  ASSERT_GT(clusters.size(), 16u);
  // Index 16 is the 17th cluster, VCN 16, the first of the second unit. A 0 there would mean a
  // sparse cluster with nothing stored to damage.
  const std::int64_t unit_cluster = clusters[16];
  ASSERT_NE(unit_cluster, 0);
  const std::string whole = dir.path() + "/whole";
  // icat's output of the intact file is the reference that the damaged recovery is compared
  // against.
  ASSERT_EQ(run_command("icat " + shell_quote(fixture) + " " + record + " > " + shell_quote(whole))
                .exit_code,
            0);

  const std::string image = dir.path() + "/damaged-unit.img";
  // The whole fixture is read into memory and patched there, then written to a new image, so the
  // shared fixture is never modified.
  std::vector<std::uint8_t> bytes = read_bytes(fixture);
  // Header 0xB002: a compressed chunk of 3 data bytes; flag 0x01: the first token is a
  // back-reference, which at the chunk's first byte can only point before it.
  const std::uint8_t bad_chunk[] = {0x02, 0xB0, 0x01, 0x00, 0x00};
  // The chunk goes at the byte offset of the unit's first cluster, for example cluster 1000 × 4096
  // = 4096000.
  std::copy(std::begin(bad_chunk), std::end(bad_chunk),
            bytes.begin() + static_cast<std::ptrdiff_t>(unit_cluster * 4096));
  {
    // The temporary stream is flushed and closed at the end of this statement, before the image is
    // opened below.
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  // The damaged unit spans bytes 65536 to 131071, clipped to the file size. For example, a size of
  // 100000 gives unit_end 100000 and the named range "65536-99999". damaged_ranges uses the same
  // start with an exclusive end.
  const std::int64_t unit_end = std::min<std::int64_t>(2 * 65536, intact->size);
  const std::string named_range = "65536-" + std::to_string(unit_end - 1);

  DriveScope s(image);
  const auto files = scan_all(s);
  const FoundFile* f = named(files, "server.log");
  ASSERT_NE(f, nullptr);
  const std::string output = dir.path() + "/server.log";
  const engine::RecoveryResult result = s.recover(*f, output);
  EXPECT_FALSE(result.failed);
  EXPECT_EQ(result.outcome(), engine::RecoveryOutcome::damaged_units);
  EXPECT_EQ(result.damaged_ranges, (engine::ByteRanges{{65536, unit_end}}));
  EXPECT_EQ(s.channel.lines.back(),
            " Recovered with damaged compressed units, zeros where they did not decode: " + output +
                ": " + named_range);
  EXPECT_FALSE(s.channel.has_line_starting(" Undeleted successfully"));
  // Every unit but the damaged one is the file's; the damaged one is zeros.
  std::vector<std::uint8_t> expected = read_bytes(whole);
  // The reference is the intact file with the damaged unit's bytes set to zero, which is what
  // recovery must produce.
  std::fill(expected.begin() + 65536, expected.begin() + unit_end, 0);
  EXPECT_TRUE(read_bytes(output) == expected);

  // The command line: not counted as recovered, status 1, the manifest says "damaged".
  const std::string out = dir.path() + "/out";
  const auto cli =
      testing::run_cli("recover --record " + record + " --to " + shell_quote(out) + " --manifest " +
                       shell_quote(dir.path() + "/m.sha256") + " " + shell_quote(image));
  EXPECT_EQ(cli.exit_code, 1) << cli.err;
  EXPECT_NE(cli.err.find(" Files recovered: 0, with damaged compressed units: 1, not recovered: 0"),
            std::string::npos)
      << cli.err;
  // The manifest table lands beside the given path with a .tsv suffix. Its first line is a header
  // and the second is this file's row.
  std::ifstream table(dir.path() + "/m.sha256.tsv");
  std::string header, row;
  std::getline(table, header);
  std::getline(table, row);
  EXPECT_NE(row.find("\tdamaged\t" + named_range + "\t"), std::string::npos) << row;
}

// ---- wipe -------------------------------------------------------------------------------------

std::size_t record_position(const FoundFile& f) {
  // The byte offset is cluster × 4096 + offset; for example, cluster 10 at offset 3072 gives
  // 44032. The calculation assumes 4096-byte clusters.
  return static_cast<std::size_t>(f.entry_cluster * 4096 + f.entry_offset);
}

TEST(NtfsWipeTest, ZeroesExactlyTheOneRecordAfterWhichNeitherWeNorFlsListTheFile) {
  const std::string fixture = testing::fixture_image("ntfs.img");
  if (fixture.empty()) GTEST_SKIP() << "ntfs.img fixture not built";
  testing::TempDir dir;
  const std::string image = dir.path() + "/copy.img";
  // Wiping a copy keeps the shared fixture intact for the other tests.
  ASSERT_EQ(run_command("cp " + shell_quote(fixture) + " " + shell_quote(image)).exit_code, 0);
  const auto before = read_bytes(image);
  DriveScope s(image);
  const auto files = scan_all(s);
  const FoundFile* report = named(files, "Report for May.doc");
  ASSERT_NE(report, nullptr);
  const FoundFile target = *report;

  EXPECT_EQ(s.wipe(target), WipeOutcome::wiped);
  EXPECT_TRUE(s.channel.has_line_starting(" Wiped successfully: Report for May.doc ."));

  const auto after = read_bytes(image);
  ASSERT_EQ(after.size(), before.size());
  const std::size_t at = record_position(target);
  // Checks that the record's 1024 bytes lie inside the image before the iterators below index into
  // them.
  ASSERT_LE(at + 1024, after.size());
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + at, after.begin()))
      << "bytes before the record changed";
  EXPECT_TRUE(std::all_of(after.begin() + at, after.begin() + at + 1024, [](std::uint8_t b) {
    return b == 0;
  })) << "the record is not all zeros";
  EXPECT_TRUE(std::equal(before.begin() + at + 1024, before.end(), after.begin() + at + 1024))
      << "bytes after the record changed";
  // The record held nonzero bytes before, so the all-zero check above shows that the wipe did the
  // zeroing.
  EXPECT_FALSE(std::all_of(before.begin() + at, before.begin() + at + 1024,
                           [](std::uint8_t b) { return b == 0; }));

  // Cleared so the rescan's list holds only what the wiped image now shows, which the count check
  // below relies on.
  s.catalogue.clear();
  const auto rescan = scan_all(s);
  EXPECT_EQ(named(rescan, "Report for May.doc"), nullptr);
  EXPECT_EQ(rescan.size(), files.size() - 1);
  // -r recurses into folders, -d lists deleted entries only, and -p prints full paths.
  const auto fls = run_command("fls -r -d -p " + shell_quote(image));
  EXPECT_EQ(fls.out.find("Report for May.doc"), std::string::npos) << fls.out;

  // A second wipe finds no record there any more and writes nothing.
  EXPECT_EQ(s.wipe(target), WipeOutcome::left_alone);
  EXPECT_EQ(read_bytes(image), after);
}

TEST(NtfsWipeTest, RefusesRecordsThatAreNoLongerTheOneTheScanSaw) {
  const std::string fixture = testing::fixture_image("ntfs.img");
  if (fixture.empty()) GTEST_SKIP() << "ntfs.img fixture not built";
  testing::TempDir dir;
  const std::string image = dir.path() + "/copy.img";
  ASSERT_EQ(run_command("cp " + shell_quote(fixture) + " " + shell_quote(image)).exit_code, 0);
  const std::string before = sha256_of(image);
  DriveScope s(image);
  const auto files = scan_all(s);
  ASSERT_GE(files.size(), 2u);
  // Serves as the template for the five cases below; each copy changes a single field.
  const FoundFile& file = files.front();

  // The root folder's record, in use, in the same cluster run as the MFT's start.
  const auto bytes = read_bytes(image);
  std::uint64_t mft_cluster = 0;
  // Boot sector bytes 0x30 to 0x37 hold the MFT's starting cluster, assembled here in
  // little-endian order.
  for (int i = 0; i < 8; ++i) mft_cluster |= std::uint64_t{bytes[0x30 + i]} << (8 * i);
  FoundFile in_use = file;
  // With 1 KiB records and 4 KiB clusters, record 5 sits at 5 × 1024 = 5120 bytes into the MFT.
  // That is one cluster plus 1024, hence mft_cluster + 1 at offset 1024.
  in_use.record_no = 5;
  in_use.entry_cluster = static_cast<std::int64_t>(mft_cluster) + 1;
  in_use.entry_offset = 1024;

  FoundFile other_number = file;
  // The place stays the scan's, but the number no longer matches the record stored there.
  other_number.record_no = file.record_no + 1;
  FoundFile no_place = file;
  no_place.entry_cluster = 0;
  FoundFile outside = file;
  // 1 << 40 clusters is far past the end of the image.
  outside.entry_cluster = 1LL << 40;
  FoundFile odd_offset = file;
  // An offset of 100 is not on a 1024-byte record boundary. It is refused with the same message as
  // a place past the volume.
  odd_offset.entry_offset = 100;

  const std::vector<std::pair<FoundFile, int>> cases = {
      {in_use, messages::record_in_use},
      {other_number, messages::record_moved},
      {no_place, messages::record_place_unknown},
      {outside, messages::record_place_outside},
      {odd_offset, messages::record_place_outside}};
  for (const auto& [record, reason] : cases) {
    // Each case gets its own channel, so the count of one line covers only that call.
    messages::RecordingChannel log;
    EXPECT_EQ(workflow::wipe_file(s.drives, s.catalogue, record, s.run, log),
              WipeOutcome::left_alone)
        << reason;
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], log.text(messages::error_prefix) + log.text(messages::cannot_wipe) +
                                record.name.str() + ": " + log.text(reason));
  }
  // Shows that none of the five refused cases wrote a byte.
  EXPECT_EQ(sha256_of(image), before);
}

// A record larger than a cluster whose halves lie in two MFT fragments far apart: the wipe
// zeroes both halves where the MFT's runs put them, and no other byte (the cluster after the
// first half, where a contiguous write would land, keeps its bytes).
TEST(NtfsWipeTest, ARecordSplitAcrossMftFragmentsIsZeroedAtBothPlacesOnly) {
  const std::string fixture = testing::fixture_image("ntfs-split-record.img");
  if (fixture.empty())
    GTEST_SKIP() << "ntfs-split-record.img fixture not built (needs root and FUSE)";
  std::map<std::string, std::string> layout;
  {
    // The layout file holds key=value lines. Lines without '=' are ignored, and the value is
    // everything after the first '='.
    std::ifstream in(fixture + ".layout");
    std::string line;
    while (std::getline(in, line)) {
      const std::size_t eq = line.find('=');
      if (eq != std::string::npos) layout[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  ASSERT_TRUE(layout.count("victim_record") && layout.count("second_half_offset"));
  const std::int64_t record_no = std::stoll(layout["victim_record"]);
  const std::size_t first = std::stoull(layout["first_half_offset"]);
  const std::size_t second = std::stoull(layout["second_half_offset"]);
  // For example, a record_size of 2048 gives 1024 bytes to zero at each of the two places.
  const std::size_t half = std::stoull(layout["record_size"]) / 2;
  testing::TempDir dir;
  const std::string image = dir.path() + "/copy.img";
  ASSERT_EQ(run_command("cp " + shell_quote(fixture) + " " + shell_quote(image)).exit_code, 0);
  const auto before = read_bytes(image);
  DriveScope s(image);
  const auto files = scan_all(s);
  // The file is found by record number, because the layout names the record rather than the file.
  const auto victim = std::find_if(files.begin(), files.end(),
                                   [&](const FoundFile& f) { return f.record_no == record_no; });
  ASSERT_NE(victim, files.end());

  const messages::RecordingChannel& log = s.channel;
  // On failure the last logged line is printed to show why the wipe was refused.
  EXPECT_EQ(s.wipe(*victim), WipeOutcome::wiped) << (log.lines.empty() ? "" : log.lines.back());
  const auto after = read_bytes(image);
  ASSERT_EQ(after.size(), before.size());
  // Every byte is compared. ASSERT stops at the first difference, so one fault gives one message
  // instead of millions.
  for (std::size_t i = 0; i < after.size(); ++i) {
    const bool in_record = (i >= first && i < first + half) || (i >= second && i < second + half);
    if (in_record) {
      ASSERT_EQ(after[i], 0) << "record byte at " << i << " not zeroed";
    } else {
      ASSERT_EQ(after[i], before[i]) << "byte " << i << " outside the record changed";
    }
  }
  const auto fls = run_command("fls -r -d -p " + shell_quote(image));
  // Any fls line containing "victim" would mean the wiped record is still listed.
  EXPECT_EQ(fls.out.find("victim"), std::string::npos) << fls.out;
}

}  // namespace
}  // namespace fennick::ntfs
