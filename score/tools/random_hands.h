// Random winning hands from a seed, for the differential tests and the benchmark: every shape
// (sets and a pair, seven pairs, thirteen orphans, nine gates), open and closed, kans, red fives,
// dora, and themed tile pools so that every yaku is reached. Header-only, deterministic on
// every platform (own generator, no std distributions).
#pragma once

#include <cstdint>
#include <vector>

#include "score/score.h"

namespace score {
namespace randomhands {

// splitmix64: small, fast and the same everywhere.
struct Rng {
    // The whole state is this one number, advanced by a fixed step on each call. A copied Rng
    // would replay the same sequence, which is why generate takes it by reference.
    uint64_t state;
    explicit Rng(uint64_t seed) : state(seed) {}
    uint64_t next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Gives 0..n-1. n must be positive, since zero would divide by zero.
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
    bool percent(int p) { return below(100) < p; }
};

// kThemes must stay last: it is the count that below(kThemes) uses to draw a theme. Themes without
// a case in allowed() accept every tile and steer the choice of sets in generate() instead.
enum Theme { kAny, kOneSuit, kSuitHonours, kSimples, kOutside, kHonours, kGreenTiles, kBigHonours, kTriplets,
             kPatterns, kTerminals, kThemes };

// th marks terminals and honours. The honour test comes first because k % 9 means a tile's number
// only below 27.
inline bool allowed(int theme, int suit, int k) {
    const bool suitedTile = k < 27, th = !suitedTile || k % 9 == 0 || k % 9 == 8;
    switch (theme) {
        case kOneSuit: return suitedTile && k / 9 == suit;
        case kSuitHonours: return !suitedTile || k / 9 == suit;
        case kSimples: return !th;
        case kOutside: return th;
        case kHonours: return !suitedTile;
        case kTerminals: return suitedTile && th;
        // 2, 3, 4, 6 and 8 of sou (kinds 10, 11, 12, 14, 16) and the green dragon; the only run in
        // this pool is 10-11-12.
        case kGreenTiles: return k == 10 || k == 11 || k == 12 || k == 14 || k == 16 || k == kGreen;
        default: return true;
    }
}

// The situation's winningTile is left at -1, so the scorer takes the last concealed tile.
struct Generated {
    Hand hand;          // winning tile last
    Situation situation;
};

// Gathers the sets of one attempt while counts keeps every kind within its four copies. A refused
// set leaves both counts and sets untouched, so a caller can simply try another.
struct Builder {
    Rng& rng;
    int counts[kKinds] = {0};
    std::vector<Group> sets;  // kind Sequence / Triplet / Kan

