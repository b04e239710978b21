// preview.h: the dry run, which tells what a run would do and changes nothing.
#pragma once

#include <string>
#include <vector>

#include "platform.h"
#include "quorvex.h"

// Goes through the harvest and the conversions as far as deciding goes and
// prints what a real run would do, and the problems it can see coming. It
// only opens files for reading and asks about them: nothing is created,
// written, renamed or deleted. list_paths holds each uplink's list with
// links resolved, empty for a list that cannot be reached. Returns the exit
// status.
int preview_run(Platform& platform, const Config& config,
                const std::vector<std::string>& list_paths);
