// score_agreement: scores random winning hands (from a seed) with this library and with the
// independent engine @kobalab/majiang-core (through score/tools/majiang_oracle.js) under the
// same rules, and compares yaku, han, fu, points and every payment. Prints a Markdown summary
// with every class of difference and an example of each; exit status 0 when all hands agree,
// 1 when any differs or the engine could not run, 2 for a wrong command line.
//
// Usage: score_agreement --node NODE --npm DIR --oracle SCRIPT [--seed N] [--count N]
//                        [--rules default|flipped|both] [--examples N]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "score/score.h"
#include "score/tools/random_hands.h"

namespace {

using namespace score;

// Writes the suit before the digit, the reverse of mpsz. Kind 13 is "s5", or "s0" when red, and
// kind 31 is "z5". Suits run m, s, p to follow the kind numbering.
std::string majiangTile(int kind, bool red) {
    const char suit = kind < 9 ? 'm' : kind < 18 ? 's' : kind < 27 ? 'p' : 'z';
    const int digit = kind < 27 ? (red ? 0 : kind % 9 + 1) : kind - 27 + 1;
    return std::string(1, suit) + std::to_string(digit);
}

// Does no escaping, which is enough for the tile, meld and direction texts passed to it. Free text
// would need more.
std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Writes a meld as suit, digits and a mark for the player it came from. A chi ignores dir and puts
// "-" after its lowest tile, because a chi can only be called from the player before. A concealed
// kan has no mark.
std::string majiangMeld(const Meld& m, char dir) {
    std::string digits;
    int reds = m.reds;
    const int n = m.kind == MeldKind::Chi || m.kind == MeldKind::Pon ? 3 : 4;
    for (int i = 0; i < n; ++i) {
        const int k = m.kind == MeldKind::Chi ? m.tile + i : m.tile;
        // Spends the meld's red count on its fives, first ones first. A chi from kind 2 with one
        // red gives the digits 3, 4, 0 and so "m3-40".
        const bool red = reds > 0 && k < 27 && k % 9 == 4;
        if (red) reds--;
        digits += majiangTile(k, red)[1];
    }
    const std::string suit = majiangTile(m.tile, false).substr(0, 1);
    if (m.kind == MeldKind::Chi) return suit + digits.substr(0, 1) + "-" + digits.substr(1);
    if (m.kind == MeldKind::ClosedKan) return suit + digits;
    return suit + digits + dir;
}

struct Case {
    randomhands::Generated g;
    char dir = '-';   // ron: the discarder, as majiang writes it
    std::string input;  // the engine's JSON line
};

// Builds one hand's input as a single line, since hands and result lines are paired by line
// position.
std::string jsonLine(int id, const Case& c) {
    const Hand& h = c.g.hand;
    const Situation& s = c.g.situation;
    static const char dirs[] = "+=-";
    std::ostringstream o;
    o << "{\"id\":" << id << ",\"tiles\":[";
    // Stops one short of the end: the last concealed tile is the winning one and goes into "win"
    // instead. Adding to i rather than subtracting from size() keeps an empty hand from wrapping
    // round.
    for (size_t i = 0; i + 1 < h.concealed.size(); ++i) {
        o << (i ? "," : "") << quoted(majiangTile(h.concealed[i].kind, h.concealed[i].red));
    }
    o << "],\"fulou\":[";
    for (size_t i = 0; i < h.melds.size(); ++i) {
        // The caller of each meld rotates with hand and meld index, so all three directions occur
        // without drawing from the generator.
        o << (i ? "," : "") << quoted(majiangMeld(h.melds[i], dirs[(id + i) % 3]));
    }
    o << "],\"win\":" << quoted(majiangTile(h.concealed.back().kind, h.concealed.back().red))
      << ",\"tsumo\":" << (s.tsumo ? "true" : "false") << ",\"dir\":" << quoted(std::string(1, c.dir))
      << ",\"zhuangfeng\":" << s.roundWind << ",\"menfeng\":" << s.seatWind
      << ",\"lizhi\":" << (s.doubleRiichi ? 2 : s.riichi ? 1 : 0) << ",\"yifa\":" << (s.ippatsu ? "true" : "false")
      << ",\"haidi\":" << (s.haitei ? 1 : s.houtei ? 2 : 0) << ",\"lingshang\":" << (s.rinshan ? "true" : "false")
      << ",\"qianggang\":" << (s.chankan ? "true" : "false") << ",\"tianhu\":" << (s.tenhou ? 1 : s.chiihou ? 2 : 0)
      << ",\"baopai\":[";
    for (size_t i = 0; i < s.dora.size(); ++i) o << (i ? "," : "") << quoted(majiangTile(s.dora[i], false));
    o << "],\"fubaopai\":";
    // Without riichi the field is null, not an empty list.
    if (s.riichi || s.doubleRiichi) {
        o << "[";
        for (size_t i = 0; i < s.ura.size(); ++i) o << (i ? "," : "") << quoted(majiangTile(s.ura[i], false));
        o << "]";
    } else {
        o << "null";
    }
    o << ",\"changbang\":" << s.honba << ",\"lizhibang\":" << s.sticks << "}";
    return o.str();
}

// One line for a table cell. The hand is in mpsz with its winning tile as the last concealed one,
// so the text before the situation can be given to parseHand to replay a case.
std::string describe(const Case& c) {
    const Situation& s = c.g.situation;
    static const char* winds[] = {"E", "S", "W", "N"};
    std::string out = "`" + formatHand(c.g.hand) + "` " + (s.tsumo ? "tsumo" : "ron") + " seat " + winds[s.seatWind] +
                      " round " + winds[s.roundWind];
    auto tiles = [](const std::vector<int>& v) {
        std::string t;
        for (int k : v) t += formatTile(k);
        return t;
    };
    if (!s.dora.empty()) out += " dora " + tiles(s.dora);
    if (!s.ura.empty()) out += " ura " + tiles(s.ura);
    const std::pair<bool, const char*> flags[] = {{s.riichi, "riichi"}, {s.doubleRiichi, "double-riichi"},
                                                  {s.ippatsu, "ippatsu"}, {s.haitei, "haitei"},
                                                  {s.houtei, "houtei"},  {s.rinshan, "rinshan"},
                                                  {s.chankan, "chankan"}, {s.tenhou, "tenhou"},
                                                  {s.chiihou, "chiihou"}};
    for (const auto& f : flags) {
        if (f.first) out += std::string(" ") + f.second;
    }
    if (s.honba) out += " honba " + std::to_string(s.honba);
    if (s.sticks) out += " sticks " + std::to_string(s.sticks);
    return out;
}

// Sorted "key:han" items such as "riichi:1". Sorting makes the order in which yaku were found
// irrelevant, and compare relies on it for set_difference.
std::vector<std::string> yakuList(const Decomposition& d) {
    std::vector<std::string> out;
    for (int i = 0; i < d.yakuCount; ++i) out.push_back(std::string(yakuKey(d.yaku[i].id)) + ":" + std::to_string(d.yaku[i].han));
    std::sort(out.begin(), out.end());
    return out;
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v) s += (s.empty() ? "" : ",") + x;
    return s;
}

