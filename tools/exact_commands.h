// tavrel register --exact and tavrel read --exact: the library's exact path, the app's original
// algorithm, run as its JNI methods run it (sample sets of 208896 bytes).
#pragma once

#include "tools/cli_args.h"

// Registers the sheet into a sample set (written with -o); prints how many slots it found.
int runExactRegister(const ParsedArgs& args);
// Reads a hand with a sample set (--samples FILE, or --sheet SHEET registered first) and
// prints each row's tiles with their scores.
int runExactRead(const ParsedArgs& args);
