// tavrel register and tavrel read on the robust reader (the default; --exact runs the library's
// exact path instead, see exact_commands.h).
#pragma once

#include "tools/cli_args.h"

// Registers the sheet into reader templates (written with -o); prints how many slots it found.
int runReaderRegister(const ParsedArgs& args);
// Reads a hand with reader templates (--samples FILE, or --sheet SHEET registered first) and
// prints the rows and the checks.
int runReaderRead(const ParsedArgs& args);
