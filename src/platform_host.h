// platform_host.h: the Platform of the host that this build is made for.
#pragma once

#ifdef _WIN32
#include "platform_windows.h"
using HostPlatform = WindowsPlatform;
#else
#include "platform_posix.h"
using HostPlatform = PosixPlatform;
#endif
