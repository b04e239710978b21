// clock_shim.cc: a preloaded clock_gettime whose wall clock a test moves.
//
// QUORVEX_CLOCK_SHIFT=SECONDS moves every reading of the wall clock;
// QUORVEX_CLOCK_STEP=SECONDS moves every reading after the first, as when
// the clock is set back while a run waits. Other clocks stay as they are.
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

long seconds_from(const char* name) {
  const char* value = getenv(name);
  return value ? strtol(value, nullptr, 10) : 0;
}

int readings = 0;

}  // namespace

extern "C" int clock_gettime(clockid_t clock, struct timespec* ts) {
  long result = syscall(SYS_clock_gettime, clock, ts);
  if (result != 0 || (clock != CLOCK_REALTIME && clock != CLOCK_REALTIME_COARSE))
    return static_cast<int>(result);
  ts->tv_sec += seconds_from("QUORVEX_CLOCK_SHIFT");
  if (readings++ > 0) ts->tv_sec += seconds_from("QUORVEX_CLOCK_STEP");
  return 0;
}
