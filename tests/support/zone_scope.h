// The process's time zone set for the life of an object.
#pragma once

#include <optional>
#include <string>

namespace fennick::testing {

// Sets the TZ variable of this process (and tzset) for the life of the object, and puts
// back what was there: local time in a zone a test names, e.g. a POSIX rule such as
// "CET-1CEST,M3.5.0,M10.5.0/3", which needs no zone database.
class ZoneScope {
 public:
  explicit ZoneScope(const std::string& zone);
  ~ZoneScope();
  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace fennick::testing
