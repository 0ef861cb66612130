#pragma once
// Who answers the run: the person at the keyboard, or, for a run started with --yes, the program
// itself (Y at the confirmation, and any key wherever one is waited for). Such a run has no one to
// lead through the menu, so it never goes there.
#include <optional>

namespace tallowcap {

enum class Answers { ByThePerson, ByTheProgram };
inline Answers g_answers = Answers::ByThePerson;

// How many sets of earlier nights a backup keeps on its target beside the current one (--keep);
// none given: as many as the target has room for.
inline std::optional<int> g_keepEarlier;

}  // namespace tallowcap
