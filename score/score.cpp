// Riichi scoring: the readings of a complete hand, their yaku, fu and points, and the waits of
// a 13-tile hand.
#include "score/score.h"

#include <algorithm>
#include <cstring>

namespace score {

namespace {

// Basic points of the limits and of one yakuman.
constexpr int kManganBase = 2000, kHanemanBase = 3000, kBaimanBase = 4000, kSanbaimanBase = 6000, kYakumanBase = 8000;
// The basic points that kiriage rounds up to mangan (4 han 30 fu, 3 han 60 fu).
constexpr int kKiriageBase = 1920;

// Kinds 0..26 are three suits of nine tiles each, so k / 9 gives the suit and k % 9 the number;
// the winds and dragons come after them.
bool suited(int k) { return k < 27; }
int number(int k) { return k % 9; }  // 0..8 for suited tiles
bool terminalOrHonour(int k) { return !suited(k) || number(k) == 0 || number(k) == 8; }
// False for -1 as well, the value standard() starts its pair variable with.
bool dragon(int k) { return k >= kWhite; }
bool windTile(int k) { return k >= kEast && k <= kNorth; }
// Sou 2 3 4 6 8 and the green dragon: the tiles of all green.
bool greenTile(int k) { return k == 10 || k == 11 || k == 12 || k == 14 || k == 16 || k == kGreen; }

// Integer ceiling to a multiple of 100 for non-negative amounts: 3840 becomes 3900, while 8000
// stays 8000.
int roundUp100(int v) { return (v + 99) / 100 * 100; }

// The dora an indicator points at: the next number of its suit (9 -> 1), the next wind, the next dragon.
int doraOf(int indicator) {
    // Subtracting the number gives the first tile of the suit, and the modulo keeps the result in
    // that suit: kind 13 gives 14, kind 8 wraps to 0.
    if (suited(indicator)) return indicator - number(indicator) + (number(indicator) + 1) % 9;
    if (windTile(indicator)) return kEast + (indicator - kEast + 1) % 4;
    return kWhite + (indicator - kWhite + 1) % 3;
}

// A MeldKind a caller may have cast from any byte: only the four named ones are melds.
bool knownMeld(const Meld& m) { return m.kind <= MeldKind::ClosedKan; }
// Real tile count, used for copies and dora. The size checks on the concealed tiles count a kan as
// three instead.
int meldTiles(const Meld& m) { return m.kind == MeldKind::OpenKan || m.kind == MeldKind::ClosedKan ? 4 : 3; }
bool meldCalled(const Meld& m) { return m.kind != MeldKind::ClosedKan; }
// How many fives a meld holds.
int meldFives(const Meld& m) {
    // Needs a tile already checked to lie in range, because the callers compare the meld's red
    // count against this result.
    if (!suited(m.tile)) return 0;
    // A chi is named by its lowest tile, so it contains the five (number 4) when it starts at
    // number 2, 3 or 4.
    if (m.kind == MeldKind::Chi) return number(m.tile) >= 2 && number(m.tile) <= 4 ? 1 : 0;
    return number(m.tile) == 4 ? meldTiles(m) : 0;
}

// Also takes kinds that failed the range check, for which formatTile is not called.
std::string kindText(int k) { return std::to_string(k); }

// Everything about the hand that does not depend on how it is read.
struct HandFacts {
    // Both count arrays stay uninitialised until checkHand() clears them, so nothing may read them
    // before that call succeeds.
    int concealed[kKinds];  // concealed tiles, winning tile included
    int all[kKinds];        // with the melds (a kan four)
    int win = 0;
    // A closed kan leaves this true, so riichi, menzen tsumo and the closed han values remain
    // possible with one.
    bool closed = true;     // no chi, pon or open kan
    int reds = 0;
    int doraCount = 0, uraCount = 0;
    bool dealer = false;
    // The "any" flags start false and are ORed, the "all" flags start true and are ANDed, so
    // gatherFacts() can fold in one tile kind at a time.
    bool anyTerminalOrHonour = false, allTerminalOrHonour = true, anyHonour = false, allHonour = true;
    bool allGreen = true;
    int suitMask = 0;         // bit per suit used (man, sou, pin)
    bool chuuren = false, junseiChuuren = false;
};

// Returns an empty string for a usable hand. While checking, it fills the counts, reds, closed and
// win in f, which checkSituation() and gatherFacts() then rely on.
std::string checkHand(const Hand& hand, const Situation& s, HandFacts& f) {
    if (hand.melds.size() > 4) return "bad input: " + std::to_string(hand.melds.size()) + " melds, at most 4";
    // Each meld takes the place of three tiles, a kan included: two melds leave 14 - 6 = 8
    // concealed tiles. The limit of four melds is tested first because this arithmetic is
    // unsigned.
    const size_t want = 14 - 3 * hand.melds.size();
    if (hand.concealed.size() != want) {
        return "bad input: " + std::to_string(hand.concealed.size()) + " concealed tiles with " +
               std::to_string(hand.melds.size()) + " melds, " + std::to_string(want) + " needed";
    }
    std::memset(f.concealed, 0, sizeof f.concealed);
    std::memset(f.all, 0, sizeof f.all);
    for (const HandTile& t : hand.concealed) {
        // The range test must come before the kind is used as an index into the counts below.
        if (t.kind < 0 || t.kind >= kKinds) return "bad input: tile kind " + kindText(t.kind) + " outside 0..33";
        if (t.red && (!suited(t.kind) || number(t.kind) != 4)) return "bad input: a red tile that is no five";
        f.concealed[t.kind]++;
        f.all[t.kind]++;
        f.reds += t.red ? 1 : 0;
    }
    for (const Meld& m : hand.melds) {
        if (!knownMeld(m)) return "bad input: meld kind " + kindText(static_cast<int>(m.kind)) + " is no meld";
        if (m.tile < 0 || m.tile >= kKinds) return "bad input: meld tile " + kindText(m.tile) + " outside 0..33";
        // A chi from number 7 or 8 would run into the next suit or the honours; the limit of 6
        // keeps tile + 1 and tile + 2 in the same suit.
        if (m.kind == MeldKind::Chi && (!suited(m.tile) || number(m.tile) > 6)) {
            return "bad input: a chi must start at a suited tile 1..7";
        }
        // Comes after the kind, range and chi checks because meldFives() takes the meld as valid.
        if (m.reds < 0 || m.reds > meldFives(m)) return "bad input: a meld with more red fives than fives";
        if (meldCalled(m)) f.closed = false;
        f.reds += m.reds;
        if (m.kind == MeldKind::Chi) {
            for (int i = 0; i < 3; ++i) f.all[m.tile + i]++;
        } else {
            f.all[m.tile] += meldTiles(m);
        }
    }
    // Concealed tiles and melds are added up before this test, so a pon plus two concealed copies
    // of the same tile is caught as five.
    for (int k = 0; k < kKinds; ++k) {
        if (f.all[k] > 4) return "bad input: " + formatTile(k) + " appears " + std::to_string(f.all[k]) + " times";
    }
    // A negative winningTile selects the last concealed tile. With at most four melds at least two
    // tiles are concealed, so back() has an element to return.
    f.win = s.winningTile < 0 ? hand.concealed.back().kind : s.winningTile;
    if (f.win >= kKinds) return "bad input: winning tile " + kindText(f.win) + " outside 0..33";
    if (f.concealed[f.win] == 0) return "bad input: the winning tile " + formatTile(f.win) + " is not among the concealed tiles";
    return "";
}

// Checks that the circumstances of the win agree with each other and with the hand. It reads
// f.closed, so checkHand() has to succeed first; like that function it returns an empty string on
// success.
std::string checkSituation(const Hand& hand, const Situation& s, const HandFacts& f) {
    if (s.seatWind < 0 || s.seatWind > 3 || s.roundWind < 0 || s.roundWind > 3) return "bad input: winds are 0..3";
    if (s.dora.size() > kMaxIndicators || s.ura.size() > kMaxIndicators) return "bad input: at most 5 dora indicators";
    for (const std::vector<int>* list : {&s.dora, &s.ura}) {
        for (int k : *list) {
            // gatherFacts() feeds these kinds to doraOf() and indexes the counts with the result,
            // so they must be real tile kinds.
            if (k < 0 || k >= kKinds) return "bad input: indicator kind " + kindText(k) + " outside 0..33";
        }
    }
    const bool riichi = s.riichi || s.doubleRiichi;
    const bool dealer = s.seatWind == 0;
    bool anyKan = false;
    // Open and closed kans both count here, since either one is followed by a replacement draw.
    for (const Meld& m : hand.melds) anyKan |= meldTiles(m) == 4;
    if (!s.ura.empty() && !riichi) return "bad input: ura-dora indicators without riichi";
    if (riichi && !f.closed) return "bad input: riichi with an open hand";
    if (s.ippatsu && !riichi) return "bad input: ippatsu without riichi";
    if (s.haitei && !s.tsumo) return "bad input: haitei is a tsumo win (houtei is the ron on the last discard)";
    if (s.houtei && s.tsumo) return "bad input: houtei is a ron win (haitei is the tsumo on the last tile)";
    if (s.rinshan && (!s.tsumo || !anyKan)) return "bad input: rinshan needs a tsumo and a kan";
    if (s.rinshan && (s.haitei || s.ippatsu)) return "bad input: rinshan goes with neither haitei nor ippatsu";
    if (s.chankan && (s.tsumo || s.houtei)) return "bad input: chankan is a ron, never on the last discard";
    if (s.tenhou || s.chiihou) {
        if (s.tenhou && !dealer) return "bad input: tenhou is the dealer's";
        if (s.chiihou && dealer) return "bad input: chiihou is a non-dealer's (the dealer's is tenhou)";
        // Even a closed kan rules out a first-draw win, because the test asks for no melds at all
        // rather than for a closed hand.
        if (!s.tsumo || !hand.melds.empty() || riichi || s.ippatsu || s.haitei || s.houtei || s.rinshan || s.chankan) {
            return "bad input: a first-draw win is a tsumo without melds, riichi or other situation yaku";
        }
    }
    // The upper bound also keeps the point sums small: 1000 honba add 300000 and 1000 sticks add
    // 1000000, well inside an int.
    if (s.honba < 0 || s.honba > kMaxCounters || s.sticks < 0 || s.sticks > kMaxCounters) {
        return "bad input: honba and sticks are 0..1000";
    }
    return "";
}

// Derives the tile-wide facts from the counts. It must follow both checks: it trusts the indicator
// kinds, and its search for the suit needs at least one tile in the hand.
void gatherFacts(const Hand&, const Situation& s, HandFacts& f) {
    f.dealer = s.seatWind == 0;
    for (int k = 0; k < kKinds; ++k) {
        // Absent kinds are skipped; otherwise a simple that is not in the hand would clear
        // allTerminalOrHonour or allHonour.
        if (!f.all[k]) continue;
        const bool th = terminalOrHonour(k);
        f.anyTerminalOrHonour |= th;
        f.allTerminalOrHonour &= th;
        f.anyHonour |= !suited(k);
        f.allHonour &= !suited(k);
        f.allGreen &= greenTile(k);
        if (suited(k)) f.suitMask |= 1 << (k / 9);
    }
    // Each indicator adds the copies held of its dora, so a repeated indicator counts again: two
    // equal indicators with a triplet of their dora give 6, and a kan counts four per indicator.
    for (int ind : s.dora) f.doraCount += f.all[doraOf(ind)];
    for (int ind : s.ura) f.uraCount += f.all[doraOf(ind)];
    // Nine gates: one suit, closed, 1112345678999 and one more.
    if (f.closed && !f.anyHonour && (f.suitMask & (f.suitMask - 1)) == 0) {
        // Finds the first kind of the one suit in use: 0, 9 or 18. The loop ends because a hand
        // without honours has at least one suit bit set.
        int base = 0;
        while (!(f.suitMask & (1 << (base / 9)))) base += 9;
        // The pattern adds up to 13 tiles and is compared with the concealed counts, so a hand
        // with a closed kan, which leaves at most 11 concealed tiles, cannot match.
        static const int kPattern[9] = {3, 1, 1, 1, 1, 1, 1, 1, 3};
        bool ok = true, pure = true;
        for (int i = 0; i < 9; ++i) {
            // Meeting the pattern in all nine places uses 13 of the 14 tiles, which leaves exactly
            // one extra tile of the suit.
            ok &= f.concealed[base + i] >= kPattern[i];
            // Taking the winning tile away must leave the exact pattern. With 11123456789999 won
            // on 9 the rest matches; won on 5 the extra 9 remains and the hand is not pure.
            pure &= f.concealed[base + i] - (base + i == f.win ? 1 : 0) == kPattern[i];
        }
        f.chuuren = ok;
        f.junseiChuuren = ok && pure;
    }
}

// A set split of concealed tiles, collected while enumerating.
struct Split {
    int count = 0;
    Group sets[4];
};

// Splits the counts from `from` on into exactly `need` sets (each kind's sets: at most one
// triplet, the rest sequences starting there, so every split appears once).
void splitSets(int* c, int from, Split& cur, int need, std::vector<Split>& out) {
    while (from < kKinds && c[from] == 0) ++from;
    // All counts are used up here; the split is kept when it has the needed number of sets.
    if (from == kKinds) {
        if (cur.count == need) out.push_back(cur);
        return;
    }
    const int n = c[from];
    // Tries the triplet first, then sequences alone. For 111222333 this gives the three triplets
    // first and later three 123 sequences. With four copies, one triplet leaves one tile to start
    // a sequence.
    for (int t = n >= 3 ? 1 : 0; t >= 0; --t) {
        const int seqs = n - 3 * t;
        // Prunes hopeless branches and, since need is at most 4, also keeps the writes below
        // within the four places of cur.sets.
        if (cur.count + t + seqs > need) continue;
        // All tiles of this kind left over from a triplet must start sequences, because lower
        // kinds are already used up. The suit and number tests come first so that from + 1 and
        // from + 2 are valid indexes in the same suit.
        if (seqs > 0 && (!suited(from) || number(from) > 6 || c[from + 1] < seqs || c[from + 2] < seqs)) continue;
        const int mark = cur.count;
        c[from] = 0;
        if (seqs > 0) {
            c[from + 1] -= seqs;
            c[from + 2] -= seqs;
        }
        if (t) cur.sets[cur.count++] = Group{GroupKind::Triplet, from, false, false, false};
        for (int i = 0; i < seqs; ++i) cur.sets[cur.count++] = Group{GroupKind::Sequence, from, false, false, false};
        splitSets(c, from + 1, cur, need, out);
        // Undoes this choice completely before the next one. The callers depend on getting c back
        // unchanged, since they go on to try other pairs with the same array.
        cur.count = mark;
        c[from] = n;
        if (seqs > 0) {
            c[from + 1] += seqs;
            c[from + 2] += seqs;
        }
    }
}

// A sequence is stored by its lowest tile and covers three kinds; other groups consist of one
// kind.
bool groupHas(const Group& g, int k) { return g.kind == GroupKind::Sequence ? k >= g.tile && k <= g.tile + 2 : k == g.tile; }
bool groupTerminalOrHonour(const Group& g) {
    // A sequence touches the edge of its suit when it is 123 (starting at number 0) or 789
    // (starting at number 6).
    return g.kind == GroupKind::Sequence ? number(g.tile) == 0 || number(g.tile) == 6 : terminalOrHonour(g.tile);
}

// Scores one reading in place: d is a reference to the entry in the result. standard(),
// sevenPairs() and orphans() are the entry points, one per shape, and each ends with finish(),
// which needs the full yaku list and the final fu.
struct Builder {
    const HandFacts& f;
    const Situation& s;
    const Rules& r;
    Decomposition& d;

