package jp.quindar.belsin.tavrelUtil;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import org.junit.jupiter.api.Test;

/** TavrelScore through the real JVM: typed results, the reader's kinds, waits and bad arguments. */
class ScoreTest {
    private static Set<String> yakuIds(TavrelScore.Reading r) {
        Set<String> ids = new HashSet<>();
        for (TavrelScore.Yaku y : r.yaku()) ids.add(y.id());
        return ids;
    }

    @Test
    void riichiTsumoMangan() {
        TavrelScore.Situation s = new TavrelScore.Situation.Builder().tsumo(true).riichi(true).seatWind(1)
                .dora(2).honba(1).sticks(2).build();
        TavrelScore.Result r = TavrelScore.score("234m567m23p678s55s4p", s, TavrelScore.Rules.DEFAULT);
        assertTrue(r.ok(), r.reason());
        TavrelScore.Reading best = r.best();
        assertEquals(new HashSet<>(Arrays.asList("riichi", "menzen_tsumo", "pinfu", "tanyao", "dora")), yakuIds(best));
        assertEquals(5, best.han());
        assertEquals(20, best.fu());
        assertEquals("mangan", best.points().limit());
        assertEquals(8000, best.points().hand());
        assertEquals(4100, best.points().dealerPays());
        assertEquals(2100, best.points().othersPay());
        assertEquals(10300, best.points().total());
        assertEquals("ryanmen", best.waitKind());
        assertEquals("base", best.fuItems().get(0).kind());
        assertThrows(UnsupportedOperationException.class, () -> best.yaku().clear());
    }

    @Test
    void noYakuAndBadInputAreReasonsNotScores() {
        TavrelScore.Situation south = new TavrelScore.Situation.Builder().seatWind(1).build();
        TavrelScore.Result r = TavrelScore.score("123m555m12s33s3s[456p]", south, TavrelScore.Rules.DEFAULT);
        assertFalse(r.ok());
        assertEquals("no yaku", r.reason());
        assertNull(r.best());
        assertEquals(2, r.readings().size());
        r = TavrelScore.score("12x", south, TavrelScore.Rules.DEFAULT);
        assertFalse(r.ok());
        assertTrue(r.reason().startsWith("bad hand"), r.reason());
        r = TavrelScore.score("123m456m789m11p22p2p\u00e9", south, TavrelScore.Rules.DEFAULT);  // non-ASCII echoed safely
        assertFalse(r.ok());
        TavrelScore.Situation houteiTsumo = new TavrelScore.Situation.Builder().tsumo(true).houtei(true).build();
        r = TavrelScore.score("123m456m789m11p22p2p", houteiTsumo, TavrelScore.Rules.DEFAULT);
        assertTrue(r.reason().startsWith("bad input: houtei"), r.reason());
    }

    @Test
    void readerKindsWithACalledRowAndARuleOption() {
        // Hand 234p 678s 55s 34p + 5p won, called pon of 6m (one sideways): open tanyao.
        int[] hand = {19, 20, 21, 14, 15, 16, 13, 13, 20, 21, 22};
        int[] called = {5, 5, 5};
        boolean[] sideways = {false, true, false};
        TavrelScore.Situation s = new TavrelScore.Situation.Builder().seatWind(2).build();
        TavrelScore.Result r = TavrelScore.scoreKinds(hand, called, sideways, s, TavrelScore.Rules.DEFAULT);
        assertTrue(r.ok(), r.reason());
        assertEquals(1000, r.best().points().ron());
        TavrelScore.Rules closedTanyao = new TavrelScore.Rules(false, true, true, false, true);
        r = TavrelScore.scoreKinds(hand, called, sideways, s, closedTanyao);
        assertEquals("no yaku", r.reason());
        r = TavrelScore.scoreKinds(hand, called, new boolean[] {false, false, false}, s, TavrelScore.Rules.DEFAULT);
        assertFalse(r.ok());
        assertTrue(r.reason().startsWith("the called row"), r.reason());
        // The reader's red flags: the hand's 5p and the called row's flag on a 6m (no five: ignored).
        boolean[] handRed = new boolean[hand.length];
        handRed[10] = true;
        r = TavrelScore.scoreKinds(hand, handRed, called, sideways, new boolean[] {true, false, false}, s,
                TavrelScore.Rules.DEFAULT);
        assertTrue(r.ok(), r.reason());
        assertTrue(r.best().yaku().stream().anyMatch(y -> y.id().equals("red_five")), r.best().yaku().toString());
        assertEquals(2000, r.best().points().ron());
        assertThrows(IllegalArgumentException.class, () -> TavrelScore.scoreKinds(hand, new boolean[3], called,
                sideways, new boolean[3], s, TavrelScore.Rules.DEFAULT));
    }

    @Test
    void yakumanAndWaits() {
        TavrelScore.Result r = TavrelScore.score("19m19p19s1234567z1m", TavrelScore.Situation.defaults(),
                TavrelScore.Rules.DEFAULT);
        assertTrue(r.ok());
        assertEquals(2, r.best().points().yakumanCount());
        assertEquals(96000, r.best().points().hand());
        assertEquals("Thirteen orphans, 13-sided wait", r.best().yaku().get(0).name());
        assertTrue(r.best().yaku().get(0).yakuman());
        List<Integer> w = TavrelScore.waits("1112345678999m");
        assertEquals(Arrays.asList(0, 1, 2, 3, 4, 5, 6, 7, 8), w);
        assertThrows(IllegalArgumentException.class, () -> TavrelScore.waits("123m"));
    }

    @Test
    void badArgumentsThrow() {
        TavrelScore.Situation s = TavrelScore.Situation.defaults();
        assertThrows(NullPointerException.class, () -> TavrelScore.score(null, s, TavrelScore.Rules.DEFAULT));
        assertThrows(NullPointerException.class, () -> TavrelScore.score("11m", null, TavrelScore.Rules.DEFAULT));
        assertThrows(NullPointerException.class, () -> TavrelScore.waits(null));
        assertThrows(NullPointerException.class,
                () -> TavrelScore.scoreKinds(new int[0], null, new boolean[0], s, TavrelScore.Rules.DEFAULT));
        assertThrows(IllegalArgumentException.class,
                () -> TavrelScore.scoreKinds(new int[15], new int[0], new boolean[0], s, TavrelScore.Rules.DEFAULT));
        assertThrows(IllegalArgumentException.class,
                () -> TavrelScore.scoreKinds(new int[14], new int[3], new boolean[2], s, TavrelScore.Rules.DEFAULT));
        TavrelScore.Situation.Builder b = new TavrelScore.Situation.Builder();
        assertThrows(IllegalArgumentException.class, () -> b.seatWind(4));
        assertThrows(IllegalArgumentException.class, () -> b.winningTile(34));
        assertThrows(IllegalArgumentException.class, () -> b.honba(-1));
        assertThrows(IllegalArgumentException.class, () -> b.dora(1, 2, 3, 4, 5, 6));
        assertThrows(IllegalArgumentException.class, () -> b.dora(40));
        assertThrows(NullPointerException.class, () -> b.ura((int[]) null));
    }
}
