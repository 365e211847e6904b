package jp.quindar.belsin.tavrelUtil;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.IOException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.function.IntSupplier;
import org.junit.jupiter.api.Test;

/** TavrelResultMatching through the real JVM: the fixed outputs, the recognition log and the refusals. */
class MatchingTest {
    private static final int TILE = 64 * 96;
    private static final int KINDS = 34;
    private static final byte[] TEHAI_CODES = {8, 8, 31, 31, 31, 32, 32, 32, 33, 33, 33, 37};
    private static final byte[] DORA_CODES = {9, 10, 37};
    private static final byte[] NAKI_CODES = {9, 10, 11, 37};
    private static final byte UNSET = (byte) 0xEE;

    /** Lines the library appended to its log file while the call ran, and the call's result. */
    private static final class Logged {
        final int result;
        final List<String> lines;

        Logged(int result, List<String> lines) {
            this.result = result;
            this.lines = lines;
        }
    }

    private static Logged logOf(IntSupplier call) throws IOException {
        int[] result = new int[1];
        List<String> lines = NativeLog.during(() -> result[0] = call.getAsInt());
        return new Logged(result[0], lines);
    }

    /** Sample s is bright (255) in bytes [s * 180, s * 180 + 150) of its tile and 0 elsewhere. */
    private static byte[] sampleTile(int s) {
        byte[] t = new byte[TILE];
        Arrays.fill(t, s * 180, s * 180 + 150, (byte) 255);
        return t;
    }

    private static byte[] concat(byte[]... tiles) {
        byte[] out = new byte[tiles.length * TILE];
        for (int i = 0; i < tiles.length; i++) System.arraycopy(tiles[i], 0, out, i * TILE, TILE);
        return out;
    }

    private static byte[] sampleSet() {
        byte[][] tiles = new byte[KINDS][];
        for (int s = 0; s < KINDS; s++) tiles[s] = sampleTile(s);
        return concat(tiles);
    }

    private static byte[] filled(int n, byte v) {
        byte[] b = new byte[n];
        Arrays.fill(b, v);
        return b;
    }

    /** The ten arguments, with output arrays longer than needed so that untouched elements show. */
    private static final class Args {
        byte[] sampleSet = sampleSet();
        byte[] tehaiCodes = filled(14, UNSET);
        byte[] doraCodes = filled(5, UNSET);
        byte[] nakiCodes = filled(6, UNSET);
        boolean[] resultFlag = {false, false};
        int[] counts = {3, 2, 1};
        byte[] tehaiImages;
        byte[] doraImages = filled(TILE, (byte) 3);
        byte[] nakiImages = filled(100, (byte) 4);
        int[] spareValues = {7, -7, 0};

        Args() {
            byte[] blank = new byte[TILE];
            Arrays.fill(blank, 0, 40, (byte) 255);
            tehaiImages = concat(sampleTile(12), blank, sampleTile(2));
        }

        int call() {
            return TavrelUtil.TavrelResultMatching(sampleSet, tehaiCodes, doraCodes, nakiCodes, resultFlag, counts,
                    tehaiImages, doraImages, nakiImages, spareValues);
        }

        Args copy() {
            Args a = new Args();
            a.sampleSet = sampleSet == null ? null : sampleSet.clone();
            a.tehaiCodes = tehaiCodes.clone();
            a.doraCodes = doraCodes.clone();
            a.nakiCodes = nakiCodes.clone();
            a.resultFlag = resultFlag.clone();
            a.counts = counts.clone();
            a.tehaiImages = tehaiImages.clone();
            a.doraImages = doraImages.clone();
            a.nakiImages = nakiImages == null ? null : nakiImages.clone();
            a.spareValues = spareValues.clone();
            return a;
        }
    }

    private static byte[] withRest(byte[] head, int length) {
        byte[] out = filled(length, UNSET);
        System.arraycopy(head, 0, out, 0, head.length);
        return out;
    }

