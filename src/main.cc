// main.cc: the program's entry point on the real operating system.
#include <cstdio>

#include "driver.h"

int main(int argc, char** argv) {
  PosixPlatform platform;
  int status = quorvex_main(argc, argv, platform);
  if (std::fflush(stdout) != 0 && status == 0) status = 1;
  return status;
}
