// tavrel score HAND: riichi scoring of a hand in mpsz notation (score/), with the situation as
// options; a 13-tile hand gets its waits. Also the scoring step of tavrel read --score.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "reader/reader.h"
#include "score/score.h"
#include "tools/commands.h"
#include "tools/frame_source.h"
#include "core/json_writer.h"
#include "tools/score_commands.h"

namespace {

// Scores a riichi hand, typed in mpsz notation or taken from the photo reader, and reports the
// result as text and JSON. The two entry points at the end each build a score::Hand and meet in
// scoreAndReport, which takes the situation and rules from the parsed options, chooses between
// listing waits and scoring, fills both reports and returns the exit status without printing. Bad
// option values throw a usage CliError, while a hand that cannot be scored comes back as a status
// with its reason in the reports.
const char kScoreHelp[] =
    "usage: tavrel score HAND [--win TILE] [--tsumo|--ron] [--seat W] [--round W] [--dora TILES]\n"
    "                    [--ura TILES] [--riichi|--double-riichi] [--ippatsu] [--haitei|--houtei]\n"
    "                    [--rinshan] [--chankan] [--tenhou|--chiihou] [--honba N] [--sticks N]\n"
    "                    [rule options] [--json]\n"
    "\n"
    "Scores a complete hand (14 tiles with the melds): every reading, the best one's yaku, fu and\n"
    "points. A 13-tile hand gets its waits instead.\n"
    "\n"
    "HAND is mpsz notation: digits then their suit m, p, s or z (1-7 = E S W N white green red),\n"
    "0 a red five; called melds in brackets: [123m] chi, [555p] pon, [5555s] open kan, (1111z)\n"
    "concealed kan. The last concealed tile written is the winning tile unless --win names it.\n"
    "\n"
    "  --win TILE          the winning tile (e.g. 5p)\n"
    "  --tsumo, --ron      self-drawn or on a discard (default --ron)\n"
    "  --seat W, --round W seat and round wind: E, S, W or N (default E and E; seat E = dealer)\n"
    "  --dora TILES        dora indicators, e.g. 3m7z; --ura TILES the ura-dora indicators (riichi)\n"
    "  --riichi, --double-riichi, --ippatsu, --haitei, --houtei, --rinshan, --chankan,\n"
    "  --tenhou, --chiihou situation yaku\n"
    "  --honba N, --sticks N  counters and riichi sticks on the table\n"
    "  --kiriage           round 4 han 30 fu and 3 han 60 fu up to mangan (default off)\n"
    "  --single-yakuman    no yakuman counts twice (default: the usual four count double)\n"
    "  --wind-pair-2fu     a double-wind pair is 2 fu (default 4)\n"
    "  --no-open-tanyao    all simples only in a closed hand (default open tanyao on)\n"
    "  --no-kazoe          13 han or more is sanbaiman, not a yakuman (default kazoe on)\n"
    "  --json              one JSON object\n"
    "\n"
    "Exit status: 0 scored (or waits listed), 1 no yaku, not a complete hand or bad input (five\n"
    "of a kind, a situation that cannot be), 2 a wrong command line (HAND or TILES that are no\n"
    "mpsz notation included).\n";

// Codes the winds as 0 to 3 for E, S, W, N, with 0 when the option is absent. A letter or the full
// name is accepted in either case: "South" is lowered to "south" and gives 1. Code 0 as the seat
// also marks the dealer in the points text.
int windOption(const ParsedArgs& args, const char* name) {
    const std::string* v = args.value(name);
    if (!v) return 0;
    static const char* const names[4][2] = {{"E", "east"}, {"S", "south"}, {"W", "west"}, {"N", "north"}};
    for (int w = 0; w < 4; ++w) {
        std::string lower;
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values, which a plain char can hold for bytes above 127.
        for (char c : *v) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (*v == names[w][0] || lower == names[w][1] || lower == std::string(1, static_cast<char>(std::tolower(names[w][0][0])))) {
            return w;
        }
    }
    throw CliError(std::string(name) + " is E, S, W or N, not \"" + *v + "\"", kExitUsage);
}

int countOption(const ParsedArgs& args, const char* name) {
    const std::string* v = args.value(name);
    if (!v) return 0;
    char* end = nullptr;
    const long n = std::strtol(v->c_str(), &end, 10);
    // An empty value needs its own test, since strtol would return 0 for it with end at the
    // terminator. *end rejects trailing text such as "3x", and a number too large for long comes
    // back as LONG_MAX and fails the upper bound.
    if (v->empty() || *end || n < 0 || n > score::kMaxCounters) {
        throw CliError(std::string(name) + " is a count 0.." + std::to_string(score::kMaxCounters), kExitUsage);
    }
    return static_cast<int>(n);
}

// An absent option gives an empty list, so callers need no separate case for it; text that does
// not parse is a usage error carrying the parser's reason.
std::vector<int> tilesOption(const ParsedArgs& args, const char* name) {
    std::vector<int> kinds;
    const std::string* v = args.value(name);
    if (!v) return kinds;
    std::string why;
    if (!score::parseTiles(*v, kinds, why)) throw CliError(std::string(name) + ": " + why, kExitUsage);
    return kinds;
}

// Only the clash of --tsumo with --ron is refused here; the other flags are copied without being
// compared with each other. Giving neither means a win by ron, because s.tsumo is then false.
score::Situation situationFrom(const ParsedArgs& args) {
    score::Situation s;
    if (args.has("--tsumo") && args.has("--ron")) throw CliError("give --tsumo or --ron, not both", kExitUsage);
    s.tsumo = args.has("--tsumo");
    s.seatWind = windOption(args, "--seat");
    s.roundWind = windOption(args, "--round");
    s.dora = tilesOption(args, "--dora");
    s.ura = tilesOption(args, "--ura");
    // winningTile keeps its default unless --win is given. tilesOption accepts any number of
    // tiles, so "5p6p" parses and has to be turned down by the size check.
    if (args.value("--win")) {
        std::vector<int> win = tilesOption(args, "--win");
        if (win.size() != 1) throw CliError("--win names one tile", kExitUsage);
        s.winningTile = win[0];
    }
    s.riichi = args.has("--riichi");
    s.doubleRiichi = args.has("--double-riichi");
    s.ippatsu = args.has("--ippatsu");
    s.haitei = args.has("--haitei");
    s.houtei = args.has("--houtei");
    s.rinshan = args.has("--rinshan");
    s.chankan = args.has("--chankan");
    s.tenhou = args.has("--tenhou");
    s.chiihou = args.has("--chiihou");
    s.honba = countOption(args, "--honba");
    s.sticks = countOption(args, "--sticks");
    return s;
}

// Rules that are on by default have a switch that turns them off, hence the negations; kiriage is
// off by default and is read directly.
score::Rules rulesFrom(const ParsedArgs& args) {
    score::Rules r;
    r.kiriage = args.has("--kiriage");
    r.doubleYakuman = !args.has("--single-yakuman");
    r.doubleWindPair4Fu = !args.has("--wind-pair-2fu");
    r.openTanyao = !args.has("--no-open-tanyao");
    r.kazoe = !args.has("--no-kazoe");
    return r;
}

// Any shape other than the first two is reported as thirteen_orphans, so a new shape needs its own
// case here.
const char* shapeKey(score::Shape s) {
    return s == score::Shape::Standard ? "standard" : s == score::Shape::SevenPairs ? "seven_pairs" : "thirteen_orphans";
}
const char* waitKey(score::Wait w) {
    // Indexed by the numeric value of the enum, so the order must follow the declaration of
    // score::Wait, and a new wait needs an entry or the lookup runs past the end.
    static const char* const keys[] = {"ryanmen", "kanchan", "penchan", "shanpon", "tanki", "thirteen_sided"};
    return keys[static_cast<int>(w)];
}

// Names who pays: on a ron the discarder alone, whoever the winner is; on a tsumo all three
// equally for a dealer, or the dealer and the others with separate amounts for a non-dealer.
std::string pointsText(const score::Points& p, bool tsumo, bool dealer) {
    std::string out = std::to_string(p.hand) + " (" + score::limitKey(p.limit) + ")";
    if (!tsumo) {
        out += ": the discarder pays " + std::to_string(p.ron);
    } else if (dealer) {
        out += ": each pays " + std::to_string(p.othersPay);
    } else {
        out += ": the dealer pays " + std::to_string(p.dealerPays) + ", the others " + std::to_string(p.othersPay) + " each";
    }
    return out + "; the winner receives " + std::to_string(p.total);
}

// Readings are numbered from 1 for people, so index 0 prints as "reading 1"; five spaces stand in
// for "best " to keep the lines aligned. A reading without yaku ends early, with no han, fu or
// points.
std::string readingText(const score::Decomposition& d, bool best, int index, const score::Situation& s) {
    std::string out = std::string(best ? "best " : "     ") + "reading " + std::to_string(index + 1) + ": " +
                      score::formatDecomposition(d) + "  (" + waitKey(d.wait) + ")\n";
    if (!d.hasYaku) return out + "  no yaku\n";
    for (int i = 0; i < d.yakuCount; ++i) {
        const score::Yaku& y = d.yaku[i];
        // For a yakuman the han field holds how many times it counts, so 2 means double yakuman
        // and not two han.
        out += "  " + std::string(score::yakuName(y.id)) + ": " +
               (y.yakuman ? (y.han == 2 ? "double yakuman" : "yakuman") : std::to_string(y.han) + " han") + "\n";
    }
    // With a yakuman the han and fu do not decide the points, so that line is left out.
    if (d.points.yakumanCount == 0) {
        out += "  " + std::to_string(d.han) + " han " + std::to_string(d.fu) + " fu (";
        for (int i = 0; i < d.fuCount; ++i) {
            out += (i ? ", " : "") + std::string(score::fuKey(d.fuItems[i].kind)) + " " + std::to_string(d.fuItems[i].fu);
        }
        out += ")\n";
    }
    return out + "  points " + pointsText(d.points, s.tsumo, s.seatWind == 0) + "\n";
}

// Readings are listed even when ok is false, so that the reason can be compared with them. "best"
// is an index from 0 into that list, one less than the number in the text report. Fixed keys are
// quoted directly, while names, reasons and hands go through jsonQuoted to be escaped.
std::string resultJson(const score::Hand& hand, const score::Result& r) {
    std::string out = "{\"ok\": " + std::string(r.ok ? "true" : "false") + ", \"reason\": " + jsonQuoted(r.reason) +
                      ", \"hand\": " + jsonQuoted(score::formatHand(hand)) + ", \"best\": " + std::to_string(r.best) +
                      ", \"decompositions\": [";
    for (size_t i = 0; i < r.decompositions.size(); ++i) {
        const score::Decomposition& d = r.decompositions[i];
        out += std::string(i ? ", " : "") + "{\"shape\": \"" + shapeKey(d.shape) + "\", \"wait\": \"" + waitKey(d.wait) +
               "\", \"groups\": " + jsonQuoted(score::formatDecomposition(d)) + ", \"has_yaku\": " +
               (d.hasYaku ? "true" : "false") + ", \"yaku\": [";
        for (int y = 0; y < d.yakuCount; ++y) {
            out += std::string(y ? ", " : "") + "{\"id\": \"" + score::yakuKey(d.yaku[y].id) + "\", \"name\": " +
                   jsonQuoted(score::yakuName(d.yaku[y].id)) + ", \"han\": " + std::to_string(d.yaku[y].han) +
                   ", \"yakuman\": " + (d.yaku[y].yakuman ? "true" : "false") + "}";
        }
        out += "], \"han\": " + std::to_string(d.han) + ", \"fu\": " + std::to_string(d.fu) + ", \"fu_items\": [";
        for (int f = 0; f < d.fuCount; ++f) {
            out += std::string(f ? ", " : "") + "{\"kind\": \"" + score::fuKey(d.fuItems[f].kind) +
                   "\", \"fu\": " + std::to_string(d.fuItems[f].fu) + ", \"group\": " + std::to_string(d.fuItems[f].group) + "}";
        }
        const score::Points& p = d.points;
        out += "], \"points\": {\"base\": " + std::to_string(p.base) + ", \"limit\": \"" + score::limitKey(p.limit) +
               "\", \"yakuman\": " + std::to_string(p.yakumanCount) + ", \"hand\": " + std::to_string(p.hand) +
               ", \"ron\": " + std::to_string(p.ron) + ", \"dealer_pays\": " + std::to_string(p.dealerPays) +
               ", \"others_pay\": " + std::to_string(p.othersPay) + ", \"total\": " + std::to_string(p.total) + "}}";
    }
    return out + "]}";
}

// Starts with the same ok, reason and hand keys as resultJson, so a consumer can check those first
// and then tell the two kinds of answer apart by "waits" or "decompositions".
std::string waitsJson(const score::Hand& hand, const score::WaitsResult& w) {
    std::string out = "{\"ok\": " + std::string(w.ok ? "true" : "false") + ", \"reason\": " + jsonQuoted(w.reason) +
                      ", \"hand\": " + jsonQuoted(score::formatHand(hand)) + ", \"waits\": [";
    for (size_t i = 0; i < w.kinds.size(); ++i) out += (i ? ", " : "") + jsonQuoted(score::formatTile(w.kinds[i]));
    return out + "]}";
}

// Scores (or, for 13 tiles, lists the waits of) the hand; fills the reports, returns the status.
int scoreAndReport(const score::Hand& hand, const ParsedArgs& args, std::string& text, std::string& json) {
    // Built before the hand is examined, so a bad option value is refused for a 13-tile hand too,
    // although the waits do not use the situation or the rules.
    const score::Situation s = situationFrom(args);
    const score::Rules rules = rulesFrom(args);
    // A meld counts as three tiles even when it is a kan, whose fourth tile does not add to the
    // hand size. Ten concealed tiles and one pon make 13 and get waits, as do seven and two kans;
    // 11 and one pon make 14. Every other total goes to scoreHand.
    if (hand.melds.size() <= 4 && hand.concealed.size() + 3 * hand.melds.size() == 13) {
        const score::WaitsResult w = score::handWaits(hand);
        json = waitsJson(hand, w);
        if (!w.ok) {
            text = w.reason + "\n";
            return kExitInput;
        }
        text = "hand " + score::formatHand(hand) + " waits on:";
        for (int k : w.kinds) text += " " + score::formatTile(k);
        text += w.kinds.empty() ? " nothing\n" : "\n";
        return 0;
    }
    const score::Result r = score::scoreHand(hand, s, rules);
    json = resultJson(hand, r);
    text = "hand " + score::formatHand(hand) + "\n";
    // Added before the ok test, so a hand refused for having no yaku still shows the readings
    // found, with the reason below them.
    for (size_t i = 0; i < r.decompositions.size(); ++i) {
        text += readingText(r.decompositions[i], static_cast<int>(i) == r.best, static_cast<int>(i), s);
    }
    if (!r.ok) {
        text += r.reason + "\n";
        return kExitInput;
    }
    return 0;
}

}  // namespace

