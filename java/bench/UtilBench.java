import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HashMap;
import java.util.Locale;
import java.util.Map;
import jp.quindar.belsin.tavrelUtil.TavrelUtil;

/**
 * Warm JVM timings of every analysis method of TavrelUtil on the rendered scenes at 640 x 480 and
 * 1280 x 720, on request: after warming every method up it reads lines "METHOD SIZE CALLS" (SIZE
 * 480 or 720) from standard input and answers each with one line "MS_PER_CALL FAULTS_PER_CALL",
 * the mean of that many calls and the calling thread's minor page faults per call. A line "quit"
 * or the end of the input ends it. scripts/jvm_bench.sh asks it in turn with the same calls made
 * in-process, so that both sides are timed within the same second.
 * Usage: UtilBench SCENE_DIR [WARM_UP_CALLS]
 */
public final class UtilBench {
    private UtilBench() {}

    interface Call {
        void run();
    }

    /** Milliseconds and minor faults per call. */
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

    /** The mean time and minor faults per call of `calls` calls, after a quarter as many untimed ones (the
     * caches are cold after the in-process side ran). */
    static Timing time(Call c, int calls) {
        for (int i = 0; i < calls / 4 + 1; i++) c.run();
        long f0 = minorFaults();
        long t0 = System.nanoTime();
        for (int i = 0; i < calls; i++) c.run();
        long t1 = System.nanoTime();
        long f1 = minorFaults();
        return new Timing((t1 - t0) / 1e6 / calls, f0 < 0 || f1 < 0 ? Double.NaN : (double) (f1 - f0) / calls);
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
        int warmUp = args.length > 1 ? Integer.parseInt(args[1]) : 60;
        Map<String, Call> calls = new HashMap<>();
        for (Size s : new Size[] {new Size(dir, 640, 480, "hand-640-long", "sheet-640"),
                new Size(dir, 1280, 720, "hand-1280-long", "sheet-1280")}) {
            // The sample set the matching reads, and the hand images and counts it matches.
            if (s.detector() <= 0) throw new IllegalStateException("no sheet found at " + s.w + "x" + s.h);
            if (s.resultDetector() <= 0) throw new IllegalStateException("no hand found at " + s.w + "x" + s.h);
            calls.put("decodeYUV2RGB " + s.h, () -> TavrelUtil.decodeYUV2RGB(s.hand, s.w, s.h, s.argb));
            calls.put("decodeYUV2GRAY " + s.h, () -> TavrelUtil.decodeYUV2GRAY(s.hand, s.w, s.h, s.argb));
            calls.put("decodeYUV2BIN " + s.h, () -> TavrelUtil.decodeYUV2BIN(s.hand, s.w, s.h, s.argb));
            calls.put("TavrelDetector " + s.h, s::detector);
            calls.put("TavrelResultDetector " + s.h, s::resultDetector);
            calls.put("TavrelResultMatching " + s.h, s::resultMatching);
        }
        for (Call c : calls.values()) time(c, warmUp);
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        for (String line; (line = in.readLine()) != null && !line.equals("quit");) {
            String[] f = line.trim().split("\\s+");
            Call c = f.length == 3 ? calls.get(f[0] + " " + f[1]) : null;
            if (c == null) throw new IllegalArgumentException("not a request: " + line);
            Timing t = time(c, Integer.parseInt(f[2]));
            System.out.printf(Locale.ROOT, "%.6f %.3f%n", t.ms(), t.faults());
            System.out.flush();
        }
    }
}
