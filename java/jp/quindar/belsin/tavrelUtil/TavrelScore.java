package jp.quindar.belsin.tavrelUtil;

import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Objects;

/**
 * Riichi scoring of a winning hand, natively in libTavrelUtil.so: every reading of the hand, the
 * best one's yaku, fu and points, and the waits of a 13-tile hand.
 *
 * <p>Tiles are kinds 0..33 in the reader's order (man 1-9 = 0-8, sou 1-9 = 9-17, pin 1-9 = 18-26,
 * East South West North = 27-30, white 31, green 32, red 33). Hands in text use mpsz notation:
 * {@code "123m456p789s11z"}, {@code 0} for a red five, {@code [123m]} a chi, {@code [555p]} a
 * pon, {@code [5555s]} an open kan, {@code (1111z)} a concealed kan; the last concealed tile is the
 * winning tile unless the situation names one. A hand that cannot be scored (bad input, not a
 * complete hand, no yaku) gives a result with {@link Result#ok()} false and a reason, never a
 * score. Calls keep no state and may run on any number of threads at once; every result, rule set
 * and situation is immutable. A failure of the native side throws {@link OutOfMemoryError} (memory)
 * or {@link IllegalStateException}.
 */
public final class TavrelScore {
    static {
        System.loadLibrary("TavrelUtil");
    }

    private TavrelScore() {}

    /** Highest tile kind (the red dragon). */
    public static final int MAX_KIND = 33;

    /** The situation of a win; immutable, made with {@link Builder}. */
    public static final class Situation {
        private final int[] values;
        private final int[] dora;
        private final int[] ura;

        private Situation(Builder b) {
            values = new int[] {b.winningTile, b.tsumo ? 1 : 0, b.seatWind, b.roundWind, b.riichi ? 1 : 0,
                b.doubleRiichi ? 1 : 0, b.ippatsu ? 1 : 0, b.haitei ? 1 : 0, b.houtei ? 1 : 0, b.rinshan ? 1 : 0,
                b.chankan ? 1 : 0, b.tenhou ? 1 : 0, b.chiihou ? 1 : 0, b.honba, b.sticks};
            dora = b.dora.clone();
            ura = b.ura.clone();
        }

        /** A ron by the East seat in the East round without dora or situation yaku. */
        public static Situation defaults() {
            return new Builder().build();
        }

        /**
         * Builds a {@link Situation}. Consistency (ippatsu without riichi, haitei on a ron, ...) is
         * judged by the scorer, which answers such a situation with a "bad input" reason.
         */
        public static final class Builder {
            private int winningTile = -1;
            private boolean tsumo, riichi, doubleRiichi, ippatsu, haitei, houtei, rinshan, chankan, tenhou, chiihou;
            private int seatWind, roundWind, honba, sticks;
            private int[] dora = new int[0];
            private int[] ura = new int[0];

            /** A builder of the default situation. */
            public Builder() {}

            /**
             * The winning tile's kind, or -1 for the hand's last concealed tile.
             *
             * @throws IllegalArgumentException for a kind outside -1..33
             */
            public Builder winningTile(int kind) {
                if (kind < -1 || kind > MAX_KIND) throw new IllegalArgumentException("winning tile kind " + kind);
                winningTile = kind;
                return this;
            }

            /** Self-drawn (true) or on a discard (false, the default). */
            public Builder tsumo(boolean value) {
                tsumo = value;
                return this;
            }

            /**
             * Seat wind 0..3 (0 = East, the dealer).
             *
             * @throws IllegalArgumentException for a wind outside 0..3
             */
            public Builder seatWind(int wind) {
                seatWind = wind(wind);
                return this;
            }

            /**
             * Round wind 0..3.
             *
             * @throws IllegalArgumentException for a wind outside 0..3
             */
            public Builder roundWind(int wind) {
                roundWind = wind(wind);
                return this;
            }

            /**
             * Dora indicator kinds (at most 5), copied.
             *
             * @throws NullPointerException for a null array
             * @throws IllegalArgumentException for more than 5 kinds or a kind outside 0..33
             */
            public Builder dora(int... kinds) {
                dora = indicators(kinds, "dora");
                return this;
            }

