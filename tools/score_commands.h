// tavrel score, and the scoring step of tavrel read --score: the situation options, the
// text and JSON reports of score/.
#pragma once

#include <string>
#include <vector>

#include "tools/cli_args.h"

struct ReaderHand;

// The options that describe the situation and the rules (shared by score and read --score).
const std::vector<OptionInfo>& scoreOptions();

// Scores a hand the robust reader read (read --score): refuses (CliError) a hand with uncertain
// tiles or a failed check. Fills the text report and the JSON object; returns the exit status
// (0 when scored, 1 for no yaku or an incomplete hand).
int scoreReaderHand(const ReaderHand& hand, const ParsedArgs& args, std::string& text, std::string& json);
