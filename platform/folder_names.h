#pragma once
// The names in a host folder that a DOS name matches. DOS names ignore case, while a Linux folder
// may hold several names that differ only in case; the one rule is the first of them in byte
// order. A folder's names are read once and kept while its modification time stays as it was, so
// that a job's many lookups in a large folder cost one reading of it, not one each.
#include <string>
#include <vector>

namespace dos {

// Every entry of the folder (an open descriptor; O_PATH will do) equal to `name` ignoring case,
// in byte order. Where the folder cannot be listed, the name itself when it exists.
std::vector<std::string> namesLike(int folder, const std::string& name);

// This program has just made or removed `name` in the folder: what is kept of it follows.
void noteNameAdded(int folder, const std::string& name);
void noteNameRemoved(int folder, const std::string& name);

// How many times a folder was read since the start (for tests of the cost of a job).
long folderReadings();

}  // namespace dos
