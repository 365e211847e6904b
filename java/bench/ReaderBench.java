import java.nio.file.Files;
import java.nio.file.Path;
import jp.quindar.belsin.tavrelUtil.TavrelReader;
import jp.quindar.belsin.tavrelUtil.TavrelUtil;

/**
 * Warm JVM timings on the same 1280 x 720 frames: TavrelReader's preview check and whole read
 * beside the exact path's TavrelResultDetector + TavrelResultMatching. Prints one table.
 * Usage: ReaderBench SCENE_DIR [CALLS]
 */
public final class ReaderBench {
    private ReaderBench() {}

    interface Call {
        void run();
    }

    /** Median of `rounds` rounds of `calls` calls each, milliseconds per call, after a warm-up. */
    static double time(Call c, int calls) {
        for (int i = 0; i < Math.max(20, calls / 4); i++) c.run();
        int rounds = 7;
        double[] per = new double[rounds];
        for (int r = 0; r < rounds; r++) {
            long t0 = System.nanoTime();
            for (int i = 0; i < calls; i++) c.run();
            per[r] = (System.nanoTime() - t0) / 1e6 / calls;
        }
        java.util.Arrays.sort(per);
        return per[rounds / 2];
    }

    static int[] crop(Path truth) throws Exception {
        for (String line : Files.readAllLines(truth)) {
            String[] f = line.split(" ");
            if (f[0].equals("crop")) {
                return new int[] {Integer.parseInt(f[1]), Integer.parseInt(f[2]), Integer.parseInt(f[3]),
                    Integer.parseInt(f[4])};
            }
        }
        throw new IllegalStateException("no crop in " + truth);
    }

    public static void main(String[] args) throws Exception {
        Path dir = Path.of(args[0]);
        int calls = args.length > 1 ? Integer.parseInt(args[1]) : 50;
        final int w = 1280, h = 720;
        byte[] hand = Files.readAllBytes(dir.resolve("hand-1280-long.nv21"));
        byte[] sheet = Files.readAllBytes(dir.resolve("sheet-1280.nv21"));
        int[] hc = crop(dir.resolve("hand-1280-long.truth.txt"));
        int[] sc = crop(dir.resolve("sheet-1280.truth.txt"));
        TavrelReader.Box guide = new TavrelReader.Box(hc[0], hc[1], hc[2], hc[3]);
        TavrelReader.Box sheetGuide = new TavrelReader.Box(sc[0], sc[1], sc[2], sc[3]);
        byte[] templates = TavrelReader.registerSheet(sheet, w, h, sheetGuide).templates();
        byte[] signature = TavrelReader.checkPreview(hand, w, h, guide, null).signature();

        // The exact path's arrays, as the app allocates them once.
        int[] params = {w, h, hc[0], hc[1], hc[2], hc[3]};
        int[] xs = new int[42], ys = new int[42], ws = new int[42], hs = new int[42], counts = new int[3];
        byte[] tehai = new byte[14 * 6144], dora = new byte[12 * 6144], naki = new byte[16 * 6144];
        int[] preview = new int[hc[2] * hc[3]];
        byte[] sampleSet = new byte[208896];
        TavrelUtil.TavrelDetector(sheet, w, h, sc[0], sc[1], sc[2], sc[3], new int[36], new int[36], new int[36],
                new int[36], sampleSet, new int[sc[2] * sc[3]]);
        byte[] tehaiCodes = new byte[12], doraCodes = new byte[3], nakiCodes = new byte[4];
        boolean[] flag = new boolean[1];

        double previewMs = time(() -> TavrelReader.checkPreview(hand, w, h, guide, signature), calls * 4);
        double readMs = time(() -> TavrelReader.readHand(hand, w, h, guide, templates), calls);
        double detectorMs = time(() -> TavrelUtil.TavrelResultDetector(hand, params, xs, ys, ws, hs, new byte[4],
                new boolean[2], counts, tehai, dora, naki, preview), calls);
        double matchingMs = time(() -> TavrelUtil.TavrelResultMatching(sampleSet, tehaiCodes, doraCodes, nakiCodes,
                flag, counts, tehai, dora, naki, new int[4]), calls);
        double registerMs = time(() -> TavrelReader.registerSheet(sheet, w, h, sheetGuide), Math.max(5, calls / 2));

        System.out.println("| JVM call, 1280 x 720 frame | ms per call (median of 7 rounds) | target |");
        System.out.println("|---|---|---|");
        System.out.printf("| TavrelReader.checkPreview | %.3f | at most 1.5 |%n", previewMs);
        System.out.printf("| TavrelReader.readHand | %.3f | at most the exact path's %.3f |%n", readMs,
                detectorMs + matchingMs);
        System.out.printf("| TavrelUtil.TavrelResultDetector | %.3f | |%n", detectorMs);
        System.out.printf("| TavrelUtil.TavrelResultMatching | %.3f | |%n", matchingMs);
        System.out.printf("| exact path: detector + matching | %.3f | |%n", detectorMs + matchingMs);
        System.out.printf("| TavrelReader.registerSheet | %.3f | |%n", registerMs);
    }
}
