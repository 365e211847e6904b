// Payments, situation checks, rule options, waits, the notation and the called row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "score/score.h"

namespace {

// Checks the scoring library around the hand itself: payments, rule options, refusals with their
// reasons, waits, the text notation and the splitting of a called row. Most hands are written as
// text and parsed, then scored with a Situation and sometimes a Rules value; a few are altered
// after parsing to reach states that the tests set directly in the struct. Tile kinds count 0-8
// for man, 9-17 for sou, 18-26 for pin and 27-33 for honours, and dora are given as indicators.
// The text puts the winning tile last among the concealed tiles.
score::Hand hand(const std::string& text) {
    score::ParseResult p = score::parseHand(text);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. The test goes on with whatever hand the parser left.
    EXPECT_TRUE(p.ok) << p.reason;
    return p.hand;
}

// Needs a scored result, as r.best is -1 when there is none. The reference points into r: from a
// temporary it may only be used within the same expression, as in best(scoreHand(...)).points,
// which is then copied.
const score::Decomposition& best(const score::Result& r) { return r.decompositions[r.best]; }

TEST(Payments, NoYakuIsAResultNotAScore) {
    score::Situation s;
    // The indicator names the tile before the dora: kind 3 is 4m, so 5m counts.
    s.dora = {3};  // 5m is dora, but dora are no yaku
    s.seatWind = 1;
    score::Result r = score::scoreHand(hand("123m555m12s33s3s[456p]"), s);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.reason, "no yaku");
    EXPECT_EQ(r.best, -1);
    // The readings stay in the result although none has a yaku; they just carry no points.
    ASSERT_FALSE(r.decompositions.empty());
    for (const score::Decomposition& d : r.decompositions) EXPECT_EQ(d.points.total, 0);
}

TEST(Payments, TsumoSplitHonbaAndSticks) {
    // Riichi tsumo pinfu all simples: 4 han 20 fu, base 1280.
    const score::Hand h = hand("234m567m23p678s55s4p");
    score::Situation s;
    s.riichi = true;
    s.tsumo = true;
    s.honba = 2;
    s.sticks = 1;
    s.seatWind = 1;  // non-dealer: dealer 2600, others 1300, + 100 each per honba
    // Base 20 * 2^(4 + 2) = 1280: the dealer pays twice that, 2560, rounded up to 2600, and the
    // others 1280, rounded up to 1300. The hand value 2600 + 2 * 1300 = 5200 leaves out honba and
    // sticks; the two payments include the honba, and the stick's 1000 appears only in the total.
    score::Points p = best(score::scoreHand(h, s)).points;
    EXPECT_EQ(p.hand, 5200);
    EXPECT_EQ(p.dealerPays, 2800);
    EXPECT_EQ(p.othersPay, 1500);
    EXPECT_EQ(p.total, 2800 + 2 * 1500 + 1000);
    s.seatWind = 0;  // dealer: 2600 all
    p = best(score::scoreHand(h, s)).points;
    EXPECT_EQ(p.hand, 7800);
    // The winner is the dealer, so all three payers come under othersPay.
    EXPECT_EQ(p.dealerPays, 0);
    EXPECT_EQ(p.othersPay, 2800);
    EXPECT_EQ(p.total, 3 * 2800 + 1000);
    // By ron the tsumo han is gone and the fu rise to 30: 30 * 2^5 * 6 = 5760, rounded up to 5800.
    // Two honba add 300 each, and the stick brings 6400 to 7400.
    s.tsumo = false;  // dealer ron: 3 han 30 fu = 5800, + 600 for the honba
    p = best(score::scoreHand(h, s)).points;
    EXPECT_EQ(p.hand, 5800);
    EXPECT_EQ(p.ron, 6400);
    EXPECT_EQ(p.total, 7400);
}

