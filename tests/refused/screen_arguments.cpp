// A screen handed on with next(), taking its argument in one of four ways, chosen by the name
// defined when this file is compiled (TAKES_VALUE, TAKES_CONST_REFERENCE, TAKES_REFERENCE or
// TAKES_RVALUE_REFERENCE). The step keeps a copy of the argument: the first two compile, the
// other two must not, since the screen would change the copy and never the caller's text.
#include <string>

#include "common/step.h"

namespace {

using tallowcap::Step;

#if defined(TAKES_VALUE)
Step resetPath(std::string path) {
#elif defined(TAKES_CONST_REFERENCE)
Step resetPath(const std::string& path) {
#elif defined(TAKES_REFERENCE)
Step resetPath(std::string& path) {
#elif defined(TAKES_RVALUE_REFERENCE)
Step resetPath(std::string&& path) {
#endif
    static_cast<void>(path);
    return {};
}

}  // namespace

int main() {
    std::string setting = "C:\\WC30";
    return static_cast<bool>(tallowcap::next(resetPath, setting).run()) ? 1 : 0;
}
