#pragma once

// Ends the process at once with `status`, for when a run is stuck in a call that nothing can interrupt (a card
// that stopped answering in the middle of a command): the temporary files of downloads being written are removed
// and the output is flushed, but no destructor runs, since the stuck thread may still use what they would free.
[[noreturn]] void endProcessNow(int status);
