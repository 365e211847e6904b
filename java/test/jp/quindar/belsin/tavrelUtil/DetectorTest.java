package jp.quindar.belsin.tavrelUtil;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * Sample registration (TavrelDetector) and winning-hand detection (TavrelResultDetector) through
 * the real JVM on generated NV21 frames, and their boundary refusals.
 */
class DetectorTest {
    private static final int TILE = 6144;


    /** A gray scene drawn on black. */
    private static final class Scene {
        final int w, h;
        final byte[] gray;

        Scene(int w, int h) {
            this.w = w;
            this.h = h;
            gray = new byte[w * h];
        }

        void fill(int x, int y, int fw, int fh, int v) {
            for (int r = Math.max(y, 0); r < Math.min(y + fh, h); r++) {
                for (int c = Math.max(x, 0); c < Math.min(x + fw, w); c++) gray[r * w + c] = (byte) v;
            }
        }

        /** A bright tile with a dark 16 x 24 mark near its centre, moved by k so tiles differ. */
        void tile(int x, int y, int tw, int th, int k) {
            fill(x, y, tw, th, 200);
            fill(x + tw / 2 - 12 + (k % 3) * 4, y + th / 2 - 12, 16, 24, 0);
        }
    }

    /** NV21 frame of fw x fh with neutral chroma, so the crop conversion gives the luma back. */
    private static byte[] frameWith(Scene s, int fw, int fh, int cx, int cy) {
        byte[] f = new byte[fw * fh + fw * ((fh + 1) / 2)];
        Arrays.fill(f, fw * fh, f.length, (byte) 128);
        for (int r = 0; r < s.h; r++) System.arraycopy(s.gray, r * s.w, f, (cy + r) * fw + cx, s.w);
        return f;
    }

    // Sample sheet: 36 slots of 56 x 88 every 60 columns and 92 rows from (30, 20) of a 600 x 420
    // crop, placed at (20, 30) of a 640 x 480 frame.
    private static final int SHEET_W = 600, SHEET_H = 420;

    private static Scene sheet(boolean slots) {
        Scene s = new Scene(SHEET_W, SHEET_H);
        for (int k = 0; slots && k < 36; k++) s.tile(30 + 60 * (k % 9), 20 + 92 * (k / 9), 56, 88, k);
        return s;
    }

    /** The arrays of one TavrelDetector call, filled with markers. */
    private static final class SheetCall {
        byte[] frame;
        int[] xs = filled(36), ys = filled(36), ws = filled(36), hs = filled(36);
        byte[] sampleSet = new byte[208896];
        int[] preview = filled(SHEET_W * SHEET_H);
        int result;

        SheetCall(Scene s) {
            frame = frameWith(s, 640, 480, 20, 30);
            Arrays.fill(sampleSet, (byte) 0xAB);
        }

        List<String> run() throws IOException {
            return NativeLog.during(() -> result = TavrelUtil.TavrelDetector(frame, 640, 480, 20, 30, SHEET_W, SHEET_H, xs, ys,
                    ws, hs, sampleSet, preview));
        }
    }

    private static int[] filled(int n) {
        int[] a = new int[n];
        Arrays.fill(a, -7);
        return a;
    }

    private static boolean allEqual(byte[] a, int from, int to, int value) {
        for (int i = from; i < to; i++) {
            if (a[i] != (byte) value) return false;
        }
        return true;
    }

    @Test
    void sampleRegistrationFindsEverySlotAndTheSampleSet() throws IOException {
        SheetCall c = new SheetCall(sheet(true));
        List<String> log = c.run();
        assertEquals(36, c.result);
        assertTrue(log.contains("V/native: ***FOUND COUNT =36 ***"), log.toString());
        for (int k = 0; k < 36; k++) {
            assertTrue(Math.abs(c.xs[k] - (30 + 60 * (k % 9))) <= 5, "x of slot " + k + ": " + c.xs[k]);
            assertTrue(Math.abs(c.ys[k] - (20 + 92 * (k / 9))) <= 5, "y of slot " + k + ": " + c.ys[k]);
            assertTrue(Math.abs(c.ws[k] - 59) <= 3 && Math.abs(c.hs[k] - 90) <= 3, "size of slot " + k);
        }
        for (int k = 0; k < 34; k++) {
            assertFalse(allEqual(c.sampleSet, k * TILE, (k + 1) * TILE, 0), "sample " + k + " is blank");
            for (int x = 0; x < 64; x++) assertEquals(0, c.sampleSet[k * TILE + x], "border of sample " + k);
        }
        for (int p : c.preview) assertTrue(p == 0xFF000000 || p == 0xFFFFFFFF, Integer.toHexString(p));
    }