            /**
             * Ura-dora indicator kinds (at most 5, with riichi only), copied.
             *
             * @throws NullPointerException for a null array
             * @throws IllegalArgumentException for more than 5 kinds or a kind outside 0..33
             */
            public Builder ura(int... kinds) {
                ura = indicators(kinds, "ura");
                return this;
            }

            /** Riichi. */
            public Builder riichi(boolean value) {
                riichi = value;
                return this;
            }

            /** Double riichi (implies riichi). */
            public Builder doubleRiichi(boolean value) {
                doubleRiichi = value;
                return this;
            }

            /** Ippatsu (needs riichi). */
            public Builder ippatsu(boolean value) {
                ippatsu = value;
                return this;
            }

            /** Tsumo on the last tile of the wall. */
            public Builder haitei(boolean value) {
                haitei = value;
                return this;
            }

            /** Ron on the last discard. */
            public Builder houtei(boolean value) {
                houtei = value;
                return this;
            }

            /** Tsumo on the replacement tile after a kan. */
            public Builder rinshan(boolean value) {
                rinshan = value;
                return this;
            }

            /** Ron on a tile added to a pon. */
            public Builder chankan(boolean value) {
                chankan = value;
                return this;
            }

            /** The dealer's win on the first draw. */
            public Builder tenhou(boolean value) {
                tenhou = value;
                return this;
            }

            /** A non-dealer's win on the first draw. */
            public Builder chiihou(boolean value) {
                chiihou = value;
                return this;
            }

            /**
             * Counters on the table (300 each to the winner).
             *
             * @throws IllegalArgumentException for a count outside 0..1000
             */
            public Builder honba(int count) {
                honba = counter(count, "honba");
                return this;
            }

            /**
             * Riichi sticks on the table (1000 each to the winner).
             *
             * @throws IllegalArgumentException for a count outside 0..1000
             */
            public Builder sticks(int count) {
                sticks = counter(count, "sticks");
                return this;
            }

            /** The immutable situation. */
            public Situation build() {
                return new Situation(this);
            }

            private static int wind(int w) {
                if (w < 0 || w > 3) throw new IllegalArgumentException("wind " + w + " outside 0..3");
                return w;
            }

            private static int counter(int n, String what) {
                if (n < 0 || n > 1000) throw new IllegalArgumentException(what + " " + n + " outside 0..1000");
                return n;
            }

            private static int[] indicators(int[] kinds, String what) {
                Objects.requireNonNull(kinds, what);
                if (kinds.length > 5) throw new IllegalArgumentException(what + ": at most 5 indicators");
                for (int k : kinds) {
                    if (k < 0 || k > MAX_KIND) throw new IllegalArgumentException(what + " kind " + k);
                }
                return kinds.clone();
            }
        }
    }

    /** Rule options; immutable. */
    public static final class Rules {
        /** The defaults: kiriage off, double yakuman on, double-wind pair 4 fu, open tanyao on, kazoe on. */
        public static final Rules DEFAULT = new Rules(false, true, true, true, true);

        private final boolean kiriage, doubleYakuman, doubleWindPair4Fu, openTanyao, kazoe;

        /**
         * Rules with each option: kiriage mangan; double yakuman (13-sided thirteen orphans, single-wait
         * four concealed triplets, true nine gates, big four winds count twice); a double-wind pair is 4 fu
         * (else 2); all simples counts open; 13 han or more is a yakuman (else sanbaiman).
         */
        public Rules(boolean kiriage, boolean doubleYakuman, boolean doubleWindPair4Fu, boolean openTanyao,
                boolean kazoe) {
            this.kiriage = kiriage;
            this.doubleYakuman = doubleYakuman;
            this.doubleWindPair4Fu = doubleWindPair4Fu;
            this.openTanyao = openTanyao;
            this.kazoe = kazoe;
        }

        private int[] values() {
            return new int[] {kiriage ? 1 : 0, doubleYakuman ? 1 : 0, doubleWindPair4Fu ? 1 : 0, openTanyao ? 1 : 0,
                kazoe ? 1 : 0};
        }
    }

    /** One yaku of a reading; dora, red fives and ura-dora are listed as yaku too. */
    public static final class Yaku {
        private final String id, name;
        private final int han;
        private final boolean yakuman;

