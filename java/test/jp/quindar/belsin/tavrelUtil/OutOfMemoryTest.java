package jp.quindar.belsin.tavrelUtil;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

/**
 * A failed allocation inside a native method, in a real JVM: scripts/run_java_tests.sh runs the
 * tests tagged "outOfMemory" in a JVM of their own, with an operator new that fails above
 * TAVREL_FAIL_NEW_ABOVE bytes preloaded (tests/jni/preload/large_new_fails.cpp), so the
 * scratch of an 8000 x 8000 frame cannot be had. Each detector must log
 * "<method>: out of memory, nothing written" as its last line, leave every array as it was,
 * return 0, and the JVM must go on calling the library.
 */
@Tag("outOfMemory")
class OutOfMemoryTest {
    private static final int SIZE = 8000;
    private static final int UNTOUCHED = 0x5a5a5a5a;

    private static byte[] frame() {
        byte[] f = new byte[SIZE * SIZE + SIZE * (SIZE / 2)];
        Arrays.fill(f, SIZE * SIZE, f.length, (byte) 128);
        for (int y = SIZE / 4; y < SIZE / 2; y++) Arrays.fill(f, y * SIZE + SIZE / 4, y * SIZE + SIZE / 2, (byte) 200);
        return f;
    }

    private static int[] ints(int n) {
        int[] a = new int[n];
        Arrays.fill(a, UNTOUCHED);
        return a;
    }

    private static byte[] bytes(int n) {
        byte[] a = new byte[n];
        Arrays.fill(a, (byte) 0x5a);
        return a;
    }

    private static void assertUntouched(int[] a, String name) {
        for (int i = 0; i < a.length; i++) {
            if (a[i] != UNTOUCHED) throw new AssertionError(name + "[" + i + "] was written");
        }
    }

    private static void assertOutOfMemory(List<String> lines, String method) {
        assertTrue(!lines.isEmpty(), method + " logged nothing");
        assertEquals("V/native: " + method + ": out of memory, nothing written", lines.get(lines.size() - 1),
                "the last log line of " + method + " (all: " + lines + ")");
    }

    @Test
    void armed() {
        assertNotNull(System.getenv("TAVREL_FAIL_NEW_ABOVE"),
                "TAVREL_FAIL_NEW_ABOVE is unset: run this test through scripts/run_java_tests.sh with the preload");
    }

    @Test
    void sheetRegistrationOnAHugeFrameReturnsZeroAndWritesNothing() throws IOException {
        byte[] frame = frame();
        int[] xs = ints(36), ys = ints(36), ws = ints(36), hs = ints(36), preview = ints(SIZE * SIZE);
        byte[] sampleSet = bytes(208896);
        int[] result = {-1};
        List<String> lines = NativeLog.during(() -> result[0] = TavrelUtil.TavrelDetector(frame, SIZE, SIZE, 0, 0, SIZE,
                SIZE, xs, ys, ws, hs, sampleSet, preview));
        assertEquals(0, result[0]);
        assertOutOfMemory(lines, "TavrelDetector");
        for (int[] a : List.of(xs, ys, ws, hs)) assertUntouched(a, "a slot array");
        assertUntouched(preview, "preview");
        assertArrayEquals(bytes(208896), sampleSet);
        stillCallable();
    }

    @Test
    void handDetectionOnAHugeFrameReturnsZeroAndWritesNothing() throws IOException {
        byte[] frame = frame();
        int[] params = {SIZE, SIZE, 0, 0, SIZE, SIZE};
        int[] xs = ints(42), ys = ints(42), ws = ints(42), hs = ints(42), counts = ints(3), preview = ints(SIZE * SIZE);
        byte[] tehai = bytes(14 * 6144), dora = bytes(12 * 6144), naki = bytes(16 * 6144);
        int[] result = {-1};
        List<String> lines = NativeLog.during(() -> result[0] = TavrelUtil.TavrelResultDetector(frame, params, xs, ys,
                ws, hs, new byte[16], new boolean[16], counts, tehai, dora, naki, preview));
        assertEquals(0, result[0]);
        assertOutOfMemory(lines, "TavrelResultDetector");
        for (int[] a : List.of(xs, ys, ws, hs, counts)) assertUntouched(a, "an output array");
        assertUntouched(preview, "preview");
        assertArrayEquals(bytes(14 * 6144), tehai);
        assertArrayEquals(bytes(12 * 6144), dora);
        assertArrayEquals(bytes(16 * 6144), naki);
        stillCallable();
    }

    /** After the failed call the library still works: a small frame decodes. */
    private static void stillCallable() {
        byte[] small = new byte[8 * 6 + 8 * 3];
        Arrays.fill(small, (byte) 100);
        int[] argb = new int[48];
        TavrelUtil.decodeYUV2GRAY(small, 8, 6, argb);
        assertTrue(argb[0] != 0, "decodeYUV2GRAY wrote nothing after the failed call");
    }
}