// One list serves both the score command and read --score, so a new situation or rule option
// becomes known to both. --json is absent because each command adds it to its own table.
const std::vector<OptionInfo>& scoreOptions() {
    static const std::vector<OptionInfo> options = {
        {"--win", true},       {"--tsumo", false},   {"--ron", false},           {"--seat", true},
        {"--round", true},     {"--dora", true},     {"--ura", true},            {"--riichi", false},
        {"--double-riichi", false}, {"--ippatsu", false}, {"--haitei", false},   {"--houtei", false},
        {"--rinshan", false},  {"--chankan", false}, {"--tenhou", false},        {"--chiihou", false},
        {"--honba", true},     {"--sticks", true},   {"--kiriage", false},       {"--single-yakuman", false},
        {"--wind-pair-2fu", false}, {"--no-open-tanyao", false}, {"--no-kazoe", false}, {"--red", true}};
    return options;
}

int runScore(int argc, char** argv, int first) {
    std::vector<OptionInfo> options = scoreOptions();
    options.push_back({"--json", false});
    ParsedArgs args = parseArgs(argc, argv, first, options, "score");
    if (args.has("--help")) {
        std::fputs(kScoreHelp, stdout);
        return 0;
    }
    // --red is in the shared list and so gets through the parser; it has to be refused by hand
    // here.
    if (args.value("--red")) throw CliError("--red belongs to read --score (write red fives as 0 here)", kExitUsage);
    const std::string& text = onePositional(args, "HAND");
    const score::ParseResult p = score::parseHand(text);
    // Text that is not valid notation is a wrong command line, unlike a hand that parses but does
    // not score, whose status comes from scoreAndReport.
    if (!p.ok) throw CliError(p.reason, kExitUsage);
    std::string report, json;
    const int status = scoreAndReport(p.hand, args, report, json);
    if (args.has("--json")) {
        std::printf("%s\n", json.c_str());
    } else {
        // The text report goes to standard error when the status is not 0, whereas the JSON above
        // goes to standard output either way.
        std::fputs(report.c_str(), status ? stderr : stdout);
    }
    return status;
}