        private Yaku(String id, String name, int han, boolean yakuman) {
            this.id = id;
            this.name = name;
            this.han = han;
            this.yakuman = yakuman;
        }

        /** Stable id, e.g. "riichi", "kokushi_13". */
        public String id() {
            return id;
        }

        /** English name, e.g. "All simples". */
        public String name() {
            return name;
        }

        /** Han, or for a yakuman how many times it counts (1 or 2). */
        public int han() {
            return han;
        }

        /** Whether this is a yakuman. */
        public boolean yakuman() {
            return yakuman;
        }
    }

    /** One item of the fu count. */
    public static final class FuItem {
        private final String kind;
        private final int fu;

        private FuItem(String kind, int fu) {
            this.kind = kind;
            this.fu = fu;
        }

        /** What it counts: "base", "seven_pairs", "closed_ron", "tsumo", "wait", "pair", "set", "open_pinfu_ron", "rounding". */
        public String kind() {
            return kind;
        }

        /** Its fu. */
        public int fu() {
            return fu;
        }
    }

    /** Points of a reading for the winner's seat; the payments include the honba. */
    public static final class Points {
        private final int base, yakumanCount, hand, ron, dealerPays, othersPay, total;
        private final String limit;

        private Points(int base, String limit, int yakumanCount, int hand, int ron, int dealerPays, int othersPay,
                int total) {
            this.base = base;
            this.limit = limit;
            this.yakumanCount = yakumanCount;
            this.hand = hand;
            this.ron = ron;
            this.dealerPays = dealerPays;
            this.othersPay = othersPay;
            this.total = total;
        }

        /** Basic points: fu * 2^(2 + han), or the limit's. */
        public int base() {
            return base;
        }

        /** "none", "mangan", "haneman", "baiman", "sanbaiman", "yakuman" or "kazoe". */
        public String limit() {
            return limit;
        }

        /** How many yakuman the hand counts (0 for an ordinary hand). */
        public int yakumanCount() {
            return yakumanCount;
        }

        /** The hand's value before honba and sticks. */
        public int hand() {
            return hand;
        }

        /** Ron: what the discarder pays; 0 on a tsumo. */
        public int ron() {
            return ron;
        }

        /** Tsumo by a non-dealer: the dealer's payment; 0 otherwise. */
        public int dealerPays() {
            return dealerPays;
        }

        /** Tsumo: each non-dealer's payment; 0 on a ron. */
        public int othersPay() {
            return othersPay;
        }

        /** All the winner receives, riichi sticks included. */
        public int total() {
            return total;
        }
    }

    /** One way to read the hand. */
    public static final class Reading {
        private final String shape, waitKind, groups;
        private final boolean hasYaku;
        private final int han, fu;
        private final Points points;
        private final List<Yaku> yaku;
        private final List<FuItem> fuItems;

        private Reading(String[] f, List<Yaku> yaku, List<FuItem> fuItems) {
            shape = f[1];
            waitKind = f[2];
            groups = f[3];
            hasYaku = f[4].equals("1");
            han = Integer.parseInt(f[5]);
            fu = Integer.parseInt(f[6]);
            points = new Points(Integer.parseInt(f[7]), f[8], Integer.parseInt(f[9]), Integer.parseInt(f[10]),
                    Integer.parseInt(f[11]), Integer.parseInt(f[12]), Integer.parseInt(f[13]), Integer.parseInt(f[14]));
            this.yaku = Collections.unmodifiableList(yaku);
            this.fuItems = Collections.unmodifiableList(fuItems);
        }

        /** "standard", "seven_pairs" or "thirteen_orphans". */
        public String shape() {
            return shape;
        }

        /** The wait: "ryanmen", "kanchan", "penchan", "shanpon", "tanki" or "thirteen_sided". */
        public String waitKind() {
            return waitKind;
        }

        /** The groups in mpsz notation, e.g. "123m 456p [789s] 111z 55m*" (* on the winning group). */
        public String groups() {
            return groups;
        }

        /** False when the reading has no yaku (it then scores nothing). */
        public boolean hasYaku() {
            return hasYaku;
        }

        /** Han (0 for a yakuman). */
        public int han() {
            return han;
        }

        /** Fu (0 for thirteen orphans). */
        public int fu() {
            return fu;
        }