    bool take(int k, int n) {
        if (k < 0 || k >= kKinds || counts[k] + n > 4) return false;
        counts[k] += n;
        return true;
    }
    bool sequence(int t) {
        // All three tiles are checked before any is taken, so a refusal has nothing to undo. t % 9
        // > 6 stops a run from spilling into the next suit: kind 7 (8m) would need 8 and 9, and 9
        // is already 1s.
        if (t < 0 || t >= 27 || t % 9 > 6 || counts[t] > 3 || counts[t + 1] > 3 || counts[t + 2] > 3) return false;
        take(t, 1), take(t + 1, 1), take(t + 2, 1);
        sets.push_back(Group{GroupKind::Sequence, t, false, false, false});
        return true;
    }
    bool triplet(int k, bool kan) {
        if (!take(k, kan ? 4 : 3)) return false;
        sets.push_back(Group{kan ? GroupKind::Kan : GroupKind::Triplet, k, false, false, false});
        return true;
    }
};

// One random winning hand and a consistent random situation.
inline Generated generate(Rng& rng) {
    // An attempt that cannot be finished is dropped whole by continue and started again with an
    // empty builder. The generator has moved on by then, so the next attempt draws different
    // numbers.
    for (;;) {
        Generated g;
        Builder b{rng, {0}, {}};
        int theme = rng.percent(35) ? kAny : rng.below(kThemes);
        // These pools hold only six or seven kinds, so six times in ten they are swapped for the
        // full set of tiles.
        if ((theme == kHonours || theme == kGreenTiles || theme == kTerminals) && rng.percent(60)) theme = kAny;
        const int suit = rng.below(3);
        // Redraws until the theme accepts the tile. This ends because each theme allows some kind
        // for any suit; a new theme has to keep that true.
        auto pick = [&]() {
            for (;;) {
                const int k = rng.below(kKinds);
                if (allowed(theme, suit, k)) return k;
            }
        };
        const int shape = rng.below(100);  // < 8 seven pairs, < 11 thirteen orphans, < 13 nine gates
        std::vector<HandTile> concealed;
        bool ok = true;
        int pairTile = -1;
        std::vector<Meld> melds;
        if (shape < 8) {
            while (static_cast<int>(concealed.size()) < 14 && ok) {
                int k = pick();
                int tries = 0;
                while (b.counts[k] && tries++ < 50) k = pick();
                // A pool of six kinds cannot give seven different pairs, so after 50 redraws any
                // kind may serve. If that one is taken as well, the loop starts another round.
                if (b.counts[k]) k = rng.below(kKinds);
                if (b.counts[k]) continue;
                b.take(k, 2);
                concealed.push_back(HandTile{k, false});
                concealed.push_back(HandTile{k, false});
            }
        } else if (shape < 11) {
            static const int orphans[13] = {0, 8, 9, 17, 18, 26, 27, 28, 29, 30, 31, 32, 33};
            for (int k : orphans) concealed.push_back(HandTile{k, false});
            // A second copy of one of the thirteen makes the pair and brings the hand to 14 tiles.
            concealed.push_back(HandTile{orphans[rng.below(13)], false});
        } else if (shape < 13) {
            // The pattern 1112345678999 as offsets within the suit. Any tile of the suit completes
            // it, and none can pass four copies because the pattern holds at most three of each.
            static const int gates[13] = {0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 8};
            for (int n : gates) concealed.push_back(HandTile{suit * 9 + n, false});
            concealed.push_back(HandTile{suit * 9 + rng.below(9), false});
        } else {
            // Sets: a pattern first for some themes, then random sets of the theme.
            if (theme == kPatterns) {
                // n is the start of a run, so it stops at 6 (tiles 7-8-9).
                const int n = rng.below(7), kind = rng.below(4);
                if (kind == 0) ok = b.sequence(n) && b.sequence(9 + n) && b.sequence(18 + n);      // mixed triple sequence
                else if (kind == 1) ok = b.sequence(suit * 9) && b.sequence(suit * 9 + 3) && b.sequence(suit * 9 + 6);
                else if (kind == 2) ok = b.sequence(suit * 9 + n) && b.sequence(suit * 9 + n);     // pure double
                else ok = b.sequence(suit * 9 + n) && b.sequence(suit * 9 + n) &&
                          b.sequence(((suit + 1) % 3) * 9 + (n + 2) % 7) && b.sequence(((suit + 1) % 3) * 9 + (n + 2) % 7);
            } else if (theme == kBigHonours) {
                const bool dragons = rng.percent(50);
                const int count = dragons ? 2 + rng.below(2) : 3 + rng.below(2);
                const int first = dragons ? kWhite : kEast, span = dragons ? 3 : 4;
                // The index left without a set when not all are wanted, and also the place of the
                // pair. Dragons with count 2 and skip 1 make sets of 31 and 33 and may pair 32. If
                // that kind already holds a set, take refuses the pair and the attempt is drawn
                // again.
                const int skip = rng.below(span);
                for (int i = 0, made = 0; i < span && made < count; ++i) {
                    if (count < span && i == skip) continue;
                    ok &= b.triplet(first + i, rng.percent(10));
                    made++;
                }
                if (ok && static_cast<int>(b.sets.size()) < 4 && rng.percent(70)) {
                    pairTile = first + skip;
                    ok = b.take(pairTile, 2);
                }
            } else if (theme == kAny && rng.percent(10)) {
                const int n = rng.below(9);  // triple triplets
                ok = b.triplet(n, false) && b.triplet(9 + n, false) && b.triplet(18 + n, false);
            }
            int guard = 0;
            // Refused sets are not counted as errors, only retried. The guard ends a search that
            // the pool or the four-copy limit has blocked, and the size check after the loop then
            // drops the attempt.
            while (ok && b.sets.size() < 4 && guard++ < 200) {
                // Honours and terminals alone cannot form a run, so those themes must build
                // triplets.
                const bool tripletSet = theme == kTriplets || theme == kHonours || theme == kTerminals || rng.percent(30);
                const bool kan = rng.percent(theme == kTriplets ? 25 : 8);
                if (tripletSet) {
                    b.triplet(pick(), kan);
                } else {
                    const int t = pick();
                    if (t < 27 && t % 9 <= 6 && allowed(theme, suit, t + 1) && allowed(theme, suit, t + 2)) {
                        b.sequence(t);
                    } else if (theme == kOutside && t < 27) {
                        // The outside pool has no 2, 3, 7 or 8, so the test above rejects every
                        // run. The run is placed at an end of the suit instead: from 17 (9s) it
                        // starts at 9 (123s) or 15 (789s).
                        b.sequence(t / 9 * 9 + (rng.percent(50) ? 0 : 6));
                    }
                }
            }
            if (b.sets.size() != 4) continue;
            if (pairTile < 0) {
                int k = pick(), tries = 0;
                while (b.counts[k] > 2 && tries++ < 50) k = pick();
                if (!b.take(k, 2)) continue;
                pairTile = k;
            }
            if (!ok) continue;
            // Which sets are called; kans are always melds (closed unless called).
            const int r = rng.below(100);
            // Out of 100 hands about 45 call nothing, 20 one set, 15 two, 10 three and 10 all
            // four. Sets are called in the order they were built, so a theme's pattern opens
            // first.
            const int called = r < 45 ? 0 : r < 65 ? 1 : r < 80 ? 2 : r < 90 ? 3 : 4;
            for (size_t i = 0; i < b.sets.size(); ++i) {
                const Group& s = b.sets[i];
                const bool isCalled = static_cast<int>(i) < called;
                // A kan has to leave the concealed tiles even when not called, because their
                // number must stay 14 minus 3 per meld.
                if (s.kind == GroupKind::Kan || isCalled) {
                    Meld m;
                    m.tile = s.tile;
                    m.kind = s.kind == GroupKind::Sequence ? MeldKind::Chi
                             : s.kind == GroupKind::Triplet ? MeldKind::Pon
                             : isCalled                      ? MeldKind::OpenKan
                                                             : MeldKind::ClosedKan;
                    melds.push_back(m);
                } else {
                    for (int j = 0; j < 3; ++j) {
                        concealed.push_back(HandTile{s.kind == GroupKind::Sequence ? s.tile + j : s.tile, false});
                    }
                }
            }
            concealed.push_back(HandTile{pairTile, false});
            concealed.push_back(HandTile{pairTile, false});
        }
        // The winning tile last, the rest shuffled.
        for (size_t i = concealed.size(); i > 1; --i) std::swap(concealed[i - 1], concealed[rng.below(static_cast<int>(i))]);
        // Red fives: one per suit at most, in the hand or a meld.
        for (int s = 0; s < 3; ++s) {
            if (!rng.percent(40)) continue;
            const int five = s * 9 + 4;
            // Pointers to every spot that can hold this suit's red five: a flag per concealed
            // tile, one counter per meld. They point into concealed and melds, so neither may grow
            // here, and both are copied into g only afterwards.
            std::vector<int*> places;
            std::vector<bool*> flags;
            for (HandTile& t : concealed) {
                if (t.kind == five) flags.push_back(&t.red);
            }
            for (Meld& m : melds) {
                const bool has = m.kind == MeldKind::Chi ? (five >= m.tile && five <= m.tile + 2) : m.tile == five;
                if (has) places.push_back(&m.reds);
            }
            const int total = static_cast<int>(flags.size() + places.size());
            if (!total) continue;
            // One draw covers both lists, flags first. With two flags and one meld, at = 2 picks
            // places[0].
            const int at = rng.below(total);
            if (at < static_cast<int>(flags.size())) *flags[at] = true;
            else *places[at - flags.size()] = 1;
        }
        g.hand.concealed = concealed;
        g.hand.melds = melds;

        Situation& s = g.situation;
        bool closed = true, anyKan = false;
        for (const Meld& m : melds) {
            // A concealed kan keeps the hand closed, so riichi stays possible with it.
            closed &= m.kind == MeldKind::ClosedKan;
            anyKan |= m.kind == MeldKind::OpenKan || m.kind == MeldKind::ClosedKan;
        }
        s.tsumo = rng.percent(50);
        s.seatWind = rng.below(4);
        s.roundWind = rng.percent(70) ? rng.below(2) : rng.below(4);
        int kans = 0;
        for (const Meld& m : melds) kans += m.kind == MeldKind::OpenKan || m.kind == MeldKind::ClosedKan;
        // At most four kans, hence at most five indicators, which is kMaxIndicators.
        const int indicators = 1 + kans;
        for (int i = 0; i < indicators; ++i) s.dora.push_back(rng.below(kKinds));
        if (closed && rng.percent(50)) {
            // Only one of the two flags is set, so readers of the situation must test both to know
            // whether riichi was declared.
            if (rng.percent(12)) s.doubleRiichi = true;
            else s.riichi = true;
            s.ippatsu = rng.percent(25);
            for (int i = 0; i < indicators; ++i) s.ura.push_back(rng.below(kKinds));
        }
        if (s.tsumo) {
            s.haitei = rng.percent(6);
            // A replacement tile is not the last tile of the wall, and a kan ends ippatsu, so
            // these flags are kept apart.
            s.rinshan = anyKan && !s.haitei && !s.ippatsu && rng.percent(40);
            // A win on the first draw leaves no room for a riichi or a kan, not even a concealed
            // one.
            if (melds.empty() && !s.riichi && !s.doubleRiichi && !s.haitei && rng.percent(3)) {
                s.ippatsu = false;
                if (s.seatWind == 0) s.tenhou = true;
                else s.chiihou = true;
            }
        } else {
            s.houtei = rng.percent(6);
            // The last discard and a tile added to a pon are different tiles, so only one of the
            // two can be set.
            s.chankan = !s.houtei && rng.percent(5);
        }
        s.honba = rng.percent(30) ? rng.below(6) : 0;
        s.sticks = rng.percent(30) ? rng.below(4) : 0;
        return g;
    }
}

}  // namespace randomhands
}  // namespace score