    // For an ordinary yaku han is its han value; for a yakuman it is the number of yakuman it is
    // worth, which finish() adds up.
    void add(YakuId id, int han, bool yakuman = false) {
        if (d.yakuCount < kMaxYaku) d.yaku[d.yakuCount++] = Yaku{id, han, yakuman};
    }
    // Keeps d.fu as a running sum that standard() tests between calls, so the order in which fu is
    // added matters. The group is an index into d.groups, or -1 when the fu belongs to no single
    // group.
    void fu(FuKind kind, int value, int group = -1) {
        if (d.fuCount < kMaxFuItems) d.fuItems[d.fuCount++] = FuItem{kind, value, group};
        d.fu += value;
    }
    // The yakuman with a stronger form count double under the doubleYakuman rule, and once without
    // it.
    int yakumanValue(bool twice) const { return twice && r.doubleYakuman ? 2 : 1; }

    // The yakuman that need no reading (first-draw wins, and those decided by the tiles alone).
    void tileYakuman() {
        if (s.tenhou) add(YakuId::Tenhou, 1, true);
        if (s.chiihou) add(YakuId::Chiihou, 1, true);
        if (f.allHonour) add(YakuId::Tsuuiisou, 1, true);
        if (f.allGreen) add(YakuId::Ryuuiisou, 1, true);
    }
    // Situation yaku and the hand-wide ones of ordinary hands.
    void commonYaku() {
        // Double riichi replaces riichi, so a situation with both flags set earns 2 han and not 3.
        if (s.doubleRiichi) add(YakuId::DoubleRiichi, 2);
        else if (s.riichi) add(YakuId::Riichi, 1);
        if (s.ippatsu) add(YakuId::Ippatsu, 1);
        if (f.closed && s.tsumo) add(YakuId::MenzenTsumo, 1);
        if (s.haitei) add(YakuId::Haitei, 1);
        if (s.houtei) add(YakuId::Houtei, 1);
        if (s.rinshan) add(YakuId::Rinshan, 1);
        if (s.chankan) add(YakuId::Chankan, 1);
        if (!f.anyTerminalOrHonour && (f.closed || r.openTanyao)) add(YakuId::Tanyao, 1);
        // The same tiles without honours are chinroutou, a yakuman that standard() adds itself.
        if (f.allTerminalOrHonour && f.anyHonour) add(YakuId::Honroutou, 2);
        // Clearing the lowest set bit leaves zero when one suit is used. The test for a non-zero
        // mask keeps an all-honours hand from counting as a half flush.
        const bool oneSuit = f.suitMask != 0 && (f.suitMask & (f.suitMask - 1)) == 0;
        if (oneSuit && f.anyHonour) add(YakuId::Honitsu, f.closed ? 3 : 2);
        if (oneSuit && !f.anyHonour) add(YakuId::Chinitsu, f.closed ? 6 : 5);
    }
    // Closes a reading in a fixed order: settle yakuman against ordinary yaku, decide hasYaku, add
    // dora, sort, sum the han and compute the points.
    void finish() {
        int yakuman = 0;
        // Several yakuman add up: all honours with big three dragons gives 2.
        for (int i = 0; i < d.yakuCount; ++i) yakuman += d.yaku[i].yakuman ? d.yaku[i].han : 0;
        if (yakuman) {  // a yakuman stands alone
            int kept = 0;
            for (int i = 0; i < d.yakuCount; ++i) {
                // Compacts the list in place; kept is at most i, so no entry is overwritten before
                // it has been read.
                if (d.yaku[i].yakuman) d.yaku[kept++] = d.yaku[i];
            }
            d.yakuCount = kept;
        }
        // Decided before the dora go in, because dora add han but do not by themselves make a hand
        // a win.
        d.hasYaku = d.yakuCount > 0;
        if (d.hasYaku && !yakuman) {
            if (f.doraCount) add(YakuId::Dora, f.doraCount);
            if (f.reds) add(YakuId::RedFive, f.reds);
            if (f.uraCount) add(YakuId::UraDora, f.uraCount);
        }
        // Puts the list in YakuId order whatever order the checks ran in, so that enum also sets
        // the order of the output.
        std::stable_sort(d.yaku, d.yaku + d.yakuCount, [](const Yaku& a, const Yaku& b) { return a.id < b.id; });
        // Stays 0 for a yakuman, whose size is in points.yakumanCount instead.
        d.han = 0;
        if (!yakuman) {
            for (int i = 0; i < d.yakuCount; ++i) d.han += d.yaku[i].han;
        }
        if (d.hasYaku) computePoints(yakuman);
    }
    // Turns han and fu, or the yakuman count, into basic points, then splits them into payments.
    // The hand value leaves out honba and sticks; total includes both.
    void computePoints(int yakuman) {
        Points& p = d.points;
        p.yakumanCount = yakuman;
        if (yakuman) {
            p.base = kYakumanBase * yakuman;
            p.limit = Limit::Yakuman;
        } else if (d.han >= 13) {
            // Without the kazoe rule, 13 han or more stay at sanbaiman.
            p.base = r.kazoe ? kYakumanBase : kSanbaimanBase;
            p.limit = r.kazoe ? Limit::Kazoe : Limit::Sanbaiman;
        } else if (d.han >= 11) {
            p.base = kSanbaimanBase, p.limit = Limit::Sanbaiman;
        } else if (d.han >= 8) {
            p.base = kBaimanBase, p.limit = Limit::Baiman;
        } else if (d.han >= 6) {
            p.base = kHanemanBase, p.limit = Limit::Haneman;
        } else {
            // Basic points are fu * 2^(2 + han): 3 han 30 fu is 30 * 32 = 960, and 4 han 40 fu is
            // 40 * 64 = 2560, which the next test caps at mangan. From 5 han on the fu no longer
            // matter.
            const int b = d.han >= 5 ? kManganBase : d.fu << (2 + d.han);
            if (b >= kManganBase || (r.kiriage && b == kKiriageBase)) {
                p.base = kManganBase, p.limit = Limit::Mangan;
            } else {
                p.base = b;
            }
        }
        if (!s.tsumo) {
            // On a ron one player pays everything, rounded once after multiplying: 960 basic
            // points give 3840, so 3900, or 5800 for a dealer.
            p.hand = roundUp100(p.base * (f.dealer ? 6 : 4));
            p.ron = p.hand + 300 * s.honba;
            p.total = p.ron + 1000 * s.sticks;
        } else if (f.dealer) {
            // Each payment is rounded separately: with 960 basic points each of the three pays
            // 2000, so the hand is worth 6000. Honba add 100 per payer, the same 300 in all as on
            // a ron.
            const int each = roundUp100(p.base * 2);
            p.hand = 3 * each;
            p.othersPay = each + 100 * s.honba;
            p.total = 3 * p.othersPay + 1000 * s.sticks;
        } else {
            // The dealer pays a double share: with 960 basic points that is 2000 from the dealer
            // and 1000 from each of the others, 4000 together.
            const int dealerShare = roundUp100(p.base * 2), otherShare = roundUp100(p.base);
            p.hand = dealerShare + 2 * otherShare;
            p.dealerPays = dealerShare + 100 * s.honba;
            p.othersPay = otherShare + 100 * s.honba;
            p.total = p.dealerPays + 2 * p.othersPay + 1000 * s.sticks;
        }
    }

