#pragma once

// The whole tool: reader check, download into "./data.ddd", download time back to the card.
// Returns the exit status: 0 complete, 1 not exactly one reader, 2 any failure (reported on stderr).
int runDownloadTool();
