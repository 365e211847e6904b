// The commands of the tavrel tool. Each takes argv from the word after the command name,
// prints its results on standard output and returns the exit status; failures throw CliError.
#pragma once

int runPreview(int argc, char** argv, int first);
int runConvert(int argc, char** argv, int first);
int runRegister(int argc, char** argv, int first);
int runRead(int argc, char** argv, int first);
int runScore(int argc, char** argv, int first);  // cmd_score.cpp