    // Tallies the groups, then adds the fu, then the yaku. Yakuman and ordinary yaku are both
    // collected here, and finish() drops the ordinary ones if a yakuman is present.
    void standard() {
        // Counts of the reading's sets.
        int seqAt[27] = {0};
        int setAt[kKinds] = {0};  // triplets and kans
        int sequences = 0, triplets = 0, kans = 0, concealedTriplets = 0;
        int pair = -1;
        bool allOutside = true, honourGroup = false;
        for (int i = 0; i < d.groupCount; ++i) {
            const Group& g = d.groups[i];
            // The pair is tested along with the sets, so a pair of simples rules out both chanta
            // and junchan.
            allOutside &= groupTerminalOrHonour(g);
            honourGroup |= !suited(g.tile);
            if (g.kind == GroupKind::Pair) {
                pair = g.tile;
            } else if (g.kind == GroupKind::Sequence) {
                // Sequences are counted by their lowest tile, so equal sequences share an entry
                // and the same run in the next suit is 9 places further on.
                seqAt[g.tile]++;
                sequences++;
            } else {
                setAt[g.tile]++;
                triplets++;
                if (g.kind == GroupKind::Kan) kans++;
                // A triplet completed by a ron counts as open, though the hand itself stays
                // closed. Closed kans qualify, as they are neither called nor winning.
                if (!g.called && !(g.winning && !s.tsumo)) concealedTriplets++;
            }
        }
        const bool tanki = d.wait == Wait::Tanki;

        // Fu.
        fu(FuKind::Base, 20);
        // A pair that is both seat and round wind reaches 4 here and is cut back to 2 unless
        // doubleWindPair4Fu is set. A dragon pair cannot match a wind, so it stays at 2.
        int pairFu = 0;
        if (dragon(pair)) pairFu += 2;
        if (pair == kEast + s.seatWind) pairFu += 2;
        if (pair == kEast + s.roundWind) pairFu += 2;
        if (pairFu > 2 && !r.doubleWindPair4Fu) pairFu = 2;
        int pairIndex = 0;
        for (int i = 0; i < d.groupCount; ++i) {
            if (d.groups[i].kind == GroupKind::Pair) pairIndex = i;
        }
        if (pairFu) fu(FuKind::Pair, pairFu, pairIndex);
        // Ryanmen and shanpon waits earn nothing here.
        if (d.wait == Wait::Kanchan || d.wait == Wait::Penchan || tanki) fu(FuKind::Wait, 2);
        for (int i = 0; i < d.groupCount; ++i) {
            const Group& g = d.groups[i];
            if (g.kind != GroupKind::Triplet && g.kind != GroupKind::Kan) continue;
            // Starts from an open triplet of simples and multiplies: a concealed triplet of
            // simples is 4, an open kan of simples 8, and a concealed kan of terminals or honours
            // 2 * 2 * 2 * 4 = 32.
            int v = 2;
            if (terminalOrHonour(g.tile)) v *= 2;
            if (!g.called && !(g.winning && !s.tsumo)) v *= 2;
            if (g.kind == GroupKind::Kan) v *= 4;
            fu(FuKind::Set, v, i);
        }
        // Still having the bare 20 fu means no set, pair or wait fu, so four sequences, a
        // worthless pair and a ryanmen wait. This must be read before the tsumo and ron fu are
        // added.
        const bool pinfu = f.closed && d.fu == 20;
        if (s.tsumo) {
            // A pinfu tsumo forgoes these 2 fu and stays at 20.
            if (!pinfu) fu(FuKind::Tsumo, 2);
        } else if (f.closed) {
            // The closed ron bonus applies to pinfu as well, which makes it 30 fu.
            fu(FuKind::ClosedRon, 10);
        } else if (d.fu == 20) {
            // An open hand with no other fu would stay at 20 on a ron; this lifts it to 30.
            fu(FuKind::OpenPinfuRon, 10);
        }
        // Must be the last fu item, as it completes the sum to a multiple of ten: 32 gets 8 more
        // and becomes 40.
        if (d.fu % 10) fu(FuKind::Rounding, 10 - d.fu % 10);

        // Yakuman.
        tileYakuman();
        if (f.chuuren) add(f.junseiChuuren ? YakuId::JunseiChuuren : YakuId::Chuuren, yakumanValue(f.junseiChuuren), true);
        // A ron on a shanpon wait leaves three concealed triplets, so the hand falls through to
        // sanankou below. A ron on the pair keeps all four.
        if (concealedTriplets == 4) add(tanki ? YakuId::SuuankouTanki : YakuId::Suuankou, yakumanValue(tanki), true);
        const int dragonSets = setAt[kWhite] + setAt[kGreen] + setAt[kRed];
        const int windSets = setAt[kEast] + setAt[kSouth] + setAt[kWest] + setAt[kNorth];
        if (dragonSets == 3) add(YakuId::Daisangen, 1, true);
        // Passing true makes big four winds count double on any wait when the rule allows doubles.
        if (windSets == 4) add(YakuId::Daisuushii, yakumanValue(true), true);
        // Three wind sets already use three or more tiles of their kinds, so a wind pair can only
        // be the fourth wind.
        if (windSets == 3 && windTile(pair)) add(YakuId::Shousuushii, 1, true);
        if (f.allTerminalOrHonour && !f.anyHonour) add(YakuId::Chinroutou, 1, true);
        if (kans == 4) add(YakuId::Suukantsu, 1, true);

        // Ordinary yaku.
        commonYaku();
        if (pinfu) add(YakuId::Pinfu, 1);
        // Checked separately from the round wind, so one set that is both earns 2 han.
        if (setAt[kEast + s.seatWind]) add(YakuId::SeatWind, 1);
        if (setAt[kEast + s.roundWind]) add(YakuId::RoundWind, 1);
        if (setAt[kWhite]) add(YakuId::White, 1);
        if (setAt[kGreen]) add(YakuId::Green, 1);
        if (setAt[kRed]) add(YakuId::Red, 1);
        if (f.closed) {
            int twins = 0;
            // Counts pairs of equal sequences: two equal ones give 1, while two different pairs or
            // four equal ones give 2. Exactly one of the two yaku can then apply.
            for (int t = 0; t < 27; ++t) twins += seqAt[t] / 2;
            if (twins == 1) add(YakuId::Iipeikou, 1);
            if (twins == 2) add(YakuId::Ryanpeikou, 3);
        }
        for (int n = 0; n < 7; ++n) {
            // The same starting number in all three suits. The match uses three of the four sets,
            // so a second one is impossible and the loop may stop.
            if (seqAt[n] && seqAt[9 + n] && seqAt[18 + n]) {
                add(YakuId::Sanshoku, f.closed ? 2 : 1);
                break;
            }
        }
        for (int suit = 0; suit < 27; suit += 9) {
            // The sequences starting at numbers 0, 3 and 6 are 123, 456 and 789 of one suit.
            if (seqAt[suit] && seqAt[suit + 3] && seqAt[suit + 6]) add(YakuId::Ittsu, f.closed ? 2 : 1);
        }
        // Without a sequence, a hand with terminals or honours in all groups is honroutou or a
        // yakuman, so at least one is required here.
        if (allOutside && sequences > 0) {
            if (honourGroup) add(YakuId::Chanta, f.closed ? 2 : 1);
            else add(YakuId::Junchan, f.closed ? 3 : 2);
        }
        // Kans are included in the triplet count, so a hand of mixed triplets and kans qualifies.
        if (triplets == 4) add(YakuId::Toitoi, 2);
        if (concealedTriplets == 3) add(YakuId::Sanankou, 2);
        if (kans == 3) add(YakuId::Sankantsu, 2);
        for (int n = 0; n < 9; ++n) {
            if (setAt[n] && setAt[9 + n] && setAt[18 + n]) add(YakuId::SanshokuDoukou, 2);
        }
        // The two dragon sets have already earned a han each above; this comes on top of them.
        if (dragonSets == 2 && dragon(pair)) add(YakuId::Shousangen, 2);
        finish();
    }

