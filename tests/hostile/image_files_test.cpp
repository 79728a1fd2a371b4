// Disk images that name other files: VMDK extents and parents, QCOW2 backing files, EWF and
// split raw segments. Each named file is opened only as a plain name in the image's folder, not
// through a link, as a regular file of the image's owner; anything else refuses the whole image
// with a line naming the file, promptly (a FIFO does not block), and nothing of it is read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "support/command.h"
#include "support/file_contents.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "workflow/drive_list.h"

namespace fennick::workflow {
namespace {

namespace fs = std::filesystem;
using testing::CommandResult;
using testing::run_command;
using testing::shell_quote;

constexpr std::uint64_t volume_sectors = 2880;  // fat12.img, a 1.44 MB floppy

void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A monolithicFlat-style descriptor over the extents given as (sectors, file name).
std::string vmdk_descriptor(const std::vector<std::pair<std::uint64_t, std::string>>& extents) {
  std::string text =
      "# Disk DescriptorFile\nversion=1\nCID=fffffffe\nparentCID=ffffffff\n"
      "createType=\"monolithicFlat\"\n\n# Extent description\n";
  for (const auto& [sectors, name] : extents) {
    text += "RW " + std::to_string(sectors) + " FLAT \"" + name + "\" 0\n";
  }
  return text + "\n# The Disk Data Base\n#DDB\n\nddb.adapterType = \"ide\"\n";
}

std::vector<std::uint8_t> bytes_of(volume::VolumeSource& source, std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  const volume::SourceResult r = source.read_at(0, bytes.data(), count);
  bytes.resize(r.bytes > 0 ? static_cast<std::size_t>(r.bytes) : 0);
  return bytes;
}

class ImageFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    volume_ = testing::fixture_image("fat12.img");
    if (volume_.empty()) GTEST_SKIP() << "fat12.img fixture missing";
    dir_ = folder_.path() + "/images";
    elsewhere_ = folder_.path() + "/elsewhere";
    fs::create_directories(dir_);
    fs::create_directories(elsewhere_);
    fs::copy_file(volume_, dir_ + "/vol.img");
    // A file of root's that the person supplying the image must never get bytes of.
    write_text(elsewhere_ + "/secret.bin", std::string(512 * 16, 'S'));
    ::chmod((elsewhere_ + "/secret.bin").c_str(), 0600);
  }
  testing::TempDir folder_;
  std::string volume_, dir_, elsewhere_;
};

// The image opens and gives the drives the raw volume or disk gives, with the same bytes.
void expect_reads_as_volume(const std::string& image, const std::string& raw) {
  const DriveListing listing = list_drives({image}, false);
  const DriveListing expected = list_drives({raw}, false);
  ASSERT_TRUE(listing.problems.empty()) << listing.problems[0].reason;
  ASSERT_EQ(listing.drives.size(), expected.drives.size());
  for (std::size_t i = 0; i < expected.drives.size(); ++i) {
    const auto count = static_cast<std::size_t>(
        std::min<std::int64_t>(expected.drives[i].length, std::int64_t{4} << 20));
    EXPECT_EQ(bytes_of(*listing.drives[i].source, count),
              bytes_of(*expected.drives[i].source, count));
  }
}

// The image is refused with a line holding `why`, and names no drive.
void expect_refused(const std::string& image, const std::string& why) {
  const DriveListing listing = list_drives({image}, false);
  EXPECT_TRUE(listing.drives.empty());
  ASSERT_EQ(listing.problems.size(), 1u);
  EXPECT_NE(listing.problems[0].reason.find(why), std::string::npos) << listing.problems[0].reason;
}