        /** Yaku, in a fixed order (unmodifiable). */
        public List<Yaku> yaku() {
            return yaku;
        }

        /** The fu count's items (unmodifiable). */
        public List<FuItem> fuItems() {
            return fuItems;
        }

        /** The points. */
        public Points points() {
            return points;
        }
    }

    /** The result of scoring: every reading and the best one, or a reason. */
    public static final class Result {
        private final boolean ok;
        private final String reason;
        private final int bestIndex;
        private final List<Reading> readings;

        private Result(boolean ok, String reason, int bestIndex, List<Reading> readings) {
            this.ok = ok;
            this.reason = reason;
            this.bestIndex = bestIndex;
            this.readings = Collections.unmodifiableList(readings);
        }

        /** True when the hand was scored. */
        public boolean ok() {
            return ok;
        }

        /** Why not ("no yaku", "not a complete hand", "bad input: ..."); empty when ok. */
        public String reason() {
            return reason;
        }

        /** Every reading (unmodifiable; listed also for a hand without yaku). */
        public List<Reading> readings() {
            return readings;
        }

        /** Index of the best reading, -1 when not ok. */
        public int bestIndex() {
            return bestIndex;
        }

        /** The best reading by points (then han, then fu), or null when not ok. */
        public Reading best() {
            return bestIndex >= 0 ? readings.get(bestIndex) : null;
        }
    }

    /**
     * Scores a hand in mpsz notation. Text that is no mpsz notation, like an incomplete hand, is a
     * result with {@link Result#ok()} false and the reason, not an exception.
     *
     * @param hand the hand, e.g. {@code "234m567m23p678s55s4p"}
     * @param situation the situation of the win
     * @param rules the rule options
     * @return every reading and the best one, or the reason there is none
     * @throws NullPointerException for a null argument
     */
    public static Result score(String hand, Situation situation, Rules rules) {
        Objects.requireNonNull(hand, "hand");
        Objects.requireNonNull(situation, "situation");
        Objects.requireNonNull(rules, "rules");
        return decode(scoreNative(hand, situation.values, situation.dora, situation.ura, rules.values()));
    }

    /**
     * Scores the reader's kinds: the hand row (14 tiles less 3 per meld; the last one is the winning tile
     * unless the situation names one) and the called row with its sideways flags (a sideways tile marks a
     * called meld, four equal tiles a kan), with no red fives. The arrays are read during the call, never
     * kept.
     *
     * @param handKinds the hand row's kinds, left to right
     * @param calledKinds the called row's kinds, left to right
     * @param calledSideways for each called tile, whether it lies sideways
     * @param situation the situation of the win
     * @param rules the rule options
     * @return every reading and the best one, or the reason there is none
     * @throws NullPointerException for a null argument
     * @throws IllegalArgumentException for more than 14 hand tiles, more than 16 called tiles or a
     *     flag count unlike the called count
     */
    public static Result scoreKinds(int[] handKinds, int[] calledKinds, boolean[] calledSideways, Situation situation,
            Rules rules) {
        Objects.requireNonNull(handKinds, "handKinds");
        Objects.requireNonNull(calledKinds, "calledKinds");
        return scoreKinds(handKinds, new boolean[handKinds.length], calledKinds, calledSideways,
                new boolean[calledKinds.length], situation, rules);
    }

