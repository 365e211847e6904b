import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Locale;
import jp.quindar.belsin.tavrelUtil.TavrelUtil;

/**
 * Warm JVM timings of every analysis method of TavrelUtil on the rendered scenes at 640 x 480 and
 * 1280 x 720, one line "METHOD SIZE MS_PER_CALL FAULTS_PER_CALL" per method and size (SIZE 480 or
 * 720): the fastest of ROUNDS rounds of warm calls (the mean of a round's calls), and the median
 * minor page faults of the calling thread per call. scripts/jvm_bench.sh runs it in turn with the
 * same calls in-process and compares the two.
 * Usage: UtilBench SCENE_DIR [CALLS] [ROUNDS]
 */
public final class UtilBench {
    private UtilBench() {}

    interface Call {
        void run();
    }

    /** Milliseconds per call (the fastest round) and minor faults per call (the median round). */
    record Timing(double ms, double faults) {}

    /** Minor page faults of the calling thread so far (field 10 of its stat line). */
    static long minorFaults() {
        try {
            String stat = Files.readString(Path.of("/proc/thread-self/stat"));
            String[] f = stat.substring(stat.lastIndexOf(')') + 2).split(" ");
            return Long.parseLong(f[7]);
        } catch (IOException | RuntimeException e) {
            return -1;
        }
    }

    /** The fastest of `rounds` rounds of `calls` calls each, after a warm-up of as many calls as one round and 20 more. */
    static Timing time(Call c, int calls, int rounds) {
        for (int i = 0; i < calls + 20; i++) c.run();
        double[] ms = new double[rounds];
        double[] faults = new double[rounds];
        for (int r = 0; r < rounds; r++) {
            long f0 = minorFaults();
            long t0 = System.nanoTime();
            for (int i = 0; i < calls; i++) c.run();
            long t1 = System.nanoTime();
            long f1 = minorFaults();
            ms[r] = (t1 - t0) / 1e6 / calls;
            faults[r] = f0 < 0 || f1 < 0 ? Double.NaN : (double) (f1 - f0) / calls;
        }
        Arrays.sort(ms);
        Arrays.sort(faults);
        return new Timing(ms[0], faults[rounds / 2]);
    }

    static int[] crop(Path truth) throws IOException {
        for (String line : Files.readAllLines(truth)) {
            String[] f = line.split(" ");
            if (f[0].equals("crop")) {
                return new int[] {Integer.parseInt(f[1]), Integer.parseInt(f[2]), Integer.parseInt(f[3]),
                    Integer.parseInt(f[4])};
            }
        }
        throw new IllegalStateException("no crop in " + truth);
    }

    /** One size's scenes and the arrays the app allocates once for them. */
    static final class Size {
        final int w, h;
        final byte[] hand, sheet;
        final int[] hc, sc;
        final int[] argb;
        final int[] params, xs = new int[42], ys = new int[42], ws = new int[42], hs = new int[42];
        final int[] counts = new int[3];
        final byte[] tehai = new byte[14 * 6144], dora = new byte[12 * 6144], naki = new byte[16 * 6144];
        final byte[] spareBytes = new byte[4];
        final boolean[] spareFlags = new boolean[2];
        final int[] handPreview, sheetPreview;
        final int[] sxs = new int[36], sys = new int[36], sws = new int[36], shs = new int[36];
        final byte[] sampleSet = new byte[208896];
        final byte[] tehaiCodes = new byte[12], doraCodes = new byte[3], nakiCodes = new byte[4];
        final boolean[] flag = new boolean[1];
        final int[] spareValues = new int[4];

        Size(Path dir, int w, int h, String handName, String sheetName) throws IOException {
            this.w = w;
            this.h = h;
            hand = Files.readAllBytes(dir.resolve(handName + ".nv21"));
            sheet = Files.readAllBytes(dir.resolve(sheetName + ".nv21"));
            hc = crop(dir.resolve(handName + ".truth.txt"));
            sc = crop(dir.resolve(sheetName + ".truth.txt"));
            argb = new int[w * h];
            params = new int[] {w, h, hc[0], hc[1], hc[2], hc[3]};
            handPreview = new int[hc[2] * hc[3]];
            sheetPreview = new int[sc[2] * sc[3]];
        }

        int detector() {
            return TavrelUtil.TavrelDetector(sheet, w, h, sc[0], sc[1], sc[2], sc[3], sxs, sys, sws, shs, sampleSet,
                    sheetPreview);
        }

        int resultDetector() {
            return TavrelUtil.TavrelResultDetector(hand, params, xs, ys, ws, hs, spareBytes, spareFlags, counts, tehai,
                    dora, naki, handPreview);
        }

        int resultMatching() {
            return TavrelUtil.TavrelResultMatching(sampleSet, tehaiCodes, doraCodes, nakiCodes, flag, counts, tehai,
                    dora, naki, spareValues);
        }
    }

    public static void main(String[] args) throws Exception {
        Path dir = Path.of(args[0]);
        int calls = args.length > 1 ? Integer.parseInt(args[1]) : 40;
        int rounds = args.length > 2 ? Integer.parseInt(args[2]) : 3;
        Size[] sizes = {new Size(dir, 640, 480, "hand-640-long", "sheet-640"),
            new Size(dir, 1280, 720, "hand-1280-long", "sheet-1280")};
        for (Size s : sizes) {
            // The sample set the matching reads, and the hand images and counts it matches.
            if (s.detector() <= 0) throw new IllegalStateException("no sheet found at " + s.w + "x" + s.h);
            if (s.resultDetector() <= 0) throw new IllegalStateException("no hand found at " + s.w + "x" + s.h);
            String[] names = {"decodeYUV2RGB", "decodeYUV2GRAY", "decodeYUV2BIN", "TavrelDetector",
                "TavrelResultDetector", "TavrelResultMatching"};
            Call[] cs = {() -> TavrelUtil.decodeYUV2RGB(s.hand, s.w, s.h, s.argb),
                () -> TavrelUtil.decodeYUV2GRAY(s.hand, s.w, s.h, s.argb),
                () -> TavrelUtil.decodeYUV2BIN(s.hand, s.w, s.h, s.argb), s::detector, s::resultDetector,
                s::resultMatching};
            for (int k = 0; k < names.length; k++) {
                // The decoders and the matching are short: more calls a round.
                int n = k < 3 || k == 5 ? calls * 4 : calls;
                Timing t = time(cs[k], n, rounds);
                System.out.printf(Locale.ROOT, "%s %d %.6f %.2f%n", names[k], s.h, t.ms(), t.faults());
            }
        }
    }
}
