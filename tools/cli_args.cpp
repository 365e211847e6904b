// Command-line parsing for the tavrel tool.
#include "tools/cli_args.h"

#include "tools/frame_source.h"

// Sorts argv into positional arguments, values and flags by looking each option up in the table
// the command passes in, and offers two helpers that demand a required value or a single operand.
// The scan runs left to right and throws at the first bad argument; --help does not end it, so an
// unknown option after --help still fails.
ParsedArgs parseArgs(int argc, char** argv, int first, const std::vector<OptionInfo>& options,
                     const std::string& command) {
    ParsedArgs out;
    for (int i = first; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            out.flags.insert("--help");
            continue;
        }
        // A lone "-" and "--" count as positional, and options are still recognised after "--".
        if (arg.size() < 2 || arg[0] != '-' || arg == "--") {
            out.positional.push_back(arg);
            continue;
        }
        std::string name = arg, inlineValue;
        bool hasInline = false;
        size_t eq = arg.find('=');
        // Splitting happens at the first '=' and for double-dash names alone: --annotate=a=b.png
        // gives the value a=b.png, while -o=x is looked up whole.
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
            hasInline = true;
        }
        const OptionInfo* info = nullptr;
        for (const OptionInfo& o : options) {
            if (o.name == name) info = &o;
        }
        if (!info) throw CliError("unknown option " + name + " (see tavrel " + command + " --help)", kExitUsage);
        if (out.has(name)) throw CliError("option " + name + " given twice", kExitUsage);
        if (!info->takesValue) {
            if (hasInline) throw CliError("option " + name + " takes no value", kExitUsage);
            out.flags.insert(name);
            continue;
        }
        if (!hasInline) {
            if (i + 1 >= argc) throw CliError("option " + name + " needs a value", kExitUsage);
            // The next argument is taken as it stands, even with a leading dash, and ++i keeps the
            // loop from reading it again.
            inlineValue = argv[++i];
        }
        out.values[name] = inlineValue;
    }
    return out;
}

const std::string& requireValue(const ParsedArgs& args, const std::string& name, const std::string& what) {
    const std::string* v = args.value(name);
    if (!v) throw CliError(what + " is missing (" + name + ")", kExitUsage);
    return *v;
}

const std::string& onePositional(const ParsedArgs& args, const std::string& what) {
    if (args.positional.size() != 1) {
        throw CliError(args.positional.empty() ? "no " + what + " given"
                                               : "one " + what + " expected, " +
                                                     std::to_string(args.positional.size()) + " given",
                       kExitUsage);
    }
    return args.positional[0];
}

