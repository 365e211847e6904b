// score.h: riichi mahjong scoring of a complete hand (yaku, fu, han, points) and the waits of a
// 13-tile hand. C++17, no dependency beyond the standard library.
//
// Contract
//   Tiles are kinds 0..33 in the library's sample order: man 1-9 = 0-8, sou 1-9 = 9-17,
//   pin 1-9 = 18-26, East South West North = 27-30, white dragon 31, green 32, red 33 (the
//   robust reader reports kinds in this numbering). A red five is a five with `red` set.
//   Winds are 0..3 (East, South, West, North); the dealer is the player whose seat is East.
//   Nothing is trusted: every entry checks its input and answers ok = false with a reason
//   instead of a score ("bad input: ...", "not a complete hand", "no yaku"). Entries keep no
//   state and allocate only their result, so they may run on any number of threads at once.
//   No exception is thrown for bad input (std::bad_alloc may still escape).
//
//   mpsz notation (parseHand / formatHand): digits followed by their suit letter, m (man), p
//   (pin), s (sou) or z (honours 1-7 = East South West North white green red), e.g.
//   "123m456p789s11z"; 0 is a red five. Called melds are written in brackets, anywhere in the
//   text: [123m] a chi (digits in any order), [555p] a pon, [5555s] an open kan, (1111z) a
//   concealed kan; [406m] is a chi holding the red five. Spaces are ignored. The concealed
//   tiles keep their written order and, unless the situation names one, the last concealed
//   tile written is the winning tile.
//
//   Rules: see Rules below for the options and their defaults. Not covered: responsibility
//   payments (pao), local yaku, renhou, nagashi mangan, and the table-state rules (furiten,
//   whether a call was legal) that only the whole game can judge.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace score {

constexpr int kKinds = 34;
constexpr int kEast = 27, kSouth = 28, kWest = 29, kNorth = 30, kWhite = 31, kGreen = 32, kRed = 33;
constexpr int kMaxIndicators = 5;  // one dora indicator and one per kan
constexpr int kMaxCounters = 1000;  // honba and riichi sticks above this are refused (no overflow)
constexpr int kMaxHandTiles = 14;    // a complete hand's concealed tiles without melds
constexpr int kMaxCalledTiles = 16;  // four kans in the called row

struct HandTile {
    int kind = 0;
    bool red = false;  // a red five
};

enum class MeldKind : uint8_t { Chi, Pon, OpenKan, ClosedKan };

// A meld: its kind, its tile (the lowest one of a chi) and how many of its tiles are red fives.
struct Meld {
    MeldKind kind = MeldKind::Pon;
    int tile = 0;
    int reds = 0;
};

// A hand: the concealed tiles (14 minus 3 per meld, winning tile included; 13 minus 3 per meld
// for waits) and the called melds (a kan counts as three).
struct Hand {
    std::vector<HandTile> concealed;
    std::vector<Meld> melds;
};

// The situation of the win. Flags that cannot go together (haitei on a ron, ippatsu without
// riichi, rinshan without a kan, tenhou for a non-dealer, ...) are refused as bad input.
struct Situation {
    int winningTile = -1;  // kind; -1: the last concealed tile of the hand
    bool tsumo = false;    // false: ron
    int seatWind = 0;      // 0..3; 0 = East = dealer
    int roundWind = 0;     // 0..3
    std::vector<int> dora;  // dora indicators (kinds), at most kMaxIndicators
    std::vector<int> ura;   // ura-dora indicators, only with riichi, at most kMaxIndicators
    bool riichi = false;
    bool doubleRiichi = false;  // implies riichi
    bool ippatsu = false;
    bool haitei = false;   // tsumo on the last tile of the wall
    bool houtei = false;   // ron on the last discard
    bool rinshan = false;  // tsumo on the replacement tile after a kan
    bool chankan = false;  // ron on a tile added to a pon
    bool tenhou = false;   // dealer's win on the first draw
    bool chiihou = false;  // non-dealer's win on the first draw, before any call
    int honba = 0;         // counters on the table: 300 each to the winner
    int sticks = 0;        // riichi sticks on the table: 1000 each to the winner
};

// Rule options. The defaults are those of most online play.
struct Rules {
    bool kiriage = false;            // 4 han 30 fu and 3 han 60 fu rounded up to mangan (off)
    bool doubleYakuman = true;       // 13-sided thirteen orphans, single-wait four concealed triplets,
                                     // true nine gates and big four winds count twice (on)
    bool doubleWindPair4Fu = true;   // a pair of the wind that is both seat and round wind: 4 fu (on; off: 2 fu)
    bool openTanyao = true;          // all simples counts in an open hand (on)
    bool kazoe = true;               // 13 han or more without a yakuman is a yakuman (on; off: sanbaiman)
};

enum class YakuId : uint8_t {
    Riichi, DoubleRiichi, Ippatsu, MenzenTsumo, Pinfu, Tanyao, Iipeikou, Haitei, Houtei, Rinshan, Chankan,
    SeatWind, RoundWind, White, Green, Red, Sanshoku, Ittsu, Chanta, Chiitoitsu, Toitoi, Sanankou, Sankantsu,
    SanshokuDoukou, Honroutou, Shousangen, Honitsu, Junchan, Ryanpeikou, Chinitsu,
    Dora, RedFive, UraDora,
    Tenhou, Chiihou, Kokushi, Kokushi13, Suuankou, SuuankouTanki, Daisangen, Shousuushii, Daisuushii, Tsuuiisou,
    Ryuuiisou, Chinroutou, Suukantsu, Chuuren, JunseiChuuren,
    Count
};

