// main.cc: the program's entry point on the real operating system.
#include <cstdio>
#include <string>
#include <vector>

#include "driver.h"
#include "platform_host.h"

// Runs quorvex_main on the host platform and returns its status. The strings in args own the bytes
// that arg_pointers points to, so args must outlive the call; the closing null pointer is not
// counted in the argument number.
int main(int argc, char** argv) {
  HostPlatform platform;
  std::vector<std::string> args = HostPlatform::program_arguments(argc, argv);
  std::vector<char*> arg_pointers;
  for (std::string& arg : args) arg_pointers.push_back(arg.data());
  arg_pointers.push_back(nullptr);
#ifdef QUORVEX_DEFAULT_CONFIG
  const char* default_config = QUORVEX_DEFAULT_CONFIG;
#else
  const char* default_config = nullptr;
#endif
  int status = quorvex_main(static_cast<int>(args.size()), arg_pointers.data(), platform,
                            default_config);
  // Buffered output may fail only here, on a full disk for instance; an error status from the run
  // itself is kept.
  if (std::fflush(stdout) != 0 && status == 0) status = 1;
  return status;
}