TEST(Rules, EachOptionInBothSettings) {
    score::Situation s;
    s.seatWind = 1;
    score::Rules r;
    // Kiriage: 4 han 30 fu non-dealer ron is 7700, or mangan 8000.
    s.riichi = true;
    // Kind 26 is 9p; the indicator wraps from 9 to 1 within the suit. The pair of 1p therefore
    // gives two dora.
    s.dora = {26};  // 1p is dora
    const score::Hand fourHan = hand("11p123s456s789m23p4p");  // riichi, pinfu, dora 2
    // Base 30 * 2^6 = 1920, times 4 is 7680, rounded up to 7700. Kiriage lifts this base to the
    // mangan's 2000.
    EXPECT_EQ(best(score::scoreHand(fourHan, s, r)).points.hand, 7700);
    r.kiriage = true;
    EXPECT_EQ(best(score::scoreHand(fourHan, s, r)).points.hand, 8000);
    EXPECT_EQ(best(score::scoreHand(fourHan, s, r)).points.limit, score::Limit::Mangan);

    // Open tanyao.
    score::Situation plain;
    plain.seatWind = 1;
    const score::Hand open = hand("234p678s55s34p[666m]5p");
    // A fresh Rules value, so that kiriage from the block above does not stay on; the later blocks
    // do the same.
    r = score::Rules();
    EXPECT_TRUE(score::scoreHand(open, plain, r).ok);
    r.openTanyao = false;
    EXPECT_EQ(score::scoreHand(open, plain, r).reason, "no yaku");

    // Double-wind pair (east seat in the east round): its fu item is 4, or 2.
    score::Situation east;
    east.riichi = true;
    const score::Hand windPair = hand("123m456p789s13s11z2s");
    r = score::Rules();
    // The test reads the single pair item because the total hides the option: 20 + 10 + 2 for the
    // closed wait + 4 is 36, with a pair of 2 it is 34, and both round up to 40.
    auto pairFu = [&](const score::Rules& rules) {
        // Held in a named variable because d refers into it for the whole loop.
        const score::Result res = score::scoreHand(windPair, east, rules);
        const score::Decomposition& d = best(res);
        for (int i = 0; i < d.fuCount; ++i) {
            if (d.fuItems[i].kind == score::FuKind::Pair) return d.fuItems[i].fu;
        }
        // Reached when the pair has no fu item, which fails both expectations.
        return 0;
    };
    EXPECT_EQ(pairFu(r), 4);
    r.doubleWindPair4Fu = false;
    EXPECT_EQ(pairFu(r), 2);

    // Double yakuman and counted yakuman.
    score::Situation ron;
    ron.seatWind = 1;
    r = score::Rules();
    // All thirteen kinds are held before the 1m arrives, so any of them would win. That makes it
    // the double form: 2 * 32000 for a non-dealer, or 32000 with the option off.
    const score::Hand orphans13 = hand("19m19p19s1234567z1m");
    EXPECT_EQ(best(score::scoreHand(orphans13, ron, r)).points.hand, 64000);
    r.doubleYakuman = false;
    EXPECT_EQ(best(score::scoreHand(orphans13, ron, r)).points.hand, 32000);
    // Riichi 1, tsumo 1, pinfu 1, pure double 1, pure straight 2, full flush 6, dora 2: 14 han.
    score::Situation kazoe;
    kazoe.seatWind = 1;
    kazoe.riichi = true;
    kazoe.tsumo = true;
    // Indicator 9m wraps to 1m, held twice.
    kazoe.dora = {8};  // 1m
    const score::Hand flush = hand("123m123m456m78m99m9m");
    r = score::Rules();
    const score::Result kr = score::scoreHand(flush, kazoe, r);
    ASSERT_TRUE(kr.ok) << kr.reason;
    const score::Decomposition& k = best(kr);
    EXPECT_GE(k.han, 13);
    EXPECT_EQ(k.points.limit, score::Limit::Kazoe);
    EXPECT_EQ(k.points.hand, 32000);
    r.kazoe = false;
    // With counted yakuman off, the same 14 han stop at the next lower limit.
    EXPECT_EQ(best(score::scoreHand(flush, kazoe, r)).points.limit, score::Limit::Sanbaiman);
}