TEST_F(ImageFilesTest, AVmdkExtentIsAPlainRegularFileOfTheImagesOwnerInItsFolder) {
  const std::uint64_t head = volume_sectors - 16;
  // The first extent is the volume less its last 16 sectors; the second, 16 sectors, is
  // whatever the case puts at the name.
  struct Case {
    std::string label;
    std::string stored_name;                       // as the descriptor names the second extent
    std::function<void(const std::string&)> make;  // makes what the name finds, in the folder
    std::string why;                               // "" when the image must open
  };
  const std::string secret = elsewhere_ + "/secret.bin";
  const std::string tail = dir_ + "/tail.bin";
  {
    std::vector<std::uint8_t> bytes = testing::read_bytes(volume_);
    std::ofstream(tail, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()) + head * 512, 16 * 512);
  }
  const std::vector<Case> cases = {
      {"a plain file beside it", "tail.bin", [](const std::string&) {}, ""},
      {"the folder's own absolute path", dir_ + "/tail.bin", [](const std::string&) {}, ""},
      {"a Windows relative name", ".\\tail.bin", [](const std::string&) {}, ""},
      {"a Windows path", "C:\\vms\\tail.bin", [](const std::string&) {},
       "is not in the image's folder"},
      {"a link to root's file", "notes.bin",
       [&](const std::string& at) { fs::create_symlink(secret, at); }, "is a link"},
      {"a name leaving the folder", "../elsewhere/secret.bin", [](const std::string&) {},
       "is not a file in the image's folder"},
      {"an absolute path elsewhere", secret, [](const std::string&) {},
       "is not in the image's folder"},
      {"a device", "/dev/zero", [](const std::string&) {}, "is not in the image's folder"},
      {"a FIFO", "notes.bin", [](const std::string& at) { ::mkfifo(at.c_str(), 0600); },
       "is not a regular file"},
      {"a folder", "notes.bin", [](const std::string& at) { fs::create_directory(at); },
       "is not a regular file"},
      {"a file of another user", "notes.bin",
       [&](const std::string& at) {
         fs::copy_file(tail, at);
         ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
       },
       "belongs to another user than the image"},
      {"a missing file", "notes.bin", [](const std::string&) {}, "cannot be opened"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.label == "a file of another user" && ::geteuid() != 0) continue;  // needs chown
    fs::remove_all(dir_ + "/notes.bin");
    c.make(dir_ + "/notes.bin");
    const std::string image = dir_ + "/evil.vmdk";
    write_text(image, vmdk_descriptor({{head, "vol.img"}, {16, c.stored_name}}));
    if (c.why.empty()) {
      expect_reads_as_volume(image, volume_);
    } else {
      expect_refused(image, c.why);
    }
  }

  // The command line refuses such an image whole: nothing is recovered from it.
  fs::remove_all(dir_ + "/notes.bin");
  fs::create_symlink(secret, dir_ + "/notes.bin");
  write_text(dir_ + "/evil.vmdk", vmdk_descriptor({{head, "vol.img"}, {16, "notes.bin"}}));
  const std::string out = folder_.path() + "/out";
  const CommandResult r =
      testing::run_cli("recover --to " + shell_quote(out) + " " + shell_quote(dir_ + "/evil.vmdk"));
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("\"notes.bin\" is a link"), std::string::npos) << r.err;
  EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out));
}

