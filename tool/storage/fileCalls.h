#pragma once

// Every file call of the download's file handling goes through FILE_CALL, so that tests can build these sources
// against stand-ins that fail as a FAT file system or a failing disk would, and reach every path.
#ifdef ZIZU_FILE_CALL_SEAM
#include ZIZU_FILE_CALL_SEAM
#else
#define FILE_CALL(name) ::name
#endif