    @Test
    void blackSheetFindsNothingAndWritesOnlyThePreview() throws IOException {
        SheetCall c = new SheetCall(sheet(false));
        List<String> log = c.run();
        assertEquals(0, c.result);
        assertTrue(log.contains("V/native: ret=0"), log.toString());
        assertArrayEquals(filled(36), c.xs);
        assertArrayEquals(filled(36), c.ys);
        assertArrayEquals(filled(36), c.ws);
        assertArrayEquals(filled(36), c.hs);
        assertTrue(allEqual(c.sampleSet, 0, c.sampleSet.length, 0xAB));
        for (int p : c.preview) assertEquals(0xFF000000, p);
    }

    // Winning hand in a 1200 x 400 crop at (20, 30) of a 1240 x 440 frame. Bands of 110 rows at
    // crop rows 0 (dora), 150 (hand) and 310 (called). Every row spans the row frame's sample
    // columns (2/7 to 5/7 of the width) from within its left fifth; called tiles lying sideways
    // are kept off those columns.
    private static final int HAND_W = 1200, HAND_H = 400;

    private static Scene hand(int dora) {
        Scene s = new Scene(HAND_W, HAND_H);
        for (int i = 0; i < dora; i++) s.tile(240 + 60 * i, 15, 56, 80, i);
        for (int i = 0; i < 14; i++) s.tile(60 + 60 * i, 150 + 15, 56, 80, i);
        int x = 40;
        String layout = "SSLSSLSSLSSSS";
        for (int i = 0; i < layout.length(); i++) {
            if (layout.charAt(i) == 'S') {
                s.tile(x, 310 + 10, 56, 79, i);
                x += 60;
            } else {
                s.tile(x, 310 + 31, 76, 58, i);
                x += 80;
            }
        }
        return s;
    }

    /** The arrays of one TavrelResultDetector call, filled with markers. */
    private static final class HandCall {
        byte[] frame;
        int[] params = {1240, 440, 20, 30, HAND_W, HAND_H};
        int[] xs = filled(42), ys = filled(42), ws = filled(42), hs = filled(42);
        byte[] spareBytes = {5, 6, 7};
        boolean[] spareFlags = {true, false, true};
        int[] counts = filled(3);
        byte[] tehai = new byte[14 * TILE], dora = new byte[12 * TILE], naki = new byte[16 * TILE];
        int[] preview = filled(HAND_W * HAND_H);
        int result;

        HandCall(Scene s) {
            frame = frameWith(s, 1240, 440, 20, 30);
            Arrays.fill(tehai, (byte) 0xAB);
            Arrays.fill(dora, (byte) 0xAB);
            Arrays.fill(naki, (byte) 0xAB);
        }

        List<String> run() throws IOException {
            return NativeLog.during(() -> result = TavrelUtil.TavrelResultDetector(frame, params, xs, ys, ws, hs, spareBytes,
                    spareFlags, counts, tehai, dora, naki, preview));
        }

        void assertNothingWritten() {
            assertArrayEquals(filled(42), xs);
            assertArrayEquals(filled(42), hs);
            assertArrayEquals(filled(3), counts);
            assertTrue(allEqual(tehai, 0, tehai.length, 0xAB));
            assertTrue(allEqual(dora, 0, dora.length, 0xAB));
            assertTrue(allEqual(naki, 0, naki.length, 0xAB));
            assertArrayEquals(filled(HAND_W * HAND_H), preview);
        }
    }

    /** Log lines starting with the prefix, without the "V/native: " of the file. */
    private static List<String> linesStarting(List<String> log, String prefix) {
        List<String> out = new ArrayList<>();
        for (String l : log) {
            if (l.startsWith("V/native: " + prefix)) out.add(l.substring("V/native: ".length()));
        }
        return out;
    }