TEST(Input, RefusedWithAReason) {
    struct Bad {
        const char* hand;
        score::Situation s;
        const char* reasonStart;
    };
    // Each situation below breaks one rule: houtei belongs to a ron, so tsumo contradicts it.
    score::Situation houteiTsumo;
    houteiTsumo.tsumo = true;
    houteiTsumo.houtei = true;
    score::Situation openRiichi;
    openRiichi.riichi = true;
    score::Situation ippatsu;
    ippatsu.ippatsu = true;
    // Tsumo is right for rinshan, but the hand it is paired with has no kan to draw a replacement
    // for.
    score::Situation rinshan;
    rinshan.tsumo = true;
    rinshan.rinshan = true;
    // Only the dealer can have tenhou, and seat 2 is not the dealer.
    score::Situation tenhou;
    tenhou.tenhou = true;
    tenhou.tsumo = true;
    tenhou.seatWind = 2;
    score::Situation ura;
    ura.ura = {1};
    score::Situation winNotHeld;
    // Kind 33 is 7z, which the hand does not contain.
    winNotHeld.winningTile = 33;
    // The last hand has 14 legal tiles that form no win, so its reason has no "bad input" prefix:
    // an incomplete hand is kept apart from an impossible one.
    const Bad cases[] = {
        {"123m456m789m11p22p", score::Situation(), "bad input: 13 concealed"},
        {"1111m123m456m789m1p", score::Situation(), "bad input: 1m appears 5"},  // 14 + 1m fifth... count
        {"123m456m789m11p22p2p", houteiTsumo, "bad input: houtei"},
        {"123m456m11p22p2p[789m]", openRiichi, "bad input: riichi with an open hand"},
        {"123m456m789m11p22p2p", ippatsu, "bad input: ippatsu without riichi"},
        {"123m456m789m11p22p2p", rinshan, "bad input: rinshan"},
        {"123m456m789m11p22p2p", tenhou, "bad input: tenhou"},
        {"123m456m789m11p22p2p", ura, "bad input: ura-dora"},
        {"123m456m789m11p22p2p", winNotHeld, "bad input: the winning tile"},
        {"123m456m789m11p23p5s", score::Situation(), "not a complete hand"},
    };
    for (const Bad& b : cases) {
        score::ParseResult p = score::parseHand(b.hand);
        // Parsing must succeed for all of these, so the refusal comes from the scoring and not
        // from the notation.
        ASSERT_TRUE(p.ok) << b.hand;
        score::Result r = score::scoreHand(p.hand, b.s);
        EXPECT_FALSE(r.ok) << b.hand;
        // rfind with start position 0 can match only at the front, which makes this a prefix test.
        EXPECT_EQ(r.reason.rfind(b.reasonStart, 0), 0u) << b.hand << ": " << r.reason;
    }
    score::Hand h = hand("123m456m789m11p22p2p");
    // Set directly in the struct, to check that scoreHand validates a hand by itself and does not
    // rely on the parser.
    h.concealed[0].kind = 40;
    EXPECT_EQ(score::scoreHand(h, score::Situation()).reason.rfind("bad input: tile kind 40", 0), 0u);
    h = hand("123m456m789m11p22p2p");
    h.concealed[0].red = true;
    EXPECT_EQ(score::scoreHand(h, score::Situation()).reason, "bad input: a red tile that is no five");
    h = hand("123m456m789m11p[222p]");
    h.melds[0].kind = static_cast<score::MeldKind>(7);
    EXPECT_EQ(score::scoreHand(h, score::Situation()).reason, "bad input: meld kind 7 is no meld");
}

TEST(Waits, RefuseWhatAHandCannotHold) {
    score::Hand h = hand("123m456m789m1p[222p]");
    h.concealed[0].red = true;
    EXPECT_EQ(score::handWaits(h).reason, "bad input: a red tile that is no five");
    h = hand("123m456m789m1p[222p]");
    // The meld is 222p and has no five at all, so it cannot hold a red one.
    h.melds[0].reds = 3;
    EXPECT_EQ(score::handWaits(h).reason, "bad input: a meld with more red fives than fives");
    h = hand("123m456m789m1p[222p]");
    h.melds[0].kind = static_cast<score::MeldKind>(7);
    EXPECT_FALSE(score::handWaits(h).ok);
    // The same text unaltered is accepted, which shows that the refusals above come from the
    // edits.
    EXPECT_TRUE(score::handWaits(hand("123m456m789m1p[222p]")).ok);
}

TEST(Waits, OfThirteenTiles) {
    // Returns the kinds only. A refused hand and a valid hand with no wait both give an empty
    // list, which is why ok is tested separately below for the 14-tile hand.
    auto waits = [](const char* text) { return score::handWaits(hand(text)).kinds; };
    EXPECT_EQ(waits("1112345678999m"), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));  // nine gates
    EXPECT_EQ(waits("19m19p19s1234567z").size(), 13u);
    // Two pairs, 1z and 2z: either can become the triplet while the other stays the pair.
    EXPECT_EQ(waits("123m456p789s1122z"), (std::vector<int>{27, 28}));
    EXPECT_EQ(waits("11223344556677z").size(), 0u);  // 14 tiles: refused
    EXPECT_FALSE(score::handWaits(hand("11223344556677z")).ok);
    // Two readings: 111 with a single 2m waiting on 2m, or 11 as the pair with 12 waiting on 3m.
    EXPECT_EQ(waits("1112m234p567s789s"), (std::vector<int>{1, 2}));
    // A tile held four times is no wait: this hand's only completion would be a fifth 1m.
    EXPECT_TRUE(waits("1111m234p567s789s").empty());
    // Four melds and a lone 5p wait for its pair, kind 18 + 4 = 22.
    EXPECT_EQ(waits("5p[123m][456m][789m][111z]"), (std::vector<int>{22}));
    EXPECT_TRUE(waits("1357m2468p13579s").empty());
}

