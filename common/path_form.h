#pragma once
// The form check of a root path, shared by the path editor and the confirmation screens.
#include <string>

namespace tallowcap {

// Its third character must be a backslash (so AB\CD passes, and C:WC30 does not).
bool pathFormOk(const std::string& path);
// The message below the editor box or a confirmation for a badly formed path, and the key after it.
void showPathFormMessage(const std::string& path);

}  // namespace tallowcap
