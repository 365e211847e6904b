package jp.quindar.belsin.tavrelUtil;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.Arrays;
import java.util.Random;
import java.util.function.Consumer;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * TavrelReader's bad arguments: each throws its exception with a message naming what was wrong,
 * and leaves the caller's arrays as they were. The JVM runs with -Xcheck:jni, so a pin left
 * behind or a JNI call with an exception pending fails the run.
 */
class ReaderArgumentsTest {
    private static final int W = 64, H = 48;
    private static final TavrelReader.Box GUIDE = new TavrelReader.Box(0, 0, W, H);

    private static byte[] frame(int w, int h) {
        byte[] f = new byte[w * h + w * ((h + 1) / 2)];
        Arrays.fill(f, (byte) 0x60);
        return f;
    }

    private static byte[] someTemplates() {
        return ReaderScenes.templates("sheet-640");
    }

    /** Runs the call on each of the three methods that take the arguments it describes. */
    record Bad(String name, Class<? extends Throwable> type, String message, Consumer<byte[]> call) {
        @Override
        public String toString() {
            return name;
        }
    }

    static Stream<Arguments> cases() {
        byte[] ok = frame(W, H);
        byte[] t = someTemplates();
        byte[] wrongMagic = t.clone();
        wrongMagic[0] = 'X';
        byte[] badVersion = t.clone();
        badVersion[8] = 9;
        byte[] truncated = Arrays.copyOf(t, t.length - 1);
        byte[] badShape = t.clone();
        // The pitch ratio (bytes 24..27) as a float infinity.
        badShape[24] = 0;
        badShape[25] = 0;
        badShape[26] = (byte) 0x80;
        badShape[27] = 0x7F;
        byte[] signature = TavrelReader.checkPreview(ok, W, H, GUIDE, null).signature();
        byte[] badSignature = signature.clone();
        badSignature[0] = 0;
        byte[] shortSignature = Arrays.copyOf(signature, signature.length - 3);
        TavrelReader.Box outside = new TavrelReader.Box(10, 10, W, 8);
        TavrelReader.Box negative = new TavrelReader.Box(-1, 0, 8, 8);
        TavrelReader.Box empty = new TavrelReader.Box(0, 0, 0, 8);
        return Stream.of(
                new Bad("register: null frame", NullPointerException.class, "frame is null",
                        x -> TavrelReader.registerSheet(null, W, H, GUIDE)),
                new Bad("read: null frame", NullPointerException.class, "frame is null",
                        x -> TavrelReader.readHand(null, W, H, GUIDE, t)),
                new Bad("preview: null frame", NullPointerException.class, "frame is null",
                        x -> TavrelReader.checkPreview(null, W, H, GUIDE, null)),
                new Bad("register: null guide", NullPointerException.class, "guide is null",
                        x -> TavrelReader.registerSheet(x, W, H, null)),
                new Bad("preview: null guide", NullPointerException.class, "guide is null",
                        x -> TavrelReader.checkPreview(x, W, H, null, null)),
                new Bad("read: null templates", NullPointerException.class, "templates is null",
                        x -> TavrelReader.readHand(x, W, H, GUIDE, null)),
                new Bad("register: zero width", IllegalArgumentException.class, "width is 0, must be positive",
                        x -> TavrelReader.registerSheet(x, 0, H, GUIDE)),
                new Bad("read: negative height", IllegalArgumentException.class, "height is -4, must be positive",
                        x -> TavrelReader.readHand(x, W, -4, GUIDE, t)),
                new Bad("preview: short frame", IllegalArgumentException.class, "frame holds 4607 bytes, 4608 needed",
                        x -> TavrelReader.checkPreview(Arrays.copyOf(x, x.length - 1), W, H, GUIDE, null)),
                new Bad("register: luma only", IllegalArgumentException.class, "frame holds 3072 bytes",
                        x -> TavrelReader.registerSheet(Arrays.copyOf(x, W * H), W, H, GUIDE)),
                new Bad("read: huge frame size", IllegalArgumentException.class, "more bytes than a Java array",
                        x -> TavrelReader.readHand(x, 60000, 60000, GUIDE, t)),
                new Bad("register: guide outside", IllegalArgumentException.class,
                        "guide rectangle (10, 10) 64x8 does not lie inside the 64x48 frame",
                        x -> TavrelReader.registerSheet(x, W, H, outside)),
                new Bad("read: guide left of the frame", IllegalArgumentException.class, "(-1, 0) 8x8",
                        x -> TavrelReader.readHand(x, W, H, negative, t)),
                new Bad("preview: empty guide", IllegalArgumentException.class, "guide width is 0",
                        x -> TavrelReader.checkPreview(x, W, H, empty, null)),
                new Bad("preview: guide past the int range", IllegalArgumentException.class, "does not lie inside",
                        x -> TavrelReader.checkPreview(x, W, H, new TavrelReader.Box(Integer.MAX_VALUE, 0, 8, 8), null)),
                new Bad("read: not templates", IllegalArgumentException.class, "templates: not a reader template file",
                        x -> TavrelReader.readHand(x, W, H, GUIDE, wrongMagic)),
                new Bad("read: empty templates", IllegalArgumentException.class, "templates: not a reader template file",
                        x -> TavrelReader.readHand(x, W, H, GUIDE, new byte[0])),
                new Bad("read: templates of another version", IllegalArgumentException.class,
                        "templates: unsupported template file version 9",
                        x -> TavrelReader.readHand(x, W, H, GUIDE, badVersion)),
                new Bad("read: truncated templates", IllegalArgumentException.class,
                        "templates: template file of the wrong length",
                        x -> TavrelReader.readHand(x, W, H, GUIDE, truncated)),
                new Bad("read: templates with an infinite shape", IllegalArgumentException.class,
                        "templates: template file that no sample sheet gives", x -> TavrelReader.readHand(x, W, H, GUIDE, badShape)),
                new Bad("preview: not a signature", IllegalArgumentException.class, "not a preview signature",
                        x -> TavrelReader.checkPreview(x, W, H, GUIDE, badSignature)),
                new Bad("preview: truncated signature", IllegalArgumentException.class, "expected for its crop",
                        x -> TavrelReader.checkPreview(x, W, H, GUIDE, shortSignature)))
                .map(b -> Arguments.of(b, ok));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("cases")
    void badArgumentsThrowWithAClearMessage(Bad bad, byte[] ok) {
        byte[] before = ok.clone();
        Throwable e = assertThrows(bad.type(), () -> bad.call().accept(ok));
        assertNotNull(e.getMessage());
        assertTrue(e.getMessage().contains(bad.message()), bad + ": " + e.getMessage());
        assertArrayEquals(before, ok, "the frame is left as it was");
    }

    @Test
    void anyFrameGivesAWholeResultAndNeverACrash() {
        // Random pictures, flat pictures and tiny guides: every call returns a complete result.
        Random random = new Random(5);
        byte[] t = someTemplates();
        for (int k = 0; k < 40; k++) {
            int w = 1 + random.nextInt(200), h = 1 + random.nextInt(120);
            byte[] f = frame(w, h);
            if (k % 2 == 0) random.nextBytes(f);
            int gx = random.nextInt(w), gy = random.nextInt(h);
            TavrelReader.Box g = new TavrelReader.Box(gx, gy, 1 + random.nextInt(w - gx), 1 + random.nextInt(h - gy));
            TavrelReader.Registration r = TavrelReader.registerSheet(f, w, h, g);
            assertTrue(r.ok() || !r.failure().isEmpty());
            TavrelReader.Hand hand = TavrelReader.readHand(f, w, h, g, t);
            assertTrue(hand.rows().size() == 3);
            TavrelReader.Preview p = TavrelReader.checkPreview(f, w, h, g, null);
            TavrelReader.Preview q = TavrelReader.checkPreview(f, w, h, g, p.signature());
            assertTrue(q.compared(), q.toString());
        }
    }
}
