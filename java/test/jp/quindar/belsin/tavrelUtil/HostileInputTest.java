package jp.quindar.belsin.tavrelUtil;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.IOException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Hostile input at the boundary of every native method: each case is refused with its one log
 * line, writes no output (every array comes back exactly as it went in), and gives the neutral
 * result 0. The JVM runs with -Xcheck:jni, so a leaked pin or a bad release is reported too.
 */
class HostileInputTest {
    private static final int TILE = 6144;
    private static final int SAMPLES = 34 * TILE;

    /** One call on its arrays, returning the method's result (0 for the void methods). */
    interface Call {
        int run(Object[] a);
    }

    record Case(String name, String line, Call call, Object[] arrays) {
        @Override
        public String toString() {
            return name;
        }
    }

    private static byte[] bytes(int n) {
        byte[] b = new byte[n];
        Arrays.fill(b, (byte) 0x5A);
        return b;
    }

    private static int[] ints(int n) {
        int[] v = new int[n];
        Arrays.fill(v, -7);
        return v;
    }

    private static boolean[] flags(int n) {
        boolean[] f = new boolean[n];
        Arrays.fill(f, true);
        return f;
    }

    private static int nv21(int w, int h) {
        return w * h + w * ((h + 1) / 2);
    }

    /** TavrelDetector arrays: frame, xs, ys, ws, hs, sampleSet, preview. */
    private static Object[] detector(int frameBytes, int slots, int samples, int preview) {
        return new Object[] {bytes(frameBytes), ints(slots), ints(slots), ints(slots), ints(slots), bytes(samples),
            ints(preview)};
    }

    private static int callDetector(Object[] a, int w, int h, int cx, int cy, int cw, int ch) {
        return TavrelUtil.TavrelDetector((byte[]) a[0], w, h, cx, cy, cw, ch, (int[]) a[1], (int[]) a[2],
                (int[]) a[3], (int[]) a[4], (byte[]) a[5], (int[]) a[6]);
    }

    /** TavrelResultDetector arrays: frame, params, xs, ys, ws, hs, spareBytes, spareFlags, counts, images x3, preview. */
    private static Object[] result(int frameBytes, int[] params, int preview) {
        return new Object[] {bytes(frameBytes), params, ints(42), ints(42), ints(42), ints(42), bytes(2), flags(2),
            ints(3), bytes(14 * TILE), bytes(12 * TILE), bytes(16 * TILE), ints(preview)};
    }

    private static int callResult(Object[] a) {
        return TavrelUtil.TavrelResultDetector((byte[]) a[0], (int[]) a[1], (int[]) a[2], (int[]) a[3], (int[]) a[4],
                (int[]) a[5], (byte[]) a[6], (boolean[]) a[7], (int[]) a[8], (byte[]) a[9], (byte[]) a[10],
                (byte[]) a[11], (int[]) a[12]);
    }

    /** TavrelResultMatching arrays: sampleSet, codes x3, resultFlag, counts, images x3, spareValues. */
    private static Object[] matching(int samples, int[] counts, int tehaiBytes) {
        return new Object[] {bytes(samples), bytes(12), bytes(3), bytes(4), new boolean[1], counts, bytes(tehaiBytes),
            bytes(TILE), bytes(TILE), ints(1)};
    }

    private static int callMatching(Object[] a) {
        return TavrelUtil.TavrelResultMatching((byte[]) a[0], (byte[]) a[1], (byte[]) a[2], (byte[]) a[3],
                (boolean[]) a[4], (int[]) a[5], (byte[]) a[6], (byte[]) a[7], (byte[]) a[8], (int[]) a[9]);
    }

