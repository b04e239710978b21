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
// What the run would fail on before its work, foreseen and said: -1 when it
// would go on, else the exit status of the dry run (0 without a netmail
// directory, after saying so; 1 when the lock file could not be opened).
int preview_forecast(Platform& platform, const Config& config);

// would_lists, when given, receives per uplink the list that a run would
// leave, empty for one that the dry run does not convert.
int preview_run(Platform& platform, const Config& config,
                const std::vector<std::string>& list_paths, int verbosity = 0,
                std::vector<std::string>* would_lists = nullptr);