// The class of difference between our result and the engine's output line, or "" when they agree.
std::string compare(const Case& c, const Result& r, const std::string& line) {
    // The engine's line is read as blank-separated fields: id and status, then for a scored hand
    // the numbers, four payments and the yaku as one comma-separated word.
    std::istringstream in(line);
    std::string id, status;
    in >> id >> status;
    // Turns the reason text into the engine's status word, so these strings must match the
    // library's exactly. Any other reason is a refusal and gets a class of its own.
    const std::string ours = r.ok ? "ok" : r.reason == "no yaku" ? "noyaku" : r.reason == "not a complete hand" ? "incomplete" : "error";
    if (ours == "error") return "our input refused: " + r.reason;
    if (status != ours) return "status: ours " + ours + ", engine " + status;
    // Both sides turned the hand down for the same cause, so there is nothing more to compare.
    if (!r.ok) return "";
    int han, fu, yakuman, defen, fenpei[4];
    std::string yakuText;
    in >> han >> fu >> yakuman >> defen >> fenpei[0] >> fenpei[1] >> fenpei[2] >> fenpei[3] >> yakuText;
    std::vector<std::string> theirs;
    std::stringstream ys(yakuText);
    for (std::string item; std::getline(ys, item, ',');) theirs.push_back(item);
    std::sort(theirs.begin(), theirs.end());

    const Decomposition& best = r.decompositions[r.best];
    bool yakuMatch = false;
    // Two readings can be worth the same and still list different yaku, and either is a fair
    // choice. Any reading that ties with the best in value, yakuman count, han and fu may
    // therefore match the engine's list.
    for (const Decomposition& d : r.decompositions) {
        const bool tied = d.hasYaku && d.points.hand == best.points.hand && d.points.yakumanCount == best.points.yakumanCount &&
                          d.han == best.han && d.fu == best.fu;
        if (tied && yakuList(d) == theirs) yakuMatch = true;
    }
    if (!yakuMatch) {
        std::vector<std::string> mine = yakuList(best), onlyOurs, onlyTheirs;
        std::set_difference(mine.begin(), mine.end(), theirs.begin(), theirs.end(), std::back_inserter(onlyOurs));
        std::set_difference(theirs.begin(), theirs.end(), mine.begin(), mine.end(), std::back_inserter(onlyTheirs));
        // Drops the han from each item so that hands differing in the same yaku fall into one
        // class. A yaku that differs only in han shows up on both sides.
        auto keys = [](const std::vector<std::string>& v) {
            std::vector<std::string> k;
            for (const std::string& x : v) k.push_back(x.substr(0, x.find(':')));
            return joined(k);
        };
        return "yaku: ours only {" + keys(onlyOurs) + "}, engine only {" + keys(onlyTheirs) + "}";
    }
    if (best.points.yakumanCount != yakuman) return "yakuman count";
    // Han and fu are skipped for a yakuman, where the library reports han as 0 and the value does
    // not depend on them.
    if (!yakuman && best.han != han) return "han";
    if (!yakuman && best.fu != fu) return "fu (" + std::string(best.shape == Shape::Standard ? "standard" : "seven pairs") + ")";
    if (best.points.hand != defen) return "hand value";
    const Situation& s = c.g.situation;
    const int winner = s.seatWind;
    // Each seat's change, indexed by wind with the dealer at 0. The winner's total includes the
    // riichi sticks, so the four need not add up to zero: 8000 by ron with one honba and two
    // sticks is +10300 for the winner and -8300 for the discarder.
    int expect[4] = {0, 0, 0, 0};
    expect[winner] = best.points.total;
    if (!s.tsumo) {
        // Seats after the winner in turn order: "+" the next, "=" the one opposite, "-" the one
        // before. With the winner at 2, "=" gives (2 + 2) % 4 = 0, the dealer.
        const int offset = c.dir == '+' ? 1 : c.dir == '=' ? 2 : 3;
        expect[(winner + offset) % 4] = -best.points.ron;
    } else {
        for (int p = 0; p < 4; ++p) {
            // When the dealer wins, p is never 0 here, so all three pay othersPay.
            if (p != winner) expect[p] = -(p == 0 ? best.points.dealerPays : best.points.othersPay);
        }
    }
    for (int p = 0; p < 4; ++p) {
        if (expect[p] != fenpei[p]) return "payments";
    }
    return "";
}