    @Test
    void handDetectionReportsTheThreeRows() throws IOException {
        HandCall c = new HandCall(hand(11));
        List<String> log = c.run();
        assertArrayEquals(new int[] {14, 13, 11}, c.counts);  // tehaiNum, nakiNum, doraNum
        assertEquals(38, c.result);

        // Rectangles in crop coordinates: dora first, then the hand tiles, then the called tiles.
        String[] tags = {"TavrelUtil_DORA", "TavrelUtil_TEHAI", "TavrelUtil_NAKI"};
        int[] from = {0, 11, 25}, to = {11, 25, 38};
        for (int b = 0; b < 3; b++) {
            List<String> lines = linesStarting(log, tags[b] + ":");
            assertEquals(to[b] - from[b], lines.size(), tags[b]);
            for (int k = from[b]; k < to[b]; k++) {
                assertEquals(String.format("%s:pos (%d %d) size (%d %d) ", tags[b], c.xs[k], c.ys[k], c.ws[k], c.hs[k]),
                        lines.get(k - from[b]));
            }
        }
        for (int i = 0; i < 11; i++) assertTrue(Math.abs(c.ys[i] - 15) <= 5, "dora " + i + " y " + c.ys[i]);
        for (int i = 0; i < 14; i++) {
            assertTrue(Math.abs(c.xs[11 + i] - (60 + 60 * i)) <= 5, "hand " + i + " x " + c.xs[11 + i]);
            assertTrue(Math.abs(c.ys[11 + i] - (150 + 15)) <= 5, "hand " + i + " y " + c.ys[11 + i]);
        }
        for (int i = 0; i < 13; i++) {
            int y = c.ys[25 + i];
            assertTrue(y >= 310 + 5 && y <= 310 + 35, "called " + i + " y " + y);
        }
        for (int k = 38; k < 42; k++) assertEquals(-7, c.xs[k]);

        // One tile image per rectangle, nothing beyond.
        for (int i = 0; i < 14; i++) assertFalse(allEqual(c.tehai, i * TILE, (i + 1) * TILE, 0xAB), "hand image " + i);
        for (int i = 0; i < 11; i++) assertFalse(allEqual(c.dora, i * TILE, (i + 1) * TILE, 0xAB), "dora image " + i);
        assertTrue(allEqual(c.dora, 11 * TILE, 12 * TILE, 0xAB));
        for (int i = 0; i < 13; i++) assertFalse(allEqual(c.naki, i * TILE, (i + 1) * TILE, 0xAB), "called image " + i);
        assertTrue(allEqual(c.naki, 13 * TILE, 16 * TILE, 0xAB));
        assertFalse(allEqual(c.tehai, 0, TILE, 0), "the first hand image shows its mark");

        assertArrayEquals(new byte[] {5, 6, 7}, c.spareBytes);
        assertArrayEquals(new boolean[] {true, false, true}, c.spareFlags);
        for (int p : c.preview) assertTrue(p == 0xFF000000 || p == 0xFFFFFFFF, Integer.toHexString(p));
        assertTrue(log.contains("V/native: doraY=0 tehaiY=150 nakiY=310,guideY=110"), log.toString());
    }

    @Test
    void twoDoraIndicatorsAreTooShortARowForTheRowFrame() throws IOException {
        // Two tiles do not reach the row frame's sample columns, so the dora band's frame fails
        // its sanity test and that band reports no tile: this is the detector's design.
        HandCall c = new HandCall(hand(2));
        List<String> log = c.run();
        assertArrayEquals(new int[] {14, 13, 0}, c.counts);
        assertEquals(27, c.result);
        assertTrue(log.contains("V/native: FOUND DORA 0"), log.toString());
        assertTrue(allEqual(c.dora, 0, c.dora.length, 0xAB));
        assertTrue(Math.abs(c.ys[0] - 165) <= 5, "the hand tiles come first now");
    }

    private static void assertSingleLine(String expected, List<String> log) {
        assertEquals(List.of("V/native: " + expected), log);
    }

    @Test
    void refusalsWriteNothing() throws IOException {
        // A short array.
        SheetCall s = new SheetCall(sheet(true));
        s.sampleSet = new byte[208895];
        Arrays.fill(s.sampleSet, (byte) 0xAB);
        assertSingleLine("TavrelDetector: sampleSet holds 208895 bytes, 208896 needed", s.run());
        assertEquals(0, s.result);
        assertArrayEquals(filled(36), s.xs);
        assertTrue(allEqual(s.sampleSet, 0, s.sampleSet.length, 0xAB));
        assertArrayEquals(filled(SHEET_W * SHEET_H), s.preview);

        // A crop partly outside the frame.
        HandCall h = new HandCall(hand(11));
        h.params = new int[] {1240, 440, 41, 30, HAND_W, HAND_H};
        assertSingleLine("TavrelResultDetector: crop (41, 30) 1200x400 does not lie inside the 1240x440 frame", h.run());
        assertEquals(0, h.result);
        h.assertNothingWritten();

        // A null array.
        HandCall n = new HandCall(hand(11));
        n.counts = null;
        assertSingleLine("TavrelResultDetector: counts is null", n.run());
        assertEquals(0, n.result);
        assertArrayEquals(filled(42), n.xs);
        assertArrayEquals(filled(HAND_W * HAND_H), n.preview);

        // An image store too short for what was found: refused after the work, before any write.
        HandCall d = new HandCall(hand(11));
        d.dora = new byte[TILE];
        Arrays.fill(d.dora, (byte) 0xAB);
        List<String> log = d.run();
        assertEquals("V/native: TavrelResultDetector: doraImages holds 6144 bytes, 67584 needed", log.get(log.size() - 1));
        assertEquals(0, d.result);
        d.assertNothingWritten();
        assertTrue(linesStarting(log, "TavrelUtil_").isEmpty());
    }
}
