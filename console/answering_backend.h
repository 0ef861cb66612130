#pragma once
// A run that answers itself (started with --yes): every wait for a key is answered at once with
// "y", which is Y at the confirmation and any key at the completion screen or a trap's message.
// The screens are still shown by the back end it wraps, so a person watching sees the run.
#include "console/backend.h"

namespace console {

class AnsweringBackend : public Backend {
public:
    explicit AnsweringBackend(Backend& shown) : shown_(shown) {}

    // The frame is shown, and the answer given without waiting.
    std::string readKey(const State& state, int waitMs) override;
    void pause(const State& state, int waitMs) override;
    void beep() override { shown_.beep(); }
    void tone(double hertz, double milliseconds) override { shown_.tone(hertz, milliseconds); }
    void suspend(const State& state) override { shown_.suspend(state); }
    void resume() override { shown_.resume(); }
    void shutdown(const State& state) override { shown_.shutdown(state); }
    void plainLine(std::string_view text) override { shown_.plainLine(text); }
    int programOutputRelay() const override { return shown_.programOutputRelay(); }

private:
    Backend& shown_;
};

}  // namespace console