// Turns the reader's three rows into a score::Hand: row 1 gives the concealed tiles, row 2 the
// melds and row 0 the dora indicators. The order of the concealed tiles is kept, because the last
// one is the winning tile unless --win names another.
int scoreReaderHand(const ReaderHand& read, const ParsedArgs& args, std::string& text, std::string& json) {
    // One failed check is enough to refuse the hand, and all of them are listed in the message, so
    // that the user sees every problem at once.
    if (!read.checks.empty()) {
        std::string why;
        for (const ReaderCheck& c : read.checks) why += "\n  " + c.code + ": " + c.message;
        throw CliError("not scored: the reading has failed checks or uncertain tiles; check the photo and read again:" + why);
    }
    score::Hand hand;
    for (const ReaderTile& t : read.rows[1].tiles) hand.concealed.push_back(score::HandTile{t.kind, t.red});
    const std::vector<ReaderTile>& calledRow = read.rows[2].tiles;
    // Must come before the copy loop, whose three arrays have a fixed size. Sixteen is the most
    // that four melds can hold, each an open kan of four tiles.
    if (calledRow.size() > static_cast<size_t>(score::kMaxCalledTiles)) {
        throw CliError("not scored: more than 16 called tiles");
    }
    int kinds[score::kMaxCalledTiles] = {0};
    bool sideways[score::kMaxCalledTiles] = {false}, red[score::kMaxCalledTiles] = {false};
    for (size_t i = 0; i < calledRow.size(); ++i) {
        kinds[i] = calledRow[i].kind;
        sideways[i] = calledRow[i].sideways;
        red[i] = calledRow[i].red;
    }
    const score::MeldsResult melds =
        score::meldsFromCalledRow(kinds, sideways, static_cast<int>(calledRow.size()), red);
    if (!melds.ok) throw CliError("not scored: " + melds.reason);
    hand.melds = melds.melds;
    // A red five goes to the first meld holding that five with room for one more red one.
    auto markMeld = [&hand](int five) {
        for (score::Meld& m : hand.melds) {
            // A chi is stored by its lowest tile, so it covers tile to tile + 2: with five 4, chis
            // starting at 2, 3 or 4 contain it. Other melds consist of one kind, so equality is
            // enough.
            const bool has = m.kind == score::MeldKind::Chi ? five >= m.tile && five <= m.tile + 2 : m.tile == five;
            // The number of fives the meld contains, which limits its red ones: one in a chi,
            // three in a pon, four in a kan.
            const int fives = m.kind == score::MeldKind::Chi ? 1 : (m.kind == score::MeldKind::Pon ? 3 : 4);
            if (has && m.reds < fives) {
                m.reds++;
                return true;
            }
        }
        return false;
    };
    // The red fives the reader did not flag: --red names them (e.g. 5m5p), fives of the hand
    // then the melds.
    for (int five : tilesOption(args, "--red")) {
        // Kinds count from 0 with nine to a suit, so the fives are 4, 13 and 22, each leaving 4
        // when divided by 9. Honours start at 27 and need the first test, since 31 % 9 is 4 as
        // well.
        if (five >= 27 || five % 9 != 4) throw CliError("--red names fives (e.g. 5p)", kExitUsage);
        bool marked = false;
        for (score::HandTile& t : hand.concealed) {
            // Marks one tile per name and skips those already red, so "5p5p" marks two different
            // fives.
            if (!marked && t.kind == five && !t.red) t.red = marked = true;
        }
        if (!marked) marked = markMeld(five);
        if (!marked) throw CliError("--red: the hand holds no more fives of " + score::formatTile(five), kExitUsage);
    }
    // args is const, so the indicators read go into a copy as if they had been typed after --dora.
    // Tiles 3m and 7z become "3m7z", which scoreAndReport parses like any other value. A --dora
    // from the user replaces the row read and is not added to it.
    ParsedArgs withDora = args;
    if (!args.value("--dora")) {
        std::string dora;
        for (const ReaderTile& t : read.rows[0].tiles) dora += score::formatTile(t.kind);
        // With no indicators the option stays absent, so no empty text reaches the tile parser.
        if (!dora.empty()) withDora.values["--dora"] = dora;
    }
    return scoreAndReport(hand, withDora, text, json);
}
