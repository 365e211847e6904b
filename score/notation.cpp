// mpsz notation of hands and tiles, and the melds of a called row.
#include <algorithm>
#include <cctype>

#include "score/score.h"

namespace score {

namespace {

// The first kind of a suit letter (m man, s sou, p pin, z honours), or -1.
int suitBase(char letter) {
    // parseHand also uses the -1 to tell suit letters from other characters.
    switch (letter) {
        case 'm': return 0;
        case 's': return 9;
        case 'p': return 18;
        case 'z': return 27;
        default: return -1;
    }
}

// kind is not tested and must be a valid one, 0 to 33: kind 22 gives 22 / 9 = 2, hence 'p', and
// the honours 27 to 33 all give 3, hence 'z'.
char suitLetter(int kind) {
    static const char letters[] = {'m', 's', 'p', 'z'};
    return letters[kind / 9];
}

// Turns the digits before a suit letter into tiles; false with a reason for a digit the suit lacks.
bool digitsToTiles(const std::string& digits, char letter, std::vector<HandTile>& out, std::string& reason) {
    // Tiles are appended as they are read, so those before a bad honour digit stay in out on
    // failure; parseHand then drops them with the whole hand.
    const int base = suitBase(letter);
    for (char d : digits) {
        const int v = d - '0';
        HandTile t;
        if (base == 27) {
            if (v < 1 || v > 7) {
                reason = std::string("honour digit ") + d + " outside 1..7";
                return false;
            }
            t.kind = 27 + v - 1;
        } else {
            // Digit 0 stands for the red five and takes the kind of the 5: "0p" gives 18 + 4 = 22
            // with red set, "7p" gives 18 + 6 = 24.
            t.kind = base + (v == 0 ? 4 : v - 1);
            t.red = v == 0;
        }
        out.push_back(t);
    }
    return true;
}

// Takes its own copy of the tiles and sorts it, so the order inside the brackets does not matter:
// [312m] is the same chi as [123m].
bool meldFromTiles(std::vector<HandTile> tiles, bool concealedKan, Meld& m, std::string& reason) {
    std::sort(tiles.begin(), tiles.end(), [](const HandTile& a, const HandTile& b) { return a.kind < b.kind; });
    m.reds = 0;
    for (const HandTile& t : tiles) m.reds += t.red ? 1 : 0;
    // With the tiles sorted, equal first and last kinds mean that all of them are equal.
    const bool equal = !tiles.empty() && tiles.front().kind == tiles.back().kind;
    if (concealedKan) {
        if (tiles.size() != 4 || !equal) {
            reason = "a concealed kan in ( ) holds four equal tiles";
            return false;
        }
        m.kind = MeldKind::ClosedKan;
        m.tile = tiles[0].kind;
        return true;
    }
    if (tiles.size() == 4 && equal) {
        m.kind = MeldKind::OpenKan;
    } else if (tiles.size() == 3 && equal) {
        m.kind = MeldKind::Pon;
    } else if (tiles.size() == 3 && tiles[0].kind < 27 && tiles[0].kind / 9 == tiles[2].kind / 9 &&
               tiles[1].kind == tiles[0].kind + 1 && tiles[2].kind == tiles[0].kind + 2) {
        // The three kinds must rise by one within a suit. Kinds 8, 9 and 10 rise too but cross
        // from man to sou (8 / 9 = 0, 10 / 9 = 1), so they are refused.
        m.kind = MeldKind::Chi;
    } else {
        reason = "a called meld in [ ] is a chi, a pon or a kan of one suit";
        return false;
    }
    m.tile = tiles[0].kind;
    return true;
}

}  // namespace

// Honours ignore red. In the suits red prints the digit 0 whatever the number is, so the caller
// should pass it only for a five.
std::string formatTile(int kind, bool red) {
    if (kind < 0 || kind >= kKinds) return "?";
    if (kind >= 27) return std::to_string(kind - 27 + 1) + "z";
    return std::string(1, red ? '0' : static_cast<char>('1' + kind % 9)) + suitLetter(kind);
}

// Digits are collected until a suit letter turns them into tiles, which go to the open meld or
// else to the concealed part. Brackets switch between the two, and a closing one builds the meld.
// Empty text gives ok with an empty hand.
ParseResult parseHand(const std::string& text) {
    ParseResult r;
    std::string digits;
    bool inMeld = false, concealedKan = false;
    std::vector<HandTile> meldTiles;
    // Clears the hand as well, so a failed result never carries the tiles read up to the error.
    auto fail = [&](const std::string& why) {
        r.ok = false;
        r.reason = "bad hand \"" + text + "\": " + why;
        r.hand = Hand();
        return r;
    };
    for (char ch : text) {
        // Spaces are skipped even between digits, so "12 3m" reads as "123m".
        if (ch == ' ') continue;
        // The cast matters: isdigit is undefined for a negative char, which a non-ASCII byte can
        // be.
        if (std::isdigit(static_cast<unsigned char>(ch))) {
            digits += ch;
        } else if (suitBase(ch) >= 0) {
            if (digits.empty()) return fail(std::string("suit letter ") + ch + " without digits");
            std::string why;
            if (!digitsToTiles(digits, ch, inMeld ? meldTiles : r.hand.concealed, why)) return fail(why);
            digits.clear();
        } else if (ch == '[' || ch == '(') {
            if (inMeld) return fail("a meld inside a meld");
            if (!digits.empty()) return fail("digits " + digits + " without a suit letter");
            inMeld = true;
            // Remembers the bracket kind, since the closing one has to match: "[111m)" fails as
            // unmatched.
            concealedKan = ch == '(';
            meldTiles.clear();
        } else if (ch == ']' || ch == ')') {
            if (!inMeld || (ch == ')') != concealedKan) return fail(std::string("unmatched ") + ch);
            if (!digits.empty()) return fail("digits " + digits + " without a suit letter");
            Meld m;
            std::string why;
            // Empty brackets get this far and fail here, because no meld has zero tiles.
            if (!meldFromTiles(meldTiles, concealedKan, m, why)) return fail(why);
            r.hand.melds.push_back(m);
            inMeld = false;
        } else {
            return fail(std::string("unexpected character '") + ch + "'");
        }
    }
    // Text may end inside a meld or after bare digits, which the loop alone does not notice.
    if (inMeld) return fail("an unclosed meld");
    if (!digits.empty()) return fail("digits " + digits + " without a suit letter");
    r.ok = true;
    return r;
}

// Reuses parseHand and keeps only the kinds, so "0m" and "5m" both give 4. kinds is emptied first
// and stays empty on failure; reason is written only on failure.
bool parseTiles(const std::string& text, std::vector<int>& kinds, std::string& reason) {
    kinds.clear();
    if (text.find_first_of("[]()") != std::string::npos) {
        reason = "bad tiles \"" + text + "\": no melds here";
        return false;
    }
    ParseResult p = parseHand(text);
    if (!p.ok) {
        reason = p.reason;
        return false;
    }
    for (const HandTile& t : p.hand.concealed) kinds.push_back(t.kind);
    return true;
}

// Keeps the tiles in their given order and writes a suit letter only where the suit changes: 1m 2m
// 3p becomes "12m3p", while 1m 3p 2m becomes "1m3p2m".
std::string formatHand(const Hand& hand) {
    std::string out, run;
    int runSuit = -1;
    for (const HandTile& t : hand.concealed) {
        const std::string tile = formatTile(t.kind, t.red);
        // A kind out of range gets suit -1, so its "?" forms a run without a suit letter.
        const int suit = t.kind >= 0 && t.kind < kKinds ? t.kind / 9 : -1;
        if (suit != runSuit && !run.empty()) {
            out += run + (runSuit >= 0 ? std::string(1, "mspz"[runSuit]) : "");
            run.clear();
        }
        runSuit = suit;
        run += tile[0];
    }
    // The loop writes a run only when the next suit begins, so the last one is still pending here.
    if (!run.empty()) out += run + (runSuit >= 0 ? std::string(1, "mspz"[runSuit]) : "");
    for (const Meld& m : hand.melds) {
        std::string digitsText;
        int reds = m.reds;
        const int n = m.kind == MeldKind::Chi ? 3 : (m.kind == MeldKind::Pon ? 3 : 4);
        for (int i = 0; i < n; ++i) {
            const int k = m.kind == MeldKind::Chi ? m.tile + i : m.tile;
            // A meld stores only how many reds it has, so they go to its first fives: a chi from
            // kind 3 with one red prints "[406m]", a pon of kind 4 with one red "[055m]".
            const bool red = reds > 0 && k < 27 && k % 9 == 4;
            if (red) reds--;
            digitsText += formatTile(k, red)[0];
        }
        const char open = m.kind == MeldKind::ClosedKan ? '(' : '[';
        const char close = m.kind == MeldKind::ClosedKan ? ')' : ']';
        out += open + digitsText + (m.tile >= 0 && m.tile < kKinds ? suitLetter(m.tile) : '?') + close;
    }
    return out;
}

std::string formatDecomposition(const Decomposition& d) {
    // This shape is described by its pair alone, taken from group 0; without a group it falls
    // through and gives an empty string.
    if (d.shape == Shape::ThirteenOrphans && d.groupCount > 0) {
        return "thirteen orphans, pair " + formatTile(d.groups[0].tile) + (d.groups[0].winning ? "*" : "");
    }
    std::string out;
    for (int i = 0; i < d.groupCount; ++i) {
        const Group& g = d.groups[i];
        std::string digitsText;
        const int n = g.kind == GroupKind::Pair ? 2 : g.kind == GroupKind::Kan ? 4 : 3;
        for (int j = 0; j < n; ++j) digitsText += formatTile(g.kind == GroupKind::Sequence ? g.tile + j : g.tile)[0];
        std::string text = digitsText + suitLetter(g.tile);
        // closedKan is tested first, so it decides the brackets even if called is set too. The
        // star for the winning group comes after them, as in "[111z]*".
        if (g.closedKan) text = "(" + text + ")";
        else if (g.called) text = "[" + text + "]";
        if (g.winning) text += "*";
        out += (out.empty() ? "" : " ") + text;
    }
    return out;
}

namespace {

// Splits the row from position at onwards by backtracking. out holds the melds chosen so far; when
// the rest cannot be split, the last one is taken back and the next length tried, so a failing
// call leaves out as it found it.
bool splitRow(const int* kinds, const bool* sideways, const bool* red, int count, int at, std::vector<Meld>& out) {
    if (at == count) return true;
    // Four is tried before three. For kinds 0 0 0 0 1 2 with tiles 0 and 3 sideways, the first
    // four pass as an open kan, but two tiles remain and fail; the second try finds the pon 0 0 0
    // and the chi 0 1 2.
    for (int n : {4, 3}) {
        if (at + n > count) continue;
        int side = 0, reds = 0;
        int k[4];
        for (int i = 0; i < n; ++i) {
            k[i] = kinds[at + i];
            side += sideways[at + i] ? 1 : 0;
            // red may be null, and a red mark counts only on a five of a suit.
            reds += red && red[at + i] && k[i] < 27 && k[i] % 9 == 4 ? 1 : 0;
        }
        for (int i = 1; i < n; ++i) {  // insertion sort of the three or four kinds
            for (int j = i; j > 0 && k[j - 1] > k[j]; --j) std::swap(k[j - 1], k[j]);
        }
        Meld m;
        m.tile = k[0];
        m.reds = reds;
        const bool equal = k[0] == k[n - 1];
        if (n == 4) {
            // A kan may have up to two sideways tiles; with none it counts as concealed.
            if (!equal || side > 2) continue;
            m.kind = side == 0 ? MeldKind::ClosedKan : MeldKind::OpenKan;
        } else {
            // Exactly one sideways tile marks a called group of three, which also helps settle
            // where one meld ends and the next begins.
            if (side != 1) continue;
            if (equal) {
                m.kind = MeldKind::Pon;
            } else if (k[0] < 27 && k[0] / 9 == k[2] / 9 && k[1] == k[0] + 1 && k[2] == k[0] + 2) {
                m.kind = MeldKind::Chi;
            } else {
                continue;
            }
        }
        out.push_back(m);
        if (splitRow(kinds, sideways, red, count, at + n, out)) return true;
        out.pop_back();
    }
    return false;
}

}  // namespace

MeldsResult meldsFromCalledRow(const int* kinds, const bool* sideways, int count, const bool* red) {
    MeldsResult r;
    // Runs before any element is read. An empty row is valid even with null pointers and gives ok
    // with no melds.
    if (count < 0 || count > kMaxCalledTiles || (count > 0 && (!kinds || !sideways))) {
        r.reason = "bad input: a called row holds 0..16 tiles";
        return r;
    }
    for (int i = 0; i < count; ++i) {
        // splitRow works out suits and numbers from the kinds without testing them, so bad ones
        // must stop here; the message counts tiles from 1.
        if (kinds[i] < 0 || kinds[i] >= kKinds) {
            r.reason = "bad input: called tile " + std::to_string(i + 1) + " has no kind";
            return r;
        }
    }
    if (!splitRow(kinds, sideways, red, count, 0, r.melds)) {
        r.melds.clear();
        r.reason = "the called row does not split into melds (three tiles with one sideways, or four equal tiles)";
        return r;
    }
    r.ok = true;
    return r;
}

}  // namespace score