    // The fu are fixed at 25, with no wait or tsumo fu and no rounding: at 2 han that gives 25 *
    // 16 = 400 basic points. tileYakuman() matters here too, as seven pairs can consist of honours
    // alone.
    void sevenPairs() {
        fu(FuKind::SevenPairs, 25);
        tileYakuman();
        commonYaku();
        add(YakuId::Chiitoitsu, 2);
        finish();
    }

    // This shape is a yakuman in itself, so ordinary yaku and fu are not collected. The call to
    // tileYakuman() lets a first-draw win add to it.
    void orphans() {
        tileYakuman();
        const bool thirteen = d.wait == Wait::Orphans13;
        add(thirteen ? YakuId::Kokushi13 : YakuId::Kokushi, yakumanValue(thirteen), true);
        finish();
    }
};

Decomposition makeReading(Shape shape, const Group* groups, int count, Wait wait) {
    Decomposition d;
    d.shape = shape;
    d.wait = wait;
    d.groupCount = count;
    for (int i = 0; i < count; ++i) d.groups[i] = groups[i];
    return d;
}

// Expects win to lie within the sequence. Completing 789 with the 7 or 123 with the 3 is an edge
// wait; the other end tiles are open waits and the middle one is closed.
Wait sequenceWait(const Group& g, int win) {
    const int at = win - g.tile;
    if (at == 1) return Wait::Kanchan;
    if (at == 0) return number(g.tile) == 6 ? Wait::Penchan : Wait::Ryanmen;
    return number(g.tile) == 0 ? Wait::Penchan : Wait::Ryanmen;
}

// Produces a reading for each choice of pair, split of the rest and group finished by the winning
// tile. In 45666 won on 6, the 6 may finish 456 (ryanmen) or the pair (tanki), which differ in fu
// and yaku.
void collectReadings(const Hand& hand, const HandFacts& f, std::vector<Decomposition>& out) {
    const int need = 4 - static_cast<int>(hand.melds.size());
    Group meldGroups[4];
    for (size_t i = 0; i < hand.melds.size(); ++i) {
        const Meld& m = hand.melds[i];
        Group g;
        g.kind = m.kind == MeldKind::Chi ? GroupKind::Sequence : m.kind == MeldKind::Pon ? GroupKind::Triplet : GroupKind::Kan;
        g.tile = m.tile;
        g.called = meldCalled(m);
        g.closedKan = m.kind == MeldKind::ClosedKan;
        meldGroups[i] = g;
    }
    // A working copy: the pair and split search takes tiles out and puts them back, while the
    // facts stay untouched.
    int c[kKinds];
    std::memcpy(c, f.concealed, sizeof c);
    std::vector<Split> splits;
    for (int p = 0; p < kKinds; ++p) {
        if (c[p] < 2) continue;
        c[p] -= 2;
        splits.clear();
        Split cur;
        splitSets(c, 0, cur, need, splits);
        c[p] += 2;
        for (const Split& sp : splits) {
            Group groups[kMaxGroups];
            int n = 0;
            // Concealed sets come first, then the melds, then the pair. Fu items refer to groups
            // by index, so the order must not change once the reading is built.
            for (int i = 0; i < sp.count; ++i) groups[n++] = sp.sets[i];
            for (size_t i = 0; i < hand.melds.size(); ++i) groups[n++] = meldGroups[i];
            groups[n++] = Group{GroupKind::Pair, p, false, false, false};
            // One reading per distinct concealed group the winning tile can complete.
            for (int w = 0; w < n; ++w) {
                const Group& g = groups[w];
                // Called melds and closed kans were complete before the win, so the winning tile
                // cannot belong to them.
                if (g.called || g.closedKan || !groupHas(g, f.win)) continue;
                bool seen = false;
                for (int e = 0; e < w; ++e) {
                    // Two equal concealed groups, such as 234 twice, would otherwise yield the
                    // same reading twice.
                    seen |= !groups[e].called && !groups[e].closedKan && groups[e].kind == g.kind && groups[e].tile == g.tile;
                }
                if (seen) continue;
                // A triplet finished by the winning tile was a pair before it, hence a shanpon
                // wait.
                const Wait wait = g.kind == GroupKind::Pair ? Wait::Tanki
                                  : g.kind == GroupKind::Triplet ? Wait::Shanpon
                                                                 : sequenceWait(g, f.win);
                out.push_back(makeReading(Shape::Standard, groups, n, wait));
                // Marks the stored copy and not the local array, so the next reading in this loop
                // starts with no group marked.
                out.back().groups[w].winning = true;
            }
        }
    }
    // The two special shapes use all 14 concealed tiles. They are added next to the standard
    // readings, so a hand that is both seven pairs and four sets with a pair gets both and
    // scoreHand() chooses.
    if (hand.melds.empty()) {
        Group pairs[kMaxGroups];
        int n = 0;
        bool ok = true;
        for (int k = 0; k < kKinds && ok; ++k) {
            if (c[k] == 0) continue;
            // Each kind present must occur exactly twice, so four of a kind does not pass as two
            // pairs.
            ok = c[k] == 2;
            if (ok) pairs[n++] = Group{GroupKind::Pair, k, false, false, k == f.win};
        }
        if (ok && n == 7) out.push_back(makeReading(Shape::SevenPairs, pairs, n, Wait::Tanki));

        int distinct = 0, pair = -1;
        ok = true;
        for (int k = 0; k < kKinds; ++k) {
            if (!terminalOrHonour(k)) {
                ok &= c[k] == 0;
                continue;
            }
            if (c[k] >= 1) distinct++;
            if (c[k] == 2) pair = k;
        }
        // Thirteen distinct kinds among 14 tiles leave one spare, which must be the pair because
        // simples are excluded.
        if (ok && distinct == 13 && pair >= 0) {
            Group g{GroupKind::Pair, pair, false, false, pair == f.win};
            // If the winning tile made the pair, the other 13 tiles were all different and the
            // hand waited on 13 kinds. Only the pair is stored as a group.
            out.push_back(makeReading(Shape::ThirteenOrphans, &g, 1, pair == f.win ? Wait::Orphans13 : Wait::Tanki));
        }
    }
}

// Whether counts (3n + 2 tiles) form any complete shape with `need` sets.
bool complete(int* c, int need, bool noMelds) {
    // Answers yes or no for handWaits() and leaves c as it was, since the pair is put back before
    // returning.
    std::vector<Split> splits;
    for (int p = 0; p < kKinds; ++p) {
        if (c[p] < 2) continue;
        c[p] -= 2;
        Split cur;
        splitSets(c, 0, cur, need, splits);
        c[p] += 2;
        if (!splits.empty()) return true;
    }
    // Seven pairs and thirteen orphans need a hand without melds; the tests below mirror those in
    // collectReadings().
    if (!noMelds) return false;
    int pairs = 0, distinct = 0, pairOrphan = 0;
    bool onlyOrphans = true;
    for (int k = 0; k < kKinds; ++k) {
        pairs += c[k] == 2;
        if (c[k] && !terminalOrHonour(k)) onlyOrphans = false;
        distinct += terminalOrHonour(k) && c[k] >= 1;
        pairOrphan += terminalOrHonour(k) && c[k] == 2;
    }
    return pairs == 7 || (onlyOrphans && distinct == 13 && pairOrphan == 1);
}

}  // namespace

// Checks the input, gathers the facts, lists the readings, scores each one and picks the best. On
// failure it returns early with a reason and without setting ok.
Result scoreHand(const Hand& hand, const Situation& situation, const Rules& rules) {
    Result result;
    HandFacts f;
    std::string why = checkHand(hand, situation, f);
    // Runs only after checkHand() has passed, because it reads f.closed.
    if (why.empty()) why = checkSituation(hand, situation, f);
    if (!why.empty()) {
        result.reason = why;
        return result;
    }
    gatherFacts(hand, situation, f);
    result.decompositions.reserve(4);
    collectReadings(hand, f, result.decompositions);
    if (result.decompositions.empty()) {
        result.reason = "not a complete hand";
        return result;
    }
    for (Decomposition& d : result.decompositions) {
        // The builder refers to the entry in the vector, so the vector must not grow during this
        // loop.
        Builder b{f, situation, rules, d};
        if (d.shape == Shape::Standard) b.standard();
        else if (d.shape == Shape::SevenPairs) b.sevenPairs();
        else b.orphans();
    }
    for (size_t i = 0; i < result.decompositions.size(); ++i) {
        const Decomposition& d = result.decompositions[i];
        // A reading without yaku cannot be chosen, though it remains in the list.
        if (!d.hasYaku) continue;
        if (result.best < 0) {
            result.best = static_cast<int>(i);
            continue;
        }
        const Decomposition& b = result.decompositions[result.best];
        const Points &p = d.points, &q = b.points;
        // Compares the hand value first, without honba and sticks, which are equal for all
        // readings. Ties go to more yakuman, then more han, then more fu; on a full tie the
        // earlier reading stays.
        if (p.hand > q.hand || (p.hand == q.hand && (p.yakumanCount > q.yakumanCount ||
                                                     (p.yakumanCount == q.yakumanCount &&
                                                      (d.han > b.han || (d.han == b.han && d.fu > b.fu)))))) {
            result.best = static_cast<int>(i);
        }
    }
    if (result.best < 0) {
        result.reason = "no yaku";
        return result;
    }
    result.ok = true;
    return result;
}

// Adds each tile kind in turn and asks whether the 14 tiles form a complete shape. Yaku play no
// part, so a listed wait may still score as "no yaku". A hand with no waits is a success with an
// empty list.
WaitsResult handWaits(const Hand& hand) {
    WaitsResult result;
    // The meld limit is tested first because 13 - 3 * melds is unsigned and would wrap for five
    // melds.
    if (hand.melds.size() > 4 || hand.concealed.size() != 13 - 3 * hand.melds.size()) {
        result.reason = "bad input: a waiting hand holds 13 tiles with its melds (a kan counts as three)";
        return result;
    }
    // The tile checks of a complete hand, on the 13 tiles.
    int c[kKinds] = {0};
    // Includes the melds and serves the four-copy limit, while c holds the concealed tiles that
    // the shape search uses.
    int all[kKinds] = {0};
    for (const HandTile& t : hand.concealed) {
        if (t.kind < 0 || t.kind >= kKinds) {
            result.reason = "bad input: tile kind " + kindText(t.kind) + " outside 0..33";
            return result;
        }
        if (t.red && (!suited(t.kind) || number(t.kind) != 4)) {
            result.reason = "bad input: a red tile that is no five";
            return result;
        }
        c[t.kind]++;
        all[t.kind]++;
    }
    for (const Meld& m : hand.melds) {
        if (!knownMeld(m) || m.tile < 0 || m.tile >= kKinds ||
            (m.kind == MeldKind::Chi && (!suited(m.tile) || number(m.tile) > 6))) {
            result.reason = "bad input: meld tile " + kindText(m.tile);
            return result;
        }
        if (m.reds < 0 || m.reds > meldFives(m)) {
            result.reason = "bad input: a meld with more red fives than fives";
            return result;
        }
        if (m.kind == MeldKind::Chi) {
            for (int i = 0; i < 3; ++i) all[m.tile + i]++;
        } else {
            all[m.tile] += meldTiles(m);
        }
    }
    for (int k = 0; k < kKinds; ++k) {
        if (all[k] > 4) {
            result.reason = "bad input: " + formatTile(k) + " appears " + std::to_string(all[k]) + " times";
            return result;
        }
    }
    const int need = 4 - static_cast<int>(hand.melds.size());
    for (int k = 0; k < kKinds; ++k) {
        // A kind with four copies already in the hand, melds included, cannot be drawn again and
        // so is no wait.
        if (all[k] >= 4) continue;
        c[k]++;
        if (complete(c, need, hand.melds.empty())) result.kinds.push_back(k);
        // Takes the trial tile back; complete() returns c unchanged, so this restores the 13-tile
        // hand.
        c[k]--;
    }
    result.ok = true;
    return result;
}

const char* yakuKey(YakuId id) {
    // Indexed by YakuId, so the entries must stay in the order of that enum. The assert below
    // catches a missing entry but not two swapped ones.
    static const char* const keys[] = {
        "riichi", "double_riichi", "ippatsu", "menzen_tsumo", "pinfu", "tanyao", "iipeikou", "haitei", "houtei",
        "rinshan", "chankan", "seat_wind", "round_wind", "white", "green", "red", "sanshoku", "ittsu", "chanta",
        "chiitoitsu", "toitoi", "sanankou", "sankantsu", "sanshoku_doukou", "honroutou", "shousangen", "honitsu",
        "junchan", "ryanpeikou", "chinitsu", "dora", "red_five", "ura_dora", "tenhou", "chiihou", "kokushi",
        "kokushi_13", "suuankou", "suuankou_tanki", "daisangen", "shousuushii", "daisuushii", "tsuuiisou",
        "ryuuiisou", "chinroutou", "suukantsu", "chuuren", "junsei_chuuren"};
    static_assert(sizeof keys / sizeof keys[0] == static_cast<size_t>(YakuId::Count), "one key per yaku");
    return id < YakuId::Count ? keys[static_cast<int>(id)] : "?";
}

const char* yakuName(YakuId id) {
    // Follows the same enum order as the table in yakuKey(), so a new yaku needs an entry at the
    // same position in both.
    static const char* const names[] = {"Riichi",
                                        "Double riichi",
                                        "Ippatsu",
                                        "Fully concealed tsumo",
                                        "Pinfu",
                                        "All simples",
                                        "Pure double sequence",
                                        "Under the sea",
                                        "Under the river",
                                        "After a kan",
                                        "Robbing a kan",
                                        "Seat wind",
                                        "Round wind",
                                        "White dragon",
                                        "Green dragon",
                                        "Red dragon",
                                        "Mixed triple sequence",
                                        "Pure straight",
                                        "Half outside hand",
                                        "Seven pairs",
                                        "All triplets",
                                        "Three concealed triplets",
                                        "Three kans",
                                        "Triple triplets",
                                        "All terminals and honours",
                                        "Little three dragons",
                                        "Half flush",
                                        "Fully outside hand",
                                        "Twice pure double sequence",
                                        "Full flush",
                                        "Dora",
                                        "Red five",
                                        "Ura-dora",
                                        "Blessing of heaven",
                                        "Blessing of earth",
                                        "Thirteen orphans",
                                        "Thirteen orphans, 13-sided wait",
                                        "Four concealed triplets",
                                        "Four concealed triplets, single wait",
                                        "Big three dragons",
                                        "Little four winds",
                                        "Big four winds",
                                        "All honours",
                                        "All green",
                                        "All terminals",
                                        "Four kans",
                                        "Nine gates",
                                        "True nine gates"};
    static_assert(sizeof names / sizeof names[0] == static_cast<size_t>(YakuId::Count), "one name per yaku");
    return id < YakuId::Count ? names[static_cast<int>(id)] : "?";
}

const char* fuKey(FuKind kind) {
    static const char* const keys[] = {"base", "seven_pairs", "closed_ron", "tsumo", "wait",
                                       "pair", "set", "open_pinfu_ron", "rounding"};
    const int i = static_cast<int>(kind);
    // The 9 is the length of the table and has to change with it; values outside the table give
    // "?".
    return i >= 0 && i < 9 ? keys[i] : "?";
}

const char* limitKey(Limit limit) {
    static const char* const keys[] = {"none", "mangan", "haneman", "baiman", "sanbaiman", "yakuman", "kazoe"};
    // The table is indexed by the enum value, so its order must follow Limit, where kazoe comes
    // after yakuman.
    const int i = static_cast<int>(limit);
    return i >= 0 && i < 7 ? keys[i] : "?";
}

}  // namespace score
