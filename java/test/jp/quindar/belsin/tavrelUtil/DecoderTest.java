package jp.quindar.belsin.tavrelUtil;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.IOException;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import org.junit.jupiter.api.Test;

/** The preview decoders and TavrelComputeResult through the real JVM, and their boundary refusals. */
class DecoderTest {
    private static final int W = 6;
    private static final int H = 4;


    /** A random NV21 frame of the least length. */
    static byte[] randomFrame(int w, int h, long seed) {
        byte[] f = new byte[w * h + w * ((h + 1) / 2)];
        new Random(seed).nextBytes(f);
        return f;
    }

    private static int clamp(int v) { return v < 0 ? 0 : Math.min(v, 255); }

    /** r, g, b of pixel (col, row), computed here from the channel formulas. */
    static int[] rgbAt(byte[] f, int w, int h, int col, int row) {
        int y = f[row * w + col] & 0xFF;
        int at = w * h + (row >> 1) * w + (col & ~1);
        int v = (f[at] & 0xFF) - 128;
        int u = (at + 1 < f.length ? (f[at + 1] & 0xFF) : 128) - 128;
        int r = y + v + (v >> 1) + (v >> 2) + (v >> 6);
        int g = y - (v >> 2) + (v >> 4) + (v >> 5) - (u >> 1) + (u >> 3) + (u >> 4) + (u >> 5);
        int b = y + u + (u >> 2) + (u >> 3) + (u >> 5);
        return new int[] {clamp(r), clamp(g), clamp(b)};
    }

    @Test
    void decodersMatchTheChannelFormulas() throws IOException {
        byte[] frame = randomFrame(W, H, 7);
        int[] rgb = new int[W * H], gray = new int[W * H], bin = new int[W * H];
        List<String> log = NativeLog.during(() -> TavrelUtil.decodeYUV2RGB(frame, W, H, rgb));
        assertEquals(List.of("V/native: test2"), log);
        TavrelUtil.decodeYUV2GRAY(frame, W, H, gray);
        TavrelUtil.decodeYUV2BIN(frame, W, H, bin);
        for (int row = 0; row < H; row++) {
            for (int col = 0; col < W; col++) {
                int[] p = rgbAt(frame, W, H, col, row);
                int i = row * W + col;
                int g = (p[0] + p[1] + p[2]) / 3;
                assertEquals(0xFF000000 | p[0] << 16 | p[1] << 8 | p[2], rgb[i], "rgb " + i);
                assertEquals(0xFF000000 | g * 0x010101, gray[i], "gray " + i);
                assertEquals(p[0] + p[1] + p[2] > 383 ? 0xFFFFFFFF : 0xFF000000, bin[i], "bin " + i);
            }
        }
    }

    @Test
    void oddWidthFrameOfTheLeastLengthIsDecoded() {
        byte[] frame = randomFrame(5, 3, 11);  // 15 + 10 bytes; the last U byte lies past the end
        int[] rgb = new int[15];
        TavrelUtil.decodeYUV2RGB(frame, 5, 3, rgb);
        int[] p = rgbAt(frame, 5, 3, 4, 2);
        assertEquals(0xFF000000 | p[0] << 16 | p[1] << 8 | p[2], rgb[14]);
    }

    @Test
    void zeroSizeWritesNothingAndRgbStillLogs() throws IOException {
        int[] out = {1, 2, 3};
        byte[] frame = new byte[4];
        assertEquals(List.of("V/native: test2"), NativeLog.during(() -> TavrelUtil.decodeYUV2RGB(frame, 0, 5, out)));
        TavrelUtil.decodeYUV2GRAY(frame, 5, 0, out);
        TavrelUtil.decodeYUV2BIN(frame, -1, -1, out);
        assertArrayEquals(new int[] {1, 2, 3}, out);
    }

    @Test
    void computeResultLeavesAllSixArraysAsTheyWere() throws IOException {
        boolean[] flagsA = {true, false}, flagsB = {false, true, true};
        byte[] a = {1, 2, 3}, b = {37}, c = {};
        int[] values = {-5, 9};
        List<String> log = NativeLog.during(() -> TavrelUtil.TavrelComputeResult(flagsA, a, b, c, flagsB, values));
        assertEquals(List.of(), log);
        assertArrayEquals(new boolean[] {true, false}, flagsA);
        assertArrayEquals(new boolean[] {false, true, true}, flagsB);
        assertArrayEquals(new byte[] {1, 2, 3}, a);
        assertArrayEquals(new byte[] {37}, b);
        assertArrayEquals(new byte[] {}, c);
        assertArrayEquals(new int[] {-5, 9}, values);
    }

    /** One refused decoder call: its single log line, and the output left as it was. */
    private static void assertRefused(String expectedLine, Runnable call, int[] out, int[] before) throws IOException {
        List<String> log = NativeLog.during(call);
        assertEquals(List.of("V/native: " + expectedLine), log);
        assertArrayEquals(before, out);
    }

    @Test
    void boundaryRefusesWhatWouldReadOrWritePastAnArray() throws IOException {
        byte[] frame = randomFrame(W, H, 3);
        int[] shortArgb = new int[W * H - 1];
        Arrays.fill(shortArgb, 42);
        int[] keep = shortArgb.clone();
        assertRefused("decodeYUV2RGB: argb holds 23 ints, 24 needed",
                () -> TavrelUtil.decodeYUV2RGB(frame, W, H, shortArgb), shortArgb, keep);
        assertRefused("decodeYUV2GRAY: yuv holds 35 bytes, 36 needed",
                () -> TavrelUtil.decodeYUV2GRAY(Arrays.copyOf(frame, frame.length - 1), W, H, new int[W * H]),
                shortArgb, keep);
        int[] argb = new int[W * H];
        int[] zeros = argb.clone();
        assertRefused("decodeYUV2BIN: yuv is null", () -> TavrelUtil.decodeYUV2BIN(null, W, H, argb), argb, zeros);
        assertRefused("decodeYUV2RGB: argb is null", () -> TavrelUtil.decodeYUV2RGB(frame, W, H, null), argb, zeros);
        assertRefused("decodeYUV2GRAY: a 65536x65536 frame needs 6442450944 bytes, which overflows int",
                () -> TavrelUtil.decodeYUV2GRAY(frame, 65536, 65536, argb), argb, zeros);
        assertRefused("TavrelComputeResult: codesB is null",
                () -> TavrelUtil.TavrelComputeResult(new boolean[1], new byte[1], null, new byte[1], new boolean[1],
                        new int[1]), argb, zeros);
    }
}
