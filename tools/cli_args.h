// A small command-line parser for the tavrel tool: positional arguments and --options, each
// option either a flag or taking one value ("--opt value" or "--opt=value").
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

struct OptionInfo {
    std::string name;   // with the leading dashes, e.g. "--crop"; "-o" is a short name
    bool takesValue;
};

struct ParsedArgs {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;
    std::set<std::string> flags;

    bool has(const std::string& name) const { return values.count(name) || flags.count(name); }
    // The option's value, or nullptr when it was not given.
    const std::string* value(const std::string& name) const {
        auto it = values.find(name);
        return it == values.end() ? nullptr : &it->second;
    }
};

// Parses argv[first ..]; throws a usage CliError for an unknown option, a missing value or an
// option given twice. "--help" and "-h" are always accepted as the flag "--help".
ParsedArgs parseArgs(int argc, char** argv, int first, const std::vector<OptionInfo>& options,
                     const std::string& command);

// The value of a required option; throws a usage CliError naming `what` when it is missing.
const std::string& requireValue(const ParsedArgs& args, const std::string& name, const std::string& what);
// The single positional argument; throws a usage CliError when there is none or more than one.
const std::string& onePositional(const ParsedArgs& args, const std::string& what);