struct Options {
    std::string node = "node", npm, oracle, rules = "both";
    uint64_t seed = 1;
    int count = 1000, examples = 3;
};

std::string rulesJson(const Rules& r) {
    // Must return text and not the bool itself, which could not be joined to the string as true or
    // false.
    auto b = [](bool v) { return v ? "true" : "false"; };
    return std::string("{\"kiriage\":") + b(r.kiriage) + ",\"doubleYakuman\":" + b(r.doubleYakuman) +
           ",\"doubleWindPair4Fu\":" + b(r.doubleWindPair4Fu) + ",\"openTanyao\":" + b(r.openTanyao) +
           ",\"kazoe\":" + b(r.kazoe) + "}";
}

// Inside single quotes a POSIX shell expands nothing, so only the quote itself needs care: it
// closes the string, adds an escaped quote and opens it again.
std::string shellQuoted(const std::string& s) {
    std::string out = "'";
    for (char ch : s) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return out + "'";
}

// Runs one rule profile; returns the number of differences, or -1 when the engine failed.
int runProfile(const Options& o, const char* name, const Rules& rules, std::map<std::string, int>& yakuSeen) {
    // Restarting from the seed gives every profile the same hands. A larger count only adds hands
    // after the ones a smaller count makes.
    randomhands::Rng rng(o.seed);
    std::vector<Case> cases(o.count);
    std::string input;
    for (int i = 0; i < o.count; ++i) {
        cases[i].g = randomhands::generate(rng);
        // Drawn for every hand, though compare reads it only for a ron. Making this draw
        // conditional would shift all later hands of the seed.
        cases[i].dir = "+=-"[rng.below(3)];
        input += jsonLine(i, cases[i]) + "\n";
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string dirName = std::string(tmp && *tmp ? tmp : P_tmpdir) + "/score_agreement.XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated buffer.
    std::vector<char> dir(dirName.begin(), dirName.end());
    dir.push_back('\0');
    if (!mkdtemp(dir.data())) {
        std::fprintf(stderr, "score_agreement: no temporary folder\n");
        return -1;
    }
    const std::string inPath = std::string(dir.data()) + "/hands.jsonl", outPath = std::string(dir.data()) + "/scores.txt";
    {
        // The block closes the file, and so flushes it, before the engine reads it.
        std::ofstream f(inPath);
        f << input;
    }
    const std::string command = shellQuoted(o.node) + " " + shellQuoted(o.oracle) + " " + shellQuoted(o.npm) + " " +
                                shellQuoted(rulesJson(rules)) + " < " + shellQuoted(inPath) + " > " + shellQuoted(outPath);
    const int status = std::system(command.c_str());
    std::vector<std::string> lines;
    {
        std::ifstream f(outPath);
        for (std::string l; std::getline(f, l);) lines.push_back(l);
    }
    // Both files go first because rmdir removes only an empty folder. This comes before the status
    // check, so a failed run is cleaned up as well.
    std::remove(inPath.c_str());
    std::remove(outPath.c_str());
    rmdir(dir.data());
    // Line i is compared with hand i, so a missing or extra line would misalign the results and
    // counts as failure of the whole run.
    if (status != 0 || static_cast<int>(lines.size()) != o.count) {
        std::fprintf(stderr, "score_agreement: the engine failed (status %d, %zu of %d lines); is %s installed?\n", status,
                     lines.size(), o.count, o.npm.c_str());
        return -1;
    }
    // Maps a class of difference to its hand indices. They are added in hand order, so the
    // examples shown are the earliest ones.
    std::map<std::string, std::vector<int>> classes;
    int agree = 0, scored = 0, noYaku = 0, incomplete = 0;
    for (int i = 0; i < o.count; ++i) {
        const Result r = scoreHand(cases[i].g.hand, cases[i].g.situation, rules);
        if (r.ok) {
            scored++;
            const Decomposition& d = r.decompositions[r.best];
            for (int y = 0; y < d.yakuCount; ++y) yakuSeen[yakuKey(d.yaku[y].id)]++;
        } else if (r.reason == "no yaku") {
            noYaku++;
        } else {
            // Takes every reason other than "no yaku", refused input included; compare gives
            // refusals their own class.
            incomplete++;
        }
        const std::string diff = compare(cases[i], r, lines[i]);
        if (diff.empty()) agree++;
        else classes[diff].push_back(i);
    }
    std::printf("### Rules: %s `%s`\n\n", name, rulesJson(rules).c_str());
    std::printf("| hands | agree | differ | scored | no yaku | incomplete |\n|---|---|---|---|---|---|\n");
    std::printf("| %d | %d | %d | %d | %d | %d |\n\n", o.count, agree, o.count - agree, scored, noYaku, incomplete);
    if (classes.empty()) {
        std::printf("Every hand agrees on status, yaku, han, fu, hand value and each seat's payment.\n\n");
    } else {
        std::printf("| difference | hands | example |\n|---|---|---|\n");
        for (const auto& c : classes) {
            std::string examples;
            for (int e = 0; e < o.examples && e < static_cast<int>(c.second.size()); ++e) {
                const int i = c.second[e];
                examples += (e ? "<br>" : "") + describe(cases[i]) + " (engine: " + lines[i] + ")";
            }
            std::printf("| %s | %zu | %s |\n", c.first.c_str(), c.second.size(), examples.c_str());
        }
        std::printf("\n");
    }
    // Zero or more, which leaves -1 free to mean that the engine failed.
    return o.count - agree;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read the value as an
        // option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "score_agreement: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--node") o.node = value();
        else if (a == "--npm") o.npm = value();
        else if (a == "--oracle") o.oracle = value();
        else if (a == "--seed") o.seed = std::strtoull(value().c_str(), nullptr, 10);
        else if (a == "--count") o.count = std::atoi(value().c_str());
        else if (a == "--rules") o.rules = value();
        else if (a == "--examples") o.examples = std::atoi(value().c_str());
        else {
            std::fprintf(stderr, "usage: score_agreement --node NODE --npm DIR --oracle SCRIPT [--seed N] [--count N] "
                                 "[--rules default|flipped|both] [--examples N]\n");
            return 2;
        }
    }
    // atoi gives 0 for text that is no number, so a mistyped count is refused here as well.
    if (o.npm.empty() || o.oracle.empty() || o.count <= 0 ||
        (o.rules != "default" && o.rules != "flipped" && o.rules != "both")) {
        std::fprintf(stderr, "score_agreement: --npm and --oracle are needed, --count > 0, --rules default|flipped|both\n");
        return 2;
    }
    // Each option is set against its default, so the two profiles together exercise both sides of
    // it. An option added to Rules needs a line here to be covered.
    Rules flipped;
    flipped.kiriage = true;
    flipped.doubleYakuman = false;
    flipped.doubleWindPair4Fu = false;
    flipped.openTanyao = false;
    flipped.kazoe = false;
    std::map<std::string, int> yakuSeen;
    int differ = 0;
    std::printf("Seed %llu, %d hands per rule profile.\n\n", static_cast<unsigned long long>(o.seed), o.count);
    for (int p = 0; p < 2; ++p) {
        if ((p == 0 && o.rules == "flipped") || (p == 1 && o.rules == "default")) continue;
        // yakuSeen is shared, so the final table adds up the profiles that ran.
        const int d = p == 0 ? runProfile(o, "default", Rules(), yakuSeen) : runProfile(o, "every option flipped", flipped, yakuSeen);
        if (d < 0) return 1;
        differ += d;
    }
    std::printf("Yaku of the best readings scored, over the profiles run:\n\n| yaku | hands |\n|---|---|\n");
    // Walks the whole enum rather than the map, so a yaku that no hand reached is listed with 0.
    for (int y = 0; y < static_cast<int>(YakuId::Count); ++y) {
        const char* key = yakuKey(static_cast<YakuId>(y));
        std::printf("| %s | %d |\n", key, yakuSeen.count(key) ? yakuSeen[key] : 0);
    }
    std::printf("\n");
    return differ ? 1 : 0;
}
