/*
 * Splits a command line into its command text and output redirection, splits text into arguments,
 * and adds or removes double quotes. The functions share no state. Doubling a quote inside quotes
 * is what lets text from quoted() come back unchanged through unquoted() or as one argument of
 * splitArguments().
 */
#include "platform/command_line.h"

#include "platform/dos_text.h"

namespace dos {

ParsedLine parseRedirection(std::string_view line) {
    ParsedLine parsed;
    bool quoted = false;
    std::size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == '"') quoted = !quoted;
        // Quotes stay in the command text, since later splitting still needs them.
        if (c != '>' || quoted) {
            parsed.command += c;
            ++i;
            continue;
        }
        Redirection r;
        ++i;
        if (i < line.size() && line[i] == '>') {
            r.append = true;
            ++i;
        }
        while (i < line.size() && isBlank(line[i])) ++i;
        if (i < line.size() && line[i] == '"') {
            std::size_t close = line.find('"', i + 1);
            // An unclosed quote takes the rest of the line as the target.
            if (close == std::string_view::npos) close = line.size();
            r.target = std::string(line.substr(i + 1, close - i - 1));
            i = close < line.size() ? close + 1 : close;
        } else {
            while (i < line.size() && !isBlank(line[i]) && line[i] != '>' && line[i] != '<' && line[i] != '|') {
                r.target += line[i++];
            }
        }
        r.malformed = r.target.empty();
        // A later redirection replaces an earlier one, and scanning goes on behind the target:
        // ECHO a>x b gives the command "ECHO a b".
        parsed.redirection = std::move(r);
    }
    return parsed;
}

std::vector<std::string> splitArguments(std::string_view s) {
    std::vector<std::string> args;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"' && quoted && i + 1 < s.size() && s[i + 1] == '"') {
            current += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
            // Set by the quote itself, so that "" yields an empty argument.
            inArgument = true;
        } else if (!quoted && isBlank(c)) {
            if (inArgument) args.push_back(std::move(current));
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument) args.push_back(std::move(current));
    return args;
}

std::string unquoted(std::string_view text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::string(text);
    std::string out;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        out += text[i];
        // The bound keeps the closing quote from counting as half of a pair: "a""b" gives a"b.
        if (text[i] == '"' && i + 2 < text.size() && text[i + 1] == '"') ++i;
    }
    return out;
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

}  // namespace dos