    /** The inputs and the pinned-only arrays are as they were; the outputs as given. */
    private static void assertArrays(Args expected, Args actual) {
        assertArrayEquals(expected.sampleSet, actual.sampleSet);
        assertArrayEquals(expected.tehaiCodes, actual.tehaiCodes);
        assertArrayEquals(expected.doraCodes, actual.doraCodes);
        assertArrayEquals(expected.nakiCodes, actual.nakiCodes);
        assertArrayEquals(expected.resultFlag, actual.resultFlag);
        assertArrayEquals(expected.counts, actual.counts);
        assertArrayEquals(expected.tehaiImages, actual.tehaiImages);
        assertArrayEquals(expected.doraImages, actual.doraImages);
        assertArrayEquals(expected.nakiImages, actual.nakiImages);
        assertArrayEquals(expected.spareValues, actual.spareValues);
    }

    private static Args withFixedOutputs(Args before) {
        Args e = before.copy();
        e.tehaiCodes = withRest(TEHAI_CODES, before.tehaiCodes.length);
        e.doraCodes = withRest(DORA_CODES, before.doraCodes.length);
        e.nakiCodes = withRest(NAKI_CODES, before.nakiCodes.length);
        e.resultFlag[0] = true;
        return e;
    }

    private static List<String> native_(String... messages) {
        List<String> l = new ArrayList<>();
        for (String m : messages) l.add("V/native: " + m);
        return l;
    }

    @Test
    void recognisesTheHandIntoTheLogAndWritesOnlyTheFixedOutputs() throws IOException {
        Args a = new Args();
        Args expected = withFixedOutputs(a);
        Logged r = logOf(a::call);
        assertEquals(0, r.result);
        assertArrays(expected, a);
        assertEquals(native_("MATCHING:tehaiNum=3 nakiNum=2 doraNum=1", "---easyMatching---", "count 150",
                "count 40", "found HAKU", "count 150", "The result of 0 is  SOUZU_4(12) =0",
                "The result of 1 is  HAKU(31) =1000", "The result of 2 is  WANZU_3(2) =0"), r.lines);
    }

    @Test
    void outputsAreTheSameForAnyHand() throws IOException {
        Args empty = new Args();
        empty.counts = new int[] {0, 16, 12};
        empty.tehaiImages = new byte[0];
        Args expected = withFixedOutputs(empty);
        Logged r = logOf(empty::call);
        assertEquals(0, r.result);
        assertArrays(expected, empty);
        assertEquals(native_("MATCHING:tehaiNum=0 nakiNum=16 doraNum=12", "---easyMatching---"), r.lines);

        Args other = new Args();
        other.counts = new int[] {2, 0, 0};
        other.tehaiImages = concat(sampleTile(33), sampleTile(20));
        other.tehaiCodes = new byte[12];
        other.doraCodes = new byte[3];
        other.nakiCodes = new byte[4];
        other.resultFlag = new boolean[1];
        Logged o = logOf(other::call);
        assertEquals(0, o.result);
        assertArrayEquals(TEHAI_CODES, other.tehaiCodes);
        assertArrayEquals(DORA_CODES, other.doraCodes);
        assertArrayEquals(NAKI_CODES, other.nakiCodes);
        assertArrayEquals(new boolean[] {true}, other.resultFlag);
        assertEquals(native_("The result of 0 is  TYUN(33) =0", "The result of 1 is  PINZU_3(20) =0"),
                o.lines.subList(o.lines.size() - 2, o.lines.size()));
    }

    /** A refused call: its one log line, every array as it was, result 0. */
    private static void assertRefused(String line, Args a) throws IOException {
        Args before = a.copy();
        Logged r = logOf(a::call);
        assertEquals(0, r.result);
        assertEquals(native_(line), r.lines);
        assertArrays(before, a);
    }

    @Test
    void refusalsLogOneLineAndWriteNothing() throws IOException {
        Args shortSamples = new Args();
        shortSamples.sampleSet = new byte[1000];
        assertRefused("TavrelResultMatching: sampleSet holds 1000 bytes, 208896 needed", shortSamples);

        Args tooMany = new Args();
        tooMany.counts[0] = 15;
        tooMany.tehaiImages = new byte[15 * TILE];
        assertRefused("TavrelResultMatching: tehaiNum is 15, must be 0 to 14", tooMany);

        Args shortHand = new Args();
        shortHand.tehaiImages = Arrays.copyOf(shortHand.tehaiImages, 2 * TILE);
        assertRefused("TavrelResultMatching: tehaiImages holds 12288 bytes, 18432 needed", shortHand);

        Args nullArray = new Args();
        nullArray.nakiImages = null;
        assertRefused("TavrelResultMatching: nakiImages is null", nullArray);
    }
}
