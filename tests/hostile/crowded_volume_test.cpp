// Volumes crafted to stall the deep scan (tests/fixtures/make-crowded-volumes): real FAT16,
// exFAT and NTFS file systems of 16 MiB whose free space is packed with fake deleted entries,
// each claiming the whole volume. The deep scan lists no more files than the volume can
// hold, says once that it stopped there, and ends (the ctest timeout bounds the work; a
// quadratic comparison of the finds ran for minutes here).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "messages/message_ids.h"
#include "messages/program_texts.h"
#include "support/drive_scope.h"
#include "support/fixtures.h"

namespace fennick {
namespace {

struct Crowded {
  const char* image;
  // The most the deep scan may list on 16 MiB: FAT and exFAT four per cluster (2 KiB and
  // 4 KiB clusters) beyond a full folder's 65,536 entries; NTFS one 1 KiB record per KiB.
  std::size_t most;
};

TEST(CrowdedVolume, DeepScanStopsAtWhatTheVolumeCanHold) {
  const Crowded cases[] = {
      {"crowded-fat16.img", 4 * 8192 + 65536},
      {"crowded-exfat.img", 4 * 4096 + 65536},
      // Sets that each name an intact stretch of one long FAT chain: following each chain
      // would cost finds x chain length.
      {"crowded-exfat-chain.img", 4 * 4096 + 65536},
      {"crowded-ntfs.img", 16 * 1024},
  };
  for (const Crowded& c : cases) {
    SCOPED_TRACE(c.image);
    const std::string image = testing::fixture_image(c.image);
    if (image.empty()) {
      ADD_FAILURE() << "missing fixture (tests/fixtures/make-crowded-volumes)";
      continue;
    }
    testing::DriveScope plain(image);
    ASSERT_TRUE(plain.scan());
    EXPECT_TRUE(plain.catalogue.files().empty()) << "the file systems themselves are empty";

    testing::DriveScope s(image);
    ASSERT_TRUE(s.scan(true));
    const auto deep = static_cast<std::size_t>(
        std::count_if(s.catalogue.files().begin(), s.catalogue.files().end(),
                      [](const catalogue::FoundFile& f) { return f.found_by_deep_scan == 1; }));
    EXPECT_EQ(deep, s.catalogue.files().size());
    EXPECT_LE(deep, c.most);
    // The volume holds more fake entries than that: the bound cut, and the scan said so once.
    EXPECT_GT(deep, c.most / 2);
    const std::string cut =
        s.channel.text(messages::error_prefix) + s.channel.text(messages::deep_scan_find_limit);
    const auto said = std::count_if(s.channel.lines.begin(), s.channel.lines.end(),
                                    [&](const std::string& l) { return l.starts_with(cut); });
    EXPECT_EQ(said, 1);
  }
}

}  // namespace
}  // namespace fennick
