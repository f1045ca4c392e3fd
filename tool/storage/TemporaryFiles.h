#pragma once

#include <functional>
#include <string>

// The temporary files of downloads being written, known process-wide, so that a process that must end while a run
// is stuck can remove them. Each is made, renamed away and removed under one lock; removeAllPublished takes it too,
// so that a file is either renamed into place whole or removed, never left half-way.

// Runs `create`, which makes a file and sets `name` to it, returning its descriptor; records `name` when it
// succeeds. After removeAllPublished nothing is made: -1 with errno ECANCELED.
int createPublished(std::string& name, const std::function<int()>& create);
// Runs `move`, which renames the file at `name` away, and forgets the name when it succeeds. A file that
// removeAllPublished has removed is not moved: false with errno ENOENT.
bool movePublished(const std::string& name, const std::function<bool()>& move);
// Runs `remove` for the file at `name`, unless removeAllPublished has removed it, and forgets the name.
void removePublished(const std::string& name, const std::function<void()>& remove);
// Unlinks every published file by its name and lets no more be made.
void removeAllPublished();
