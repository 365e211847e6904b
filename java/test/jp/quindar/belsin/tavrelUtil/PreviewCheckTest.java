package jp.quindar.belsin.tavrelUtil;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import java.util.Random;
import jp.quindar.belsin.tavrelUtil.ReaderScenes.Scene;
import jp.quindar.belsin.tavrelUtil.ReaderScenes.TruthTile;
import org.junit.jupiter.api.Test;

/**
 * The preview check's verdicts on rendered frames: the frame as rendered (sharp, whole, still
 * against a second exposure of itself), then blurred, cut by the guide rectangle, moved, darkened
 * and burnt out. The changes are made to the luma plane here, which is all the check reads.
 */
class PreviewCheckTest {
    private static TavrelReader.Preview check(Scene s, byte[] frame, TavrelReader.Box guide, byte[] previous) {
        return TavrelReader.checkPreview(frame, s.width(), s.height(), guide, previous);
    }

    /** The frame with every luma sample moved by a little noise: the next exposure of a still scene. */
    private static byte[] noisy(Scene s, long seed) {
        byte[] f = s.frame();
        Random random = new Random(seed);
        for (int i = 0; i < s.width() * s.height(); i++) {
            int v = (f[i] & 0xFF) + random.nextInt(5) - 2;
            f[i] = (byte) Math.max(0, Math.min(255, v));
        }
        return f;
    }

