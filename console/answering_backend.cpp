/*
 * Answers each key read with "y" after a zero-length pause that shows the frame.
 */
#include "console/answering_backend.h"

namespace console {

std::string AnsweringBackend::readKey(const State& state, int) {
    shown_.pause(state, 0);
    return "y";
}

void AnsweringBackend::pause(const State& state, int) { shown_.pause(state, 0); }

}  // namespace console