    /**
     * Scores the reader's kinds with the red fives it flagged ({@link TavrelReader.Tile#red()}): as
     * {@link #scoreKinds(int[], int[], boolean[], Situation, Rules)}, each red flag on a five counting
     * as a red five (a flag on a tile that is no five is ignored). The arrays are read during the
     * call, never kept.
     *
     * @param handKinds the hand row's kinds, left to right
     * @param handRed for each hand tile, whether it was read as a red five
     * @param calledKinds the called row's kinds, left to right
     * @param calledSideways for each called tile, whether it lies sideways
     * @param calledRed for each called tile, whether it was read as a red five
     * @param situation the situation of the win
     * @param rules the rule options
     * @return every reading and the best one, or the reason there is none
     * @throws NullPointerException for a null argument
     * @throws IllegalArgumentException for more than 14 hand tiles, more than 16 called tiles or a
     *     flag count unlike its tile count
     */
    public static Result scoreKinds(int[] handKinds, boolean[] handRed, int[] calledKinds, boolean[] calledSideways,
            boolean[] calledRed, Situation situation, Rules rules) {
        Objects.requireNonNull(handKinds, "handKinds");
        Objects.requireNonNull(handRed, "handRed");
        Objects.requireNonNull(calledKinds, "calledKinds");
        Objects.requireNonNull(calledSideways, "calledSideways");
        Objects.requireNonNull(calledRed, "calledRed");
        Objects.requireNonNull(situation, "situation");
        Objects.requireNonNull(rules, "rules");
        if (handKinds.length > 14 || calledKinds.length > 16 || calledSideways.length != calledKinds.length
                || calledRed.length != calledKinds.length || handRed.length != handKinds.length) {
            throw new IllegalArgumentException(
                    "at most 14 hand tiles and 16 called tiles, one red flag each and one sideways flag each called tile");
        }
        return decode(scoreKindsNative(handKinds, handRed, calledKinds, calledSideways, calledRed, situation.values,
                situation.dora, situation.ura, rules.values()));
    }

    /**
     * The waits of a 13-tile hand in mpsz notation (kinds, ascending; a kind held four times is no wait).
     *
     * @param hand the 13 tiles with their melds (a kan counts as three)
     * @return the kinds that complete the hand (unmodifiable; empty when none does)
     * @throws NullPointerException for a null hand
     * @throws IllegalArgumentException with the reason for a hand that is not a valid 13-tile hand
     */
    public static List<Integer> waits(String hand) {
        Objects.requireNonNull(hand, "hand");
        String[] lines = check(waitsNative(hand)).split("\n", -1);
        if (!field(lines, 0, "ok")[1].equals("1")) {
            throw new IllegalArgumentException(field(lines, 1, "reason")[1]);
        }
        List<Integer> out = new ArrayList<>();
        String list = field(lines, 2, "waits")[1];
        if (!list.isEmpty()) {
            for (String k : list.split(",")) out.add(Integer.parseInt(k));
        }
        return Collections.unmodifiableList(out);
    }

    private static String check(String encoded) {
        if (encoded == null) throw new IllegalStateException("the native scorer returned nothing");
        return encoded;
    }

    private static String[] field(String[] lines, int index, String name) {
        if (index >= lines.length) throw new IllegalStateException("native result without " + name);
        String[] f = lines[index].split("\t", -1);
        if (!f[0].equals(name) || f.length < 2) throw new IllegalStateException("native result: " + lines[index]);
        return f;
    }

    private static Result decode(String encoded) {
        String[] lines = check(encoded).split("\n");
        boolean ok = field(lines, 0, "ok")[1].equals("1");
        String reason = field(lines, 1, "reason")[1];
        int best = Integer.parseInt(field(lines, 2, "best")[1]);
        List<Reading> readings = new ArrayList<>();
        for (int i = 3; i < lines.length; ) {
            String[] f = lines[i++].split("\t", -1);
            if (!f[0].equals("reading") || f.length != 15) throw new IllegalStateException("native result: " + lines[i - 1]);
            List<Yaku> yaku = new ArrayList<>();
            List<FuItem> fu = new ArrayList<>();
            while (i < lines.length && !lines[i].startsWith("reading\t")) {
                String[] g = lines[i++].split("\t", -1);
                if (g[0].equals("yaku") && g.length == 5) {
                    yaku.add(new Yaku(g[1], g[2], Integer.parseInt(g[3]), g[4].equals("1")));
                } else if (g[0].equals("fu") && g.length == 3) {
                    fu.add(new FuItem(g[1], Integer.parseInt(g[2])));
                } else {
                    throw new IllegalStateException("native result: " + lines[i - 1]);
                }
            }
            readings.add(new Reading(f, yaku, fu));
        }
        if (best >= readings.size()) throw new IllegalStateException("native result: best " + best);
        return new Result(ok, reason, best, readings);
    }

    private static native String scoreNative(String hand, int[] situation, int[] dora, int[] ura, int[] rules);

    private static native String scoreKindsNative(int[] handKinds, boolean[] handRed, int[] calledKinds,
            boolean[] calledSideways, boolean[] calledRed, int[] situation, int[] dora, int[] ura, int[] rules);

    private static native String waitsNative(String hand);
}
