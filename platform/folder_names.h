#pragma once
// The host spelling of a DOS name in a folder. DOS names ignore case, while a Linux folder may hold
// several names that differ only in case; every spelling of a DOS name must find the same one, so
// the one rule does not depend on the spelling: the name in upper case when the folder has it
// (which is also the first of them in byte order), else the name in lower case, else the first in
// byte order of its other spellings. The first two are a lookup each; only the third reads the
// folder, as a stream that keeps nothing but the spellings of that name, so that a lookup in a
// folder of 100,000 entries needs no more memory than one in a folder of ten.
#include <optional>
#include <string>
#include <vector>

namespace dos {

enum class Search {
    Existing,  // a name to read, append to or pass through: found in whatever spelling it has
    ToMake,    // a name about to be made: only its upper- and lower-case spellings are looked for
};

// The host spelling of `name` in the folder (an open descriptor; O_PATH will do), or nullopt.
std::optional<std::string> spellingIn(int folder, const std::string& name, Search search = Search::Existing);

// The spellings of `name` that the folder has: the upper- and the lower-case one; when it has
// neither, every other one, in byte order.
std::vector<std::string> spellingsIn(int folder, const std::string& name);

// How many times a folder was read since the start (for tests of the cost of a job).
long folderReadings();

}  // namespace dos