// The yaku's stable id ("riichi", "menzen_tsumo", "kokushi_13", ...).
const char* yakuKey(YakuId id);
// The yaku's English name ("Riichi", "All simples", "Thirteen orphans, 13-sided wait", ...).
const char* yakuName(YakuId id);

// One yaku of a reading: han, or for a yakuman how many times it counts (1 or 2). Dora, red
// fives and ura-dora are listed here too but never make a hand valid on their own.
struct Yaku {
    YakuId id = YakuId::Riichi;
    int han = 0;
    bool yakuman = false;
};

enum class Shape : uint8_t { Standard, SevenPairs, ThirteenOrphans };
enum class GroupKind : uint8_t { Sequence, Triplet, Kan, Pair };
enum class Wait : uint8_t { Ryanmen, Kanchan, Penchan, Shanpon, Tanki, Orphans13 };

// One group of a reading: a set or the pair; `called` for chi, pon and open kan; `winning` for
// the group the winning tile completes.
struct Group {
    GroupKind kind = GroupKind::Pair;
    int tile = 0;  // lowest tile of a sequence
    bool called = false;
    bool closedKan = false;
    bool winning = false;
};

enum class FuKind : uint8_t { Base, SevenPairs, ClosedRon, Tsumo, Wait, Pair, Set, OpenPinfuRon, Rounding };
// Stable id of a fu item ("base", "closed_ron", "open_pinfu_ron", ...).
const char* fuKey(FuKind kind);

// One item of the fu count; `group` is the group's index for Pair and Set items, else -1.
struct FuItem {
    FuKind kind = FuKind::Base;
    int fu = 0;
    int group = -1;
};

enum class Limit : uint8_t { None, Mangan, Haneman, Baiman, Sanbaiman, Yakuman, Kazoe };
// Stable id of a limit ("none", "mangan", ..., "yakuman", "kazoe").
const char* limitKey(Limit limit);

// Points of a reading for the winner's seat. `hand` is the value before honba and sticks (a
// ron's payment, or the sum of a tsumo's payments); the payments include the honba.
struct Points {
    int base = 0;  // basic points: fu * 2^(2 + han), or the limit's
    Limit limit = Limit::None;
    int yakumanCount = 0;
    int hand = 0;
    int ron = 0;         // ron: what the discarder pays (hand + 300 per honba)
    int dealerPays = 0;  // tsumo by a non-dealer: the dealer's payment
    int othersPay = 0;   // tsumo: each non-dealer's payment
    int total = 0;       // all the winner receives, 1000 per riichi stick included
};

constexpr int kMaxGroups = 7;   // seven pairs
constexpr int kMaxYaku = 24;
constexpr int kMaxFuItems = 12;

// One way to read the hand: its shape, groups, wait, yaku, fu and points. `hasYaku` is false
// when only dora were found; such a reading scores nothing.
struct Decomposition {
    Shape shape = Shape::Standard;
    Wait wait = Wait::Tanki;
    int groupCount = 0;
    Group groups[kMaxGroups];
    int yakuCount = 0;
    Yaku yaku[kMaxYaku];
    bool hasYaku = false;
    int han = 0;  // 0 for a yakuman
    int fu = 0;   // 0 for thirteen orphans
    int fuCount = 0;
    FuItem fuItems[kMaxFuItems];
    Points points;
};

// Every reading of the hand in a fixed order and the best by points (then han, then fu). ok is
// false with a reason for bad input, an incomplete hand or a hand without yaku (the readings
// are still listed then, best is -1).
struct Result {
    bool ok = false;
    std::string reason;
    std::vector<Decomposition> decompositions;
    int best = -1;
};

// Scores a complete hand (14 tiles with the melds) in its situation under the rules.
Result scoreHand(const Hand& hand, const Situation& situation, const Rules& rules = Rules());

// The waits of a 13-tile hand: the kinds that complete it in any shape, ignoring yaku; a kind
// the hand already holds four of is not a wait.
struct WaitsResult {
    bool ok = false;
    std::string reason;
    std::vector<int> kinds;  // ascending
};
WaitsResult handWaits(const Hand& hand);

// A parsed mpsz text.
struct ParseResult {
    bool ok = false;
    std::string reason;
    Hand hand;
};
// Parses mpsz notation (see the contract above); checks the notation, not the tile counts.
ParseResult parseHand(const std::string& text);
// Parses a list of tiles in mpsz notation (e.g. dora indicators "1m5z"), no brackets; red
// fives count as fives.
bool parseTiles(const std::string& text, std::vector<int>& kinds, std::string& reason);
// The hand in mpsz notation: concealed tiles in their order, then the melds; parseHand reads it back.
std::string formatHand(const Hand& hand);
// A kind in mpsz notation ("5m", "7z").
std::string formatTile(int kind, bool red = false);
// A reading's groups in mpsz notation, e.g. "123m 456p [789s] 111z 55m*" (* on the winning group).
std::string formatDecomposition(const Decomposition& d);

// Melds of a called row as the reader reports it, left to right: a sideways tile marks a called
// meld (one per chi or pon, one or two per open kan), four equal tiles a kan (a concealed kan
// when none of them lies sideways). `red`, when given, flags the called tiles read as red fives
// (a flag on a tile that is no five is ignored); each meld counts its own.
struct MeldsResult {
    bool ok = false;
    std::string reason;
    std::vector<Meld> melds;
};
MeldsResult meldsFromCalledRow(const int* kinds, const bool* sideways, int count, const bool* red = nullptr);

}  // namespace score