TEST(Notation, ParseAndFormatRoundTrip) {
    // 0 stands for a red five, square brackets for an open meld and round ones for a concealed
    // kan. The text must come back character for character, including the tile order and the red
    // five's place.
    for (const char* text : {"123m406p789s11z", "3455m[406m][555p][5555s](1111z)", "19m19p19s1234567z1m"}) {
        score::ParseResult p = score::parseHand(text);
        ASSERT_TRUE(p.ok) << p.reason;
        EXPECT_EQ(score::formatHand(p.hand), text);
    }
    score::ParseResult p = score::parseHand("[406m](5555s)");
    ASSERT_EQ(p.hand.melds.size(), 2u);
    EXPECT_EQ(p.hand.melds[0].kind, score::MeldKind::Chi);
    // A chi is stored by its lowest tile, 4m, although a red five follows it.
    EXPECT_EQ(p.hand.melds[0].tile, 3);
    EXPECT_EQ(p.hand.melds[0].reds, 1);
    EXPECT_EQ(p.hand.melds[1].kind, score::MeldKind::ClosedKan);
    EXPECT_EQ(p.hand.melds[1].tile, 13);
    // Each text breaks one rule of the notation, such as a missing suit letter, an honour above 7,
    // tiles that form no meld, a round bracket without four tiles, or brackets that do not match.
    for (const char* bad : {"123", "8z", "[12m]", "[135m]", "(111m)", "[123m", "12x", "[1[23m]]", "123m)"}) {
        EXPECT_FALSE(score::parseHand(bad).ok) << bad;
    }
    EXPECT_EQ(score::formatTile(33), "7z");
    EXPECT_EQ(score::formatTile(22, true), "0p");
}

TEST(CalledRow, MeldsFromSidewaysTiles) {
    // Pon of 5m (one sideways), chi 4-5-6 sou, open kan of east (one sideways), concealed kan.
    const int kinds[] = {4, 4, 4, 12, 13, 14, 27, 27, 27, 27, 31, 31, 31, 31};
    // One sideways tile marks an open meld, and its place within the meld varies: first in the
    // pon, second in the chi and the kan. The last four have none and so read as a concealed kan.
    const bool side[] = {true, false, false, false, true, false, false, true, false, false, false, false, false, false};
    score::MeldsResult r = score::meldsFromCalledRow(kinds, side, 14);
    ASSERT_TRUE(r.ok) << r.reason;
    ASSERT_EQ(r.melds.size(), 4u);
    EXPECT_EQ(r.melds[0].kind, score::MeldKind::Pon);
    EXPECT_EQ(r.melds[1].kind, score::MeldKind::Chi);
    EXPECT_EQ(r.melds[1].tile, 12);
    // The lowest tile, 4s, and not the sideways 5s.
    EXPECT_EQ(r.melds[2].kind, score::MeldKind::OpenKan);
    EXPECT_EQ(r.melds[3].kind, score::MeldKind::ClosedKan);
    // 5555 then 67 would not split; the pon 555 beside the chi 567 does.
    const int tricky[] = {4, 4, 4, 4, 5, 6};
    // The second sideways tile belongs to the chi. Taking all four 5m as a kan first would leave
    // only 6m and 7m, so the split has to give the fourth 5m to the run.
    const bool trickySide[] = {true, false, false, false, true, false};
    r = score::meldsFromCalledRow(tricky, trickySide, 6);
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.melds[0].kind, score::MeldKind::Pon);
    EXPECT_EQ(r.melds[1].kind, score::MeldKind::Chi);
    const bool noSide[] = {false, false, false};
    EXPECT_FALSE(score::meldsFromCalledRow(kinds, noSide, 3).ok);  // three tiles, none sideways
    const int unknown[] = {4, -1, 4};
    // Kind -1 is refused although the row has its sideways tile, so the kind is the cause.
    EXPECT_FALSE(score::meldsFromCalledRow(unknown, side, 3).ok);
    // An empty row is a valid result without melds, and null pointers are accepted with it.
    EXPECT_TRUE(score::meldsFromCalledRow(nullptr, nullptr, 0).ok);
}

TEST(CalledRow, RedFlagsCountInTheirOwnMeld) {
    // Pon of 5m with one red, chi 4-5-6 sou with its five red, a red flag on the 4s ignored.
    const int kinds[] = {4, 4, 4, 12, 13, 14};
    const bool side[] = {true, false, false, false, true, false};
    // Flags run parallel to kinds: index 1 is a 5m, index 3 the 4s, index 4 the 5s. The chi has
    // two flags but counts one red, since only a five can be red.
    const bool red[] = {false, true, false, true, true, false};
    const score::MeldsResult r = score::meldsFromCalledRow(kinds, side, 6, red);
    ASSERT_TRUE(r.ok) << r.reason;
    ASSERT_EQ(r.melds.size(), 2u);
    EXPECT_EQ(r.melds[0].reds, 1);
    EXPECT_EQ(r.melds[1].reds, 1);
    // The flag array is optional; without it no red five is counted.
    EXPECT_EQ(score::meldsFromCalledRow(kinds, side, 6).melds[0].reds, 0);
}

}  // namespace
