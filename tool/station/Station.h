#pragma once

#include "text/exitStatus.h"

#include "station/StationLog.h"
#include "station/StationSettings.h"

// The depot station: downloads every driver card put into any watched reader, until `stop` says so. Readers come
// and go through the service's reader-change notification; a service that goes away is reported, everything of
// it released, and sought again about once a second. No card or reader problem ends it.
// Returns 0 once stopped, EXIT_FAILURE_STATUS when the service speaks another protocol version (a pcscd
// upgraded under the station): only a new process can talk to it, so a supervisor must start one.
int runStation(const StationSettings& settings, StationLog& log, const StopCheck& stop);

