// TZ set and put back.
#include "support/zone_scope.h"

#include <cstdlib>
#include <ctime>

namespace fennick::testing {

ZoneScope::ZoneScope(const std::string& zone) {
  // Keeps whether TZ was set at all, so the destructor can unset it rather than set it empty.
  if (const char* old = std::getenv("TZ")) old_ = old;
  ::setenv("TZ", zone.c_str(), 1);
  ::tzset();
}

ZoneScope::~ZoneScope() {
  if (old_) {
    ::setenv("TZ", old_->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace fennick::testing
