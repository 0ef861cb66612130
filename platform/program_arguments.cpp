#include "platform/program_arguments.h"

#include "platform/dos_error.h"
#include "platform/dos_text.h"
#include "platform/drives.h"

namespace fs = std::filesystem;

namespace dos {

std::optional<std::string> hostArgument(const std::string& argument) {
    const std::size_t colon = argument.find(":\\");
    if (colon == std::string::npos) return argument;
    if (colon == 0 || !isAsciiLetter(argument[colon - 1]) || !isDriveMapped(argument[colon - 1])) return std::nullopt;
    const std::size_t start = colon - 1;
    const std::string dosPath = argument.substr(start);
    std::string host;
    try {
        host = resolveLenient(dosPath).string();
    } catch (const DosError&) {
        return std::nullopt;
    }
    if (dosPath.back() == '\\' && (host.empty() || host.back() != '/')) host += '/';
    return argument.substr(0, start) + host;
}

std::vector<std::string> matchingEveryCase(const std::string& argument) {
    std::vector<std::string> out{argument};
    if (argument.size() <= 2 || argument.compare(0, 2, "-x") != 0) return out;
    const std::string name = argument.substr(2);
    if (name.front() == '!' || name.find_first_of("/\\:*?") != std::string::npos) return out;
    for (const fs::path& variant : caseVariants(name)) {
        const std::string spelling = variant.filename().string();
        if (spelling != name) out.push_back("-x" + spelling);
    }
    return out;
}

}  // namespace dos
