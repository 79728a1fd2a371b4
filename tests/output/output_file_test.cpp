// The recovery output file: holes for sparse stretches, stepping back, a hole at the end.
#include "output/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace fennick::output {
namespace {

TEST(OutputFileTest, SkippedStretchesReadAsZerosAndTakeNoSpace) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/sparse.bin";
  OutputFile out;
  ASSERT_TRUE(out.open(path));
  const std::uint8_t head[] = {'a', 'b', 'c'};
  ASSERT_TRUE(out.write_all(head, 3));
  ASSERT_TRUE(out.skip(64 << 20));
  ASSERT_TRUE(out.write_all(head, 3));
  ASSERT_TRUE(out.skip(5));  // a hole at the very end still counts
  ASSERT_TRUE(out.close());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 3 + (64 << 20) + 3 + 5);
  EXPECT_LT(st.st_blocks * 512, 1 << 20) << "the hole is not written";
  const std::string bytes = testing::read_text(path);
  EXPECT_EQ(bytes.substr(0, 3), "abc");
  EXPECT_EQ(bytes.substr(3 + (64 << 20), 3), "abc");
  EXPECT_EQ(bytes.find_first_not_of('\0', 3), static_cast<std::size_t>(3 + (64 << 20)));
}

// The hash a manifest records is taken as the bytes are written: holes count as the zeros they
// read as, a hole at the end too, and it equals sha256sum's of the file left behind.
TEST(OutputFileTest, TheHashIsOfTheBytesWrittenWithHolesAsZeros) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/hashed.bin";
  OutputFile out;
  ASSERT_TRUE(out.open(path));
  out.hash_content();
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  ASSERT_TRUE(out.write_all(abc, 3));
  ASSERT_TRUE(out.skip(70000));
  ASSERT_TRUE(out.write_all(abc, 3));
  ASSERT_TRUE(out.skip(5));
  ASSERT_TRUE(out.close());
  const std::string expected = "abc" + std::string(70000, '\0') + "abc" + std::string(5, '\0');
  EXPECT_EQ(testing::read_text(path), expected);
  Sha256 sha;
  sha.update(reinterpret_cast<const std::uint8_t*>(expected.data()), expected.size());
  EXPECT_EQ(out.content_sha256(), sha.hex());
  EXPECT_EQ(out.content_sha256(), testing::sha256_of(path));
  EXPECT_TRUE(out.close()) << "closing twice is harmless";
  EXPECT_EQ(out.content_sha256(), testing::sha256_of(path));

  // Asked for once bytes were written, no hash is given: it would miss them.
  OutputFile late;
  ASSERT_TRUE(late.open(dir.path() + "/late.bin"));
  ASSERT_TRUE(late.write_all(abc, 3));
  late.hash_content();
  ASSERT_TRUE(late.close());
  EXPECT_TRUE(late.content_sha256().empty());
}

TEST(OutputFileTest, AHoleBeyondAnyFileSizeIsAFailureNotACrash) {
  testing::TempDir dir;
  OutputFile out;
  ASSERT_TRUE(out.open(dir.path() + "/huge.bin"));
  // A crafted size of 2^62 bytes: the file system refuses such a length at close.
  const bool skipped = out.skip(std::int64_t{1} << 62);
  EXPECT_FALSE(skipped && out.close());
}

}  // namespace
}  // namespace fennick::output
