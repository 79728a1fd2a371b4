// A fresh temporary folder for one test, removed with everything in it when it goes.
#pragma once

#include <string>

namespace fennick::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace fennick::testing