    /** The luma plane box-blurred over (2 r + 1) x (2 r + 1) pixels. */
    private static byte[] blurred(Scene s, int r) {
        int w = s.width(), h = s.height();
        byte[] f = s.frame();
        int[] tmp = new int[w * h];
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                int sum = 0, n = 0;
                for (int k = Math.max(0, x - r); k <= Math.min(w - 1, x + r); k++, n++) sum += f[y * w + k] & 0xFF;
                tmp[y * w + x] = (sum + n / 2) / n;
            }
        }
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                int sum = 0, n = 0;
                for (int k = Math.max(0, y - r); k <= Math.min(h - 1, y + r); k++, n++) sum += tmp[k * w + x];
                f[y * w + x] = (byte) ((sum + n / 2) / n);
            }
        }
        return f;
    }

    /** The luma plane moved by (dx, dy), the edges repeated. */
    private static byte[] shifted(Scene s, int dx, int dy) {
        int w = s.width(), h = s.height();
        byte[] src = s.frame(), f = s.frame();
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                int sx = Math.max(0, Math.min(w - 1, x - dx)), sy = Math.max(0, Math.min(h - 1, y - dy));
                f[y * w + x] = src[sy * w + sx];
            }
        }
        return f;
    }

    /** The luma plane mapped through v -> v * num / den, clamped. */
    private static byte[] scaled(Scene s, int num, int den) {
        byte[] f = s.frame();
        for (int i = 0; i < s.width() * s.height(); i++) f[i] = (byte) Math.min(255, (f[i] & 0xFF) * num / den);
        return f;
    }

    @Test
    void theRenderedFrameHeldStillIsReadyWithItsRowsCounted() {
        for (String name : List.of("hand-1280-long", "hand-640-long", "hand-640-usual")) {
            Scene s = ReaderScenes.load(name);
            TavrelReader.Preview first = check(s, s.frame(), s.guide(), null);
            assertEquals(List.of(TavrelReader.Preview.NO_PREVIOUS), first.reasons(), name + ": " + first);
            assertFalse(first.ready());
            TavrelReader.Preview next = check(s, noisy(s, 1), s.guide(), first.signature());
            assertTrue(next.ready(), name + ": " + next);
            assertTrue(next.still() && next.compared());
            assertTrue(Math.abs(next.shiftX()) < 0.5 && Math.abs(next.shiftY()) < 0.5, name + ": " + next);
            assertTrue(next.sharp() && !next.tooDark() && !next.tooBright());
            for (TavrelReader.PreviewRow row : next.rows()) {
                List<TruthTile> truth = s.rows().getOrDefault(row.name(), List.of());
                assertEquals(!truth.isEmpty(), row.found(), name + " " + row);
                assertEquals(truth.size(), row.tiles(), name + " " + row);
                assertFalse(row.cutOff(), name + " " + row);
            }
        }
    }

    @Test
    void blurIsSeenAndMildBlurPasses() {
        Scene s = ReaderScenes.load("hand-1280-long");
        byte[] previous = check(s, s.frame(), s.guide(), null).signature();
        TavrelReader.Preview mild = check(s, blurred(s, 1), s.guide(), previous);
        assertTrue(mild.sharp(), "3-pixel blur: " + mild);
        for (int r : new int[] {2, 4}) {
            TavrelReader.Preview p = check(s, blurred(s, r), s.guide(), previous);
            assertFalse(p.ready(), "blur " + r + ": " + p);
            assertEquals(List.of(TavrelReader.Preview.BLURRED), p.reasons(), "blur " + r + ": " + p);
            assertTrue(p.focus() < mild.focus());
        }
    }

    @Test
    void aGuideRectangleThatCutsARowIsNotReady() {
        Scene s = ReaderScenes.load("hand-1280-long");
        TavrelReader.Box g = s.guide();
        List<TruthTile> hand = s.rows().get("hand");
        TruthTile last = hand.get(hand.size() - 1);
        // The guide's right edge runs through the middle of the hand row's last tile.
        TavrelReader.Box cut = new TavrelReader.Box(g.x(), g.y(), last.x() + last.w() / 2, g.height());
        byte[] previous = check(s, s.frame(), cut, null).signature();
        TavrelReader.Preview p = check(s, s.frame(), cut, previous);
        assertFalse(p.ready(), p.toString());
        assertTrue(p.reasons().contains(TavrelReader.Preview.CUT_OFF), p.toString());
        assertTrue(p.rows().get(1).cutOff(), p.toString());
    }

    @Test
    void movementAndAChangedSceneAreNotStill() {
        Scene s = ReaderScenes.load("hand-1280-long");
        byte[] previous = check(s, s.frame(), s.guide(), null).signature();
        // A pixel of drift is still; 6 pixels either way is not, and is measured.
        TavrelReader.Preview drift = check(s, shifted(s, 1, 0), s.guide(), previous);
        assertTrue(drift.still(), drift.toString());
        for (int[] d : new int[][] {{6, 0}, {0, -6}, {-20, 10}}) {
            TavrelReader.Preview p = check(s, shifted(s, d[0], d[1]), s.guide(), previous);
            // (moved down by 10, the called row also reaches the guide's bottom edge)
            assertTrue(p.reasons().contains(TavrelReader.Preview.MOVING), d[0] + "," + d[1] + ": " + p);
            assertFalse(p.still());
            assertEquals(d[0], p.shiftX(), 1.0, p.toString());
            assertEquals(d[1], p.shiftY(), 1.0, p.toString());
        }
        // Another scene in the same guide rectangle.
        Scene other = ReaderScenes.load("sheet-1280");
        byte[] sheetSignature = check(other, other.frame(), s.guide(), null).signature();
        TavrelReader.Preview changed = check(s, s.frame(), s.guide(), sheetSignature);
        assertTrue(changed.compared() && !changed.still(), changed.toString());
        // A signature of another guide rectangle is no comparison.
        TavrelReader.Box moved = new TavrelReader.Box(s.guide().x() + 2, s.guide().y(), s.guide().width() - 2,
                s.guide().height());
        TavrelReader.Preview apart = check(s, s.frame(), moved, previous);
        assertFalse(apart.compared());
        assertTrue(apart.reasons().contains(TavrelReader.Preview.NO_PREVIOUS), apart.toString());
    }

    @Test
    void exposureTooDarkAndTooBright() {
        Scene s = ReaderScenes.load("hand-1280-long");
        TavrelReader.Preview dark = check(s, scaled(s, 1, 4), s.guide(), null);
        assertTrue(dark.tooDark() && !dark.tooBright(), dark.toString());
        assertTrue(dark.reasons().contains(TavrelReader.Preview.TOO_DARK));
        TavrelReader.Preview bright = check(s, scaled(s, 2, 1), s.guide(), null);
        assertTrue(bright.tooBright() && !bright.tooDark(), bright.toString());
        assertTrue(bright.reasons().contains(TavrelReader.Preview.TOO_BRIGHT));
        assertTrue(bright.clipped() > 0.12f);
    }
}