    static Stream<Case> cases() {
        List<Case> c = new ArrayList<>();
        // Decoders.
        c.add(new Case("decoder argb one element short", "decodeYUV2RGB: argb holds 47 ints, 48 needed",
                a -> { TavrelUtil.decodeYUV2RGB((byte[]) a[0], 8, 6, (int[]) a[1]); return 0; },
                new Object[] {bytes(nv21(8, 6)), ints(47)}));
        c.add(new Case("decoder frame one byte short", "decodeYUV2BIN: yuv holds 71 bytes, 72 needed",
                a -> { TavrelUtil.decodeYUV2BIN((byte[]) a[0], 8, 6, (int[]) a[1]); return 0; },
                new Object[] {bytes(nv21(8, 6) - 1), ints(48)}));
        c.add(new Case("decoder null frame", "decodeYUV2GRAY: yuv is null",
                a -> { TavrelUtil.decodeYUV2GRAY(null, 8, 6, (int[]) a[0]); return 0; }, new Object[] {ints(48)}));
        c.add(new Case("decoder size whose product overflows int",
                "decodeYUV2RGB: a 100000x100000 frame needs 15000000000 bytes, which overflows int",
                a -> { TavrelUtil.decodeYUV2RGB((byte[]) a[0], 100000, 100000, (int[]) a[1]); return 0; },
                new Object[] {bytes(16), ints(16)}));
        c.add(new Case("compute result null array", "TavrelComputeResult: values is null",
                a -> { TavrelUtil.TavrelComputeResult((boolean[]) a[0], (byte[]) a[1], (byte[]) a[2], (byte[]) a[3],
                        (boolean[]) a[4], null); return 0; },
                new Object[] {flags(1), bytes(1), bytes(1), bytes(1), flags(1)}));
        // TavrelDetector.
        c.add(new Case("detector crop partly outside the frame",
                "TavrelDetector: crop (40, 10) 40x20 does not lie inside the 64x48 frame",
                a -> callDetector(a, 64, 48, 40, 10, 40, 20), detector(nv21(64, 48), 36, SAMPLES, 800)));
        c.add(new Case("detector crop wholly outside the frame",
                "TavrelDetector: crop (100, 100) 10x10 does not lie inside the 64x48 frame",
                a -> callDetector(a, 64, 48, 100, 100, 10, 10), detector(nv21(64, 48), 36, SAMPLES, 100)));
        c.add(new Case("detector negative crop origin",
                "TavrelDetector: crop (-1, 0) 10x10 does not lie inside the 64x48 frame",
                a -> callDetector(a, 64, 48, -1, 0, 10, 10), detector(nv21(64, 48), 36, SAMPLES, 100)));
        c.add(new Case("detector zero crop width", "TavrelDetector: cropW is 0, must be positive",
                a -> callDetector(a, 64, 48, 0, 0, 0, 10), detector(nv21(64, 48), 36, SAMPLES, 100)));
        c.add(new Case("detector negative frame height", "TavrelDetector: height is -48, must be positive",
                a -> callDetector(a, 64, -48, 0, 0, 10, 10), detector(nv21(64, 48), 36, SAMPLES, 100)));
        c.add(new Case("detector slot array one short", "TavrelDetector: ws holds 35 ints, 36 needed",
                a -> callDetector(a, 64, 48, 0, 0, 64, 48),
                new Object[] {bytes(nv21(64, 48)), ints(36), ints(36), ints(35), ints(36), bytes(SAMPLES),
                    ints(64 * 48)}));
        c.add(new Case("detector sample set short", "TavrelDetector: sampleSet holds 1000 bytes, 208896 needed",
                a -> callDetector(a, 64, 48, 0, 0, 64, 48), detector(nv21(64, 48), 36, 1000, 64 * 48)));
        c.add(new Case("detector preview one short", "TavrelDetector: preview holds 3071 ints, 3072 needed",
                a -> callDetector(a, 64, 48, 0, 0, 64, 48), detector(nv21(64, 48), 36, SAMPLES, 64 * 48 - 1)));
        // TavrelResultDetector.
        c.add(new Case("hand params one short", "TavrelResultDetector: params holds 5 ints, 6 needed",
                HostileInputTest::callResult, result(nv21(64, 48), new int[] {64, 48, 0, 0, 64}, 64 * 48)));
        c.add(new Case("hand crop partly outside the frame",
                "TavrelResultDetector: crop (0, 30) 64x20 does not lie inside the 64x48 frame",
                HostileInputTest::callResult, result(nv21(64, 48), new int[] {64, 48, 0, 30, 64, 20}, 64 * 20)));
        c.add(new Case("hand frame short for its size", "TavrelResultDetector: frame holds 4607 bytes, 4608 needed",
                HostileInputTest::callResult, result(nv21(64, 48) - 1, new int[] {64, 48, 0, 0, 64, 48}, 64 * 48)));
        c.add(new Case("hand sizes whose product overflows int",
                "TavrelResultDetector: a 65536x65536 frame needs 6442450944 bytes, which overflows int",
                HostileInputTest::callResult, result(64, new int[] {65536, 65536, 0, 0, 8, 8}, 64)));
        c.add(new Case("hand zero frame width", "TavrelResultDetector: width is 0, must be positive",
                HostileInputTest::callResult, result(64, new int[] {0, 48, 0, 0, 8, 8}, 64)));
        // TavrelResultMatching.
        c.add(new Case("matching count below 0", "TavrelResultMatching: tehaiNum is -1, must be 0 to 14",
                HostileInputTest::callMatching, matching(SAMPLES, new int[] {-1, 0, 0}, 14 * TILE)));
        c.add(new Case("matching count above capacity", "TavrelResultMatching: tehaiNum is 15, must be 0 to 14",
                HostileInputTest::callMatching, matching(SAMPLES, new int[] {15, 0, 0}, 15 * TILE)));
        c.add(new Case("matching hand images one short",
                "TavrelResultMatching: tehaiImages holds 18431 bytes, 18432 needed",
                HostileInputTest::callMatching, matching(SAMPLES, new int[] {3, 0, 0}, 3 * TILE - 1)));
        c.add(new Case("matching counts one short", "TavrelResultMatching: counts holds 2 ints, 3 needed",
                HostileInputTest::callMatching, matching(SAMPLES, new int[] {3, 0}, 3 * TILE)));
        c.add(new Case("matching sample set one short", "TavrelResultMatching: sampleSet holds 208895 bytes, 208896 needed",
                HostileInputTest::callMatching, matching(SAMPLES - 1, new int[] {3, 0, 0}, 3 * TILE)));
        return c.stream();
    }

    private static Object copy(Object a) {
        if (a instanceof byte[] b) return b.clone();
        if (a instanceof int[] i) return i.clone();
        if (a instanceof boolean[] f) return f.clone();
        throw new IllegalArgumentException();
    }

    private static void assertSame(Object want, Object got, String what) {
        if (want instanceof byte[] b) assertArrayEquals(b, (byte[]) got, what);
        else if (want instanceof int[] i) assertArrayEquals(i, (int[]) got, what);
        else assertArrayEquals((boolean[]) want, (boolean[]) got, what);
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("cases")
    void refusedWithOneLineNoOutputAndResultZero(Case c) throws IOException {
        Object[] before = Arrays.stream(c.arrays()).map(HostileInputTest::copy).toArray();
        int[] result = {-1};
        String added = NativeLog.textDuring(() -> result[0] = c.call().run(c.arrays()));
        assertEquals("V/native: " + c.line() + "\n", added);
        assertEquals(0, result[0]);
        for (int i = 0; i < before.length; i++) assertSame(before[i], c.arrays()[i], "array " + i);
    }
}
