#pragma once
// The interpreter's built-in commands: CD (CHDIR), ECHO, GOTO, IF, REM.
#include <optional>
#include <string_view>

#include "platform/batch_file.h"
#include "platform/command_line.h"

namespace dos::shell {

// Runs `word` as a built-in when it is one (a built-in name may run straight into its argument, as
// in CD\WC30, CD.. and ECHO.); false when it is not a built-in.
bool runBuiltin(std::string_view word, std::string_view rest, const std::optional<Redirection>& redirection,
                BatchFile* batch);

}  // namespace dos::shell
