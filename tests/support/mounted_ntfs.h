// A small NTFS image made by mkntfs for one test, mounted through ntfs-3g when the test asks.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "support/command.h"
#include "support/temp_dir.h"

namespace fennick::testing {

// Needs root, both programs on the path and /dev/fuse present as a character device.
inline bool can_mount_ntfs() {
  return ::geteuid() == 0 && have_program("mkntfs") && have_program("ntfs-3g") &&
         run_command("test -c /dev/fuse").exit_code == 0;
}

// The image and its mount point both live inside dir_, so everything goes when the object goes.
class NtfsImage {
 public:
  explicit NtfsImage(int mib = 16) : image_(dir_.path() + "/v.img"), mount_(dir_.path() + "/mnt") {
    // truncate makes a sparse file of mib MiB and mkntfs formats it quickly and quietly; the
    // results are not checked here, so a failed format shows only as mount() returning false.
    run_command("truncate -s " + std::to_string(mib) + "M " + shell_quote(image_) +
                " && mkntfs -F -Q -q " + shell_quote(image_) + " >/dev/null 2>&1");
    run_command("mkdir -p " + shell_quote(mount_));
  }
  ~NtfsImage() { unmount(); }
  NtfsImage(const NtfsImage&) = delete;
  NtfsImage& operator=(const NtfsImage&) = delete;

  const std::string& image() const { return image_; }
  const std::string& mount_point() const { return mount_; }
  std::string path(const std::string& relative) const { return mount_ + "/" + relative; }
  const std::string& scratch() const { return dir_.path(); }

  bool mounted() const {
    return run_command("mountpoint -q " + shell_quote(mount_)).exit_code == 0;
  }

  // no_detach keeps ntfs-3g in the foreground of a background job, so "echo $!" prints its process
  // id for unmount() to wait on.
  bool mount() {
    pid_ = run_command("ntfs-3g -o no_detach " + shell_quote(image_) + " " + shell_quote(mount_) +
                       " >/dev/null 2>&1 & echo $!")
               .out;
    pid_.erase(std::remove(pid_.begin(), pid_.end(), '\n'), pid_.end());
    // Polls up to 200 times 0.05 s, about 10 s, until the mount point is live.
    for (int i = 0; i < 200 && !mounted(); ++i) run_command("sleep 0.05");
    return mounted();
  }

  // Unmounts and waits (bounded) for ntfs-3g to exit, so the image is complete. Nobody reaps
  // the ntfs-3g started through the shell, so a zombie counts as exited.
  void unmount() {
    // An empty pid_ means mount() never ran, so there is nothing to unmount or wait for.
    if (pid_.empty()) return;
    run_command("sync; umount " + shell_quote(mount_) + " 2>/dev/null || fusermount -u " +
                shell_quote(mount_));
    // The third field of /proc/PID/stat is the process state; the loop stops when the file is gone
    // or the state is Z, after at most 400 times 0.05 s.
    run_command("for i in $(seq 400); do s=$(cut -d' ' -f3 /proc/" + pid_ +
                "/stat 2>/dev/null); [ -z \"$s\" ] || [ \"$s\" = Z ] && break; sleep 0.05; done");
    // Cleared so the destructor's call does nothing after an explicit unmount.
    pid_.clear();
  }

  // %a is the count of blocks free to unprivileged users and %S the block size, so 3000 blocks of
  // 4096 bytes give 12288000; -1 when the output does not parse.
  std::int64_t free_bytes() const {
    const CommandResult r = run_command("stat -f -c '%a %S' " + shell_quote(mount_));
    long long blocks = 0, size = 0;
    if (std::sscanf(r.out.c_str(), "%lld %lld", &blocks, &size) != 2) return -1;
    return blocks * size;
  }

 private:
  // Declared before image_ and mount_ so it is built first: their initialisers call dir_.path().
  TempDir dir_;
  std::string image_;
  std::string mount_;
  std::string pid_;
};

}  // namespace fennick::testing
