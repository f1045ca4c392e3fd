#pragma once

#include <atomic>

// SIGINT and SIGTERM only set this flag (the handlers restart interrupted calls); long-running work checks it and
// winds down cleanly.
const std::atomic<bool>& stopRequestedBySignal();

// Installs the handlers. Throws std::system_error when the system refuses.
void installStopHandlers();
