/*
 * Turns the argument list into a CommandLine in one left-to-right pass. Each flag loses one or two
 * dashes, is split at its first "=" and is matched by name, so a later flag overrides an earlier
 * one. Help and errors return at once with an exit status of zero or more, which is what makes
 * exitNow() true.
 */
#include <string_view>

#include "startup/startup.hpp"

namespace zorvelin::startup {

namespace {

constexpr const char* kUsage =
    "Usage of zorvelin:\n"
    "  -minimized\n"
    "    \tstart minimized to the system tray\n";

// The boolean spellings the flag accepts after "=".
bool parseBool(std::string_view text, bool& value) {
    // Spellings match exactly: "yes", "tRUE" and the empty text of "-quit=" are refused, and a
    // refusal leaves `value` untouched.
    for (std::string_view t : {"1", "t", "T", "true", "TRUE", "True"}) {
        if (text == t) {
            value = true;
            return true;
        }
    }
    for (std::string_view f : {"0", "f", "F", "false", "FALSE", "False"}) {
        if (text == f) {
            value = false;
            return true;
        }
    }
    return false;
}

// Works on a copy of the result, so flags read before the bad one stay set in what is returned.
CommandLine fail(CommandLine result, const std::string& message) {
    result.exitStatus = 2;
    result.toStderr = true;
    result.output = message + "\n" + kUsage;
    return result;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine result;
    for (const std::string& arg : args) {
        // "-" alone, or anything not starting with a dash, is the first argument that is not
        // a flag: parsing stops there and the rest is ignored.
        if (arg.size() < 2 || arg[0] != '-')
            break;
        std::string_view name(arg);
        name.remove_prefix(1);
        // The size check above guarantees a character after the first dash, so this index is
        // valid.
        if (name[0] == '-') {
            if (name.size() == 1)
                break;  // "--" ends the flags
            name.remove_prefix(1);
        }
        if (name.empty() || name[0] == '-' || name[0] == '=') {
            return fail(result, "bad flag syntax: " + arg);
        }

        std::string_view value;
        const bool hasValue = name.find('=') != std::string_view::npos;
        if (hasValue) {
            // The value must be cut out first, because the next line drops the "=" from the name.
            // "-quit=a=b" gives the name "quit" and the value "a=b".
            value = name.substr(name.find('=') + 1);
            name = name.substr(0, name.find('='));
        }

        if (name == "minimized" || name == "quit") {
            // A bare flag means true; only "=" with a false spelling turns it off.
            bool on = true;
            if (hasValue && !parseBool(value, on)) {
                return fail(result, "invalid boolean value \"" + std::string(value) + "\" for -" +
                                        std::string(name) + ": parse error");
            }
            (name == "quit" ? result.quit : result.minimized) = on;
        } else if (name == "h" || name == "help") {
            result.exitStatus = 0;
            result.toStderr = false;
            result.output = kUsage;
            return result;
        } else {
            return fail(result, "flag provided but not defined: -" + std::string(name));
        }
    }
    return result;
}

}  // namespace zorvelin::startup
