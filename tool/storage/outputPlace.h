#pragma once

#include <string>

// The directory that a download for `output` (a file or a directory, as storeDownload takes it) goes into.
std::string outputDirectoryOf(const std::string& output);

// Checks that `directory` exists, is a directory and takes a new file, by creating a file there and removing
// it again; a download that would fail there fails before the card is touched. Throws std::system_error with
// the errno of the step that failed, naming the directory.
void checkTakesNewFiles(const std::string& directory);