TEST_F(ImageFilesTest, SegmentsOfEwfAndSplitRawImagesAreCheckedLikeExtents) {
  // Split raw: the volume cut in three.
  const std::vector<std::uint8_t> raw = testing::read_bytes(volume_);
  const std::size_t third = raw.size() / 3;
  for (int n = 0; n < 3; ++n) {
    const std::size_t from = third * static_cast<std::size_t>(n);
    const std::size_t to = n == 2 ? raw.size() : from + third;
    std::ofstream(dir_ + "/split.00" + std::to_string(n + 1), std::ios::binary)
        .write(reinterpret_cast<const char*>(raw.data() + from),
               static_cast<std::streamsize>(to - from));
  }
  expect_reads_as_volume(dir_ + "/split.001", volume_);
  fs::rename(dir_ + "/split.002", elsewhere_ + "/split.002");
  fs::create_symlink(elsewhere_ + "/split.002", dir_ + "/split.002");
  expect_refused(dir_ + "/split.001", "segment \"split.002\" is a link");
  fs::remove(dir_ + "/split.002");
  ASSERT_EQ(::mkfifo((dir_ + "/split.002").c_str(), 0600), 0);
  expect_refused(dir_ + "/split.001", "segment \"split.002\" is not a regular file");

  // EWF: the fixture's segments (three with the NTFS volume on the disk, two without), the
  // last of them damaged.
  const std::string e01 = testing::fixture_image("disk-ewf.E01");
  if (e01.empty()) GTEST_SKIP() << "no EWF fixture (ewfacquire missing)";
  const std::string base = e01.substr(0, e01.size() - 3);
  std::string last;
  for (int n = 1; n < 10 && fs::exists(base + "E0" + std::to_string(n)); ++n) {
    last = "disk.E0" + std::to_string(n);
    fs::copy_file(base + "E0" + std::to_string(n), dir_ + "/" + last);
  }
  ASSERT_NE(last, "disk.E01") << "the EWF fixture is cut in 64 MiB segments";
  expect_reads_as_volume(dir_ + "/disk.E01", testing::fixture_image("disk-mbr.img"));
  fs::rename(dir_ + "/" + last, elsewhere_ + "/" + last);
  ASSERT_EQ(::mkfifo((dir_ + "/" + last).c_str(), 0600), 0);
  expect_refused(dir_ + "/disk.E01", "segment \"" + last + "\" is not a regular file");
  fs::remove(dir_ + "/" + last);
  fs::create_symlink(elsewhere_ + "/" + last, dir_ + "/" + last);
  expect_refused(dir_ + "/disk.E01", "segment \"" + last + "\" is a link");
}

TEST_F(ImageFilesTest, AParentImageIsReadOnlyWhenItPassesTheSameRules) {
  if (run_command("command -v qemu-img").exit_code != 0) GTEST_SKIP() << "qemu-img missing";
  const auto qemu = [&](const std::string& args) {
    const CommandResult r = run_command("cd " + shell_quote(dir_) + " && qemu-img " + args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  };
  qemu("convert -O qcow2 vol.img base.qcow2");
  // The child holds nothing of its own: every byte comes from its backing file.
  qemu("create -f qcow2 -b base.qcow2 -F qcow2 child.qcow2");
  qemu("create -f qcow2 -b " + shell_quote(dir_ + "/base.qcow2") + " -F qcow2 child-abs.qcow2");
  expect_reads_as_volume(dir_ + "/child.qcow2", volume_);
  expect_reads_as_volume(dir_ + "/child-abs.qcow2", volume_);

  // A VMDK over a parent VMDK (a descriptor and its flat extent).
  qemu("convert -O vmdk -o subformat=monolithicFlat vol.img parent.vmdk");
  qemu("create -f vmdk -b parent.vmdk -F vmdk child.vmdk");
  expect_reads_as_volume(dir_ + "/child.vmdk", volume_);

  // A backing file elsewhere, a link, or one that is not a QCOW image is refused.
  fs::copy_file(dir_ + "/base.qcow2", elsewhere_ + "/base.qcow2");
  qemu("create -f qcow2 -u -b ../elsewhere/base.qcow2 -F qcow2 away.qcow2 1474560");
  expect_refused(dir_ + "/away.qcow2", "backing file \"../elsewhere/base.qcow2\" is not a file");
  fs::remove(dir_ + "/base.qcow2");
  fs::create_symlink(elsewhere_ + "/base.qcow2", dir_ + "/base.qcow2");
  expect_refused(dir_ + "/child.qcow2", "backing file \"base.qcow2\" is a link");
  fs::remove(dir_ + "/base.qcow2");
  fs::copy_file(volume_, dir_ + "/base.qcow2");
  expect_refused(dir_ + "/child.qcow2", "backing file \"base.qcow2\" is not a QCOW image");
  fs::remove(dir_ + "/parent-flat.vmdk");
  fs::create_symlink(elsewhere_ + "/secret.bin", dir_ + "/parent-flat.vmdk");
  expect_refused(dir_ + "/child.vmdk", "extent \"parent-flat.vmdk\" is a link");
}

}  // namespace
}  // namespace fennick::workflow
