// Classic hands scored from the rules, and the situation, payment and rule-option cases.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "score/score.h"

namespace {

using score::Rules;
using score::Situation;

score::Hand hand(const std::string& text) {
    score::ParseResult p = score::parseHand(text);
    EXPECT_TRUE(p.ok) << p.reason;
    return p.hand;
}

std::set<std::string> yakuOf(const score::Decomposition& d) {
    std::set<std::string> out;
    for (int i = 0; i < d.yakuCount; ++i) out.insert(score::yakuKey(d.yaku[i].id));
    return out;
}

struct Classic {
    const char* name;
    const char* hand;
    bool tsumo;
    int seat, round;
    const char* dora;  // indicators in mpsz, may be empty
    bool riichi;
    std::set<std::string> yaku;
    int han, fu;   // han 0 for a yakuman
    int handValue;  // before honba and sticks
};

class ClassicHands : public ::testing::TestWithParam<Classic> {};

TEST_P(ClassicHands, ScoreAsTheRulesSay) {
    const Classic& c = GetParam();
    Situation s;
    s.tsumo = c.tsumo;
    s.seatWind = c.seat;
    s.roundWind = c.round;
    s.riichi = c.riichi;
    std::string why;
    ASSERT_TRUE(score::parseTiles(c.dora, s.dora, why)) << why;
    score::Result r = score::scoreHand(hand(c.hand), s);
    ASSERT_TRUE(r.ok) << r.reason;
    const score::Decomposition& d = r.decompositions[r.best];
    EXPECT_EQ(yakuOf(d), c.yaku) << score::formatDecomposition(d);
    EXPECT_EQ(d.han, c.han);
    if (c.han) {
        EXPECT_EQ(d.fu, c.fu);
    }
    EXPECT_EQ(d.points.hand, c.handValue);
}

// The winning tile is the last one written.
INSTANTIATE_TEST_SUITE_P(
    Rules, ClassicHands,
    ::testing::Values(
        // Pinfu tsumo: 20 fu, no tsumo fu; non-dealer 2 han 20 fu = 400 / 700.
        Classic{"pinfu_tsumo", "234m567m23p678s55s4p", true, 1, 0, "", false, {"pinfu", "menzen_tsumo", "tanyao"}, 3, 20, 2700},
        Classic{"seven_pairs", "11m44m77p22s99s66z3z3z", false, 1, 0, "", false, {"chiitoitsu"}, 2, 25, 1600},
        Classic{"thirteen_orphans", "119m19p19s123456z7z", false, 1, 0, "", false, {"kokushi"}, 0, 0, 32000},
        Classic{"thirteen_orphans_13", "19m19p19s1234567z9s", true, 0, 0, "", false, {"kokushi_13"}, 0, 0, 96000},
        // Closed half flush with dora: honitsu 3 + white 1 + dora 2 (indicator 4m, two 5m) = 6: haneman
        // (50 fu: the south triplet completed by ron counts as open).
        Classic{"closed_half_flush_dora", "123m55m789m555z22z2z", false, 2, 0, "4m", false,
                {"honitsu", "white", "dora"}, 6, 50, 12000},
        // Open tanyao: 1 han 30 fu = 1000 ron for a non-dealer.
        Classic{"open_tanyao", "234p678s55s34p[666m]5p", false, 1, 0, "", false, {"tanyao"}, 1, 30, 1000},
        // Double east pair (dealer in the east round): 20 + 10 + 4 pair + 2 wait = 36 -> 40 fu with riichi.
        Classic{"double_wind_pair", "123m456p789s23s11z1s", false, 0, 0, "", true, {"riichi"}, 1, 40, 2000},
        // Four concealed triplets on a single wait, by ron: a double yakuman.
        Classic{"four_concealed_single_wait", "111m999p555s777s1z1z", false, 1, 0, "", false, {"suuankou_tanki"}, 0, 0, 64000}),
    [](const ::testing::TestParamInfo<Classic>& i) { return std::string(i.param.name); });

TEST(Readings, KanchanAndRyanmenOfTheSameHand) {
    // 4m6m + 567m waits on 5m: 4-6 kanchan beside 567, or 456 beside the 6-7 ryanmen. The
    // ryanmen reading has pinfu (riichi + pinfu 2 han 30 fu, 2000) and beats the kanchan one
    // (riichi 1 han 40 fu, 1300).
    Situation s;
    s.riichi = true;
    s.seatWind = 1;
    score::Result r = score::scoreHand(hand("123p789p44s46m567m5m"), s);
    ASSERT_TRUE(r.ok) << r.reason;
    ASSERT_EQ(r.decompositions.size(), 2u);
    const score::Decomposition* kanchan = nullptr;
    for (const score::Decomposition& d : r.decompositions) {
        if (d.wait == score::Wait::Kanchan) kanchan = &d;
    }
    ASSERT_NE(kanchan, nullptr);
    EXPECT_EQ(kanchan->fu, 40);
    EXPECT_EQ(kanchan->points.hand, 1300);
    const score::Decomposition& best = r.decompositions[r.best];
    EXPECT_EQ(best.wait, score::Wait::Ryanmen);
    EXPECT_EQ(yakuOf(best), (std::set<std::string>{"riichi", "pinfu"}));
    EXPECT_EQ(best.points.hand, 2000);
}

}  // namespace
