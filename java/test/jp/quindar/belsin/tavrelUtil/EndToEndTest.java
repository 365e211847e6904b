package jp.quindar.belsin.tavrelUtil;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import jp.quindar.belsin.tavrelUtil.ReaderScenes.Scene;
import jp.quindar.belsin.tavrelUtil.ReaderScenes.TruthTile;
import org.junit.jupiter.api.Test;

/**
 * Sample registration, hand detection and hand matching through the real JVM on synthetic photos,
 * compared with the synthesizer's ground truth and with the tavrel tool's readings of the same
 * frames. The scenes and their truth come from ReaderScenes (the CTest fixture tools_e2e_scenes).
 */
class EndToEndTest {
    private static final Pattern RESULT_LINE =
            Pattern.compile("V/native: The result of (\\d+) is  (\\S+)\\((\\d+)\\) =(\\d+)");

    /** The tool's reading of a scene: the lines of NAME.cli.txt by their first word. */
    record Cli(Map<String, List<int[]>> numbers, Map<String, String> words) {}

    private static Cli cli(Path dir, String name) throws IOException {
        Map<String, List<int[]>> numbers = new HashMap<>();
        Map<String, String> words = new HashMap<>();
        for (String line : Files.readAllLines(dir.resolve(name + ".cli.txt"))) {
            String[] f = line.trim().split(" ");
            if (f[0].equals("samples")) {
                words.put(f[0], f[1]);
                continue;
            }
            int[] v = Arrays.stream(f).skip(1).mapToInt(Integer::parseInt).toArray();
            numbers.computeIfAbsent(f[0], k -> new ArrayList<>()).add(v);
        }
        return new Cli(numbers, words);
    }

    /** Number of one-to-one pairs with IoU at least 0.5, best pairs first. */
    private static int matched(List<TavrelReader.Box> found, List<TruthTile> truth) {
        List<double[]> pairs = new ArrayList<>();
        for (int i = 0; i < found.size(); i++) {
            for (int j = 0; j < truth.size(); j++) {
                double v = ReaderScenes.iou(found.get(i), truth.get(j).box());
                if (v >= 0.5) pairs.add(new double[] {v, i, j});
            }
        }
        pairs.sort((p, q) -> Double.compare(q[0], p[0]));
        boolean[] usedF = new boolean[found.size()], usedT = new boolean[truth.size()];
        int n = 0;
        for (double[] p : pairs) {
            int i = (int) p[1], j = (int) p[2];
            if (usedF[i] || usedT[j]) continue;
            usedF[i] = usedT[j] = true;
            n++;
        }
        return n;
    }


    /** The outputs of one TavrelDetector call. */
    record Registration(int count, int[] xs, int[] ys, int[] ws, int[] hs, byte[] samples, int[] preview) {}

    private static Registration register(String name) {
        Scene t = ReaderScenes.load(name);
        TavrelReader.Box g = t.guide();
        int[] xs = new int[36], ys = new int[36], ws = new int[36], hs = new int[36];
        byte[] samples = new byte[208896];
        int[] preview = new int[g.width() * g.height()];
        int count = TavrelUtil.TavrelDetector(t.frame(), t.width(), t.height(), g.x(), g.y(), g.width(), g.height(),
                xs, ys, ws, hs, samples, preview);
        return new Registration(count, xs, ys, ws, hs, samples, preview);
    }

    @Test
    void sheetRegistrationFindsTheSlotsAndAgreesWithTheTool() throws IOException {
        Path dir = ReaderScenes.dir();
        for (String name : List.of("sheet-640", "sheet-1280")) {
            Scene t = ReaderScenes.load(name);
            Cli c = cli(dir, name);
            Registration r = register(name);
            assertTrue(r.count >= 34, name + ": " + r.count + " slots");
            assertEquals(c.numbers.get("count").get(0)[0], r.count, name);
            List<TruthTile> tiles = new ArrayList<>();
            for (List<TruthTile> row : t.rows().values()) tiles.addAll(row);
            for (int k = 0; k < 36; k++) {
                int[] s = c.numbers.get("slot").get(k);
                assertArrayEquals(s, new int[] {r.xs[k], r.ys[k], r.ws[k], r.hs[k]}, name + " slot " + k);
                if (k < r.count) {
                    TavrelReader.Box slot = new TavrelReader.Box(r.xs[k], r.ys[k], r.ws[k], r.hs[k]);
                    assertTrue(ReaderScenes.iou(slot, tiles.get(k).box()) >= 0.5,
                            name + " slot " + k + " lies on its tile");
                }
            }
            assertArrayEquals(Files.readAllBytes(dir.resolve(name + ".bin")), r.samples, name + " sample set");
            for (int p : r.preview) assertTrue(p == 0xFF000000 || p == 0xFFFFFFFF, name + " preview is two-level");
        }
    }

    @Test
    void handDetectionAndMatchingAgreeWithTheToolAndTheTruth() throws IOException {
        Path dir = ReaderScenes.dir();
        for (String name : List.of("hand-640-long", "hand-640-usual", "hand-1280-long")) {
            Scene t = ReaderScenes.load(name);
            TavrelReader.Box g = t.guide();
            Cli c = cli(dir, name);
            byte[] frame = t.frame();
            int[] params = {t.width(), t.height(), g.x(), g.y(), g.width(), g.height()};
            int[] xs = new int[42], ys = new int[42], ws = new int[42], hs = new int[42], counts = new int[3];
            byte[] tehai = new byte[14 * 6144], dora = new byte[12 * 6144], naki = new byte[16 * 6144];
            int[] preview = new int[g.width() * g.height()];
            int total = TavrelUtil.TavrelResultDetector(frame, params, xs, ys, ws, hs, new byte[4], new boolean[2],
                    counts, tehai, dora, naki, preview);

            // The tool runs the same workflow: counts and every rectangle agree exactly.
            assertArrayEquals(c.numbers.get("counts").get(0), counts, name + " counts {tehai, naki, dora}");
            assertEquals(counts[0] + counts[1] + counts[2], total, name);
            List<int[]> rects = c.numbers.getOrDefault("rect", List.of());
            assertEquals(rects.size(), total, name);
            List<TavrelReader.Box> found = new ArrayList<>();
            for (int i = 0; i < total; i++) {
                assertArrayEquals(rects.get(i), new int[] {xs[i], ys[i], ws[i], hs[i]}, name + " rectangle " + i);
                found.add(new TavrelReader.Box(xs[i], ys[i], ws[i], hs[i]));
            }

            // Against the ground truth: dora (long layouts only) and hand rows exactly, called rows of
            // the long layouts at least three quarters.
            List<TavrelReader.Box> foundDora = found.subList(0, counts[2]);
            List<TavrelReader.Box> foundHand = found.subList(counts[2], counts[2] + counts[0]);
            List<TavrelReader.Box> foundCalled = found.subList(counts[2] + counts[0], total);
            boolean longLayout = name.endsWith("long");
            List<TruthTile> trueDora = t.rows().get("dora"), trueHand = t.rows().get("hand"),
                    trueCalled = t.rows().get("called");
            assertEquals(longLayout ? trueDora.size() : 0, counts[2], name + " dora count");
            if (longLayout) assertEquals(trueDora.size(), matched(foundDora, trueDora), name + " dora on their tiles");
            assertEquals(trueHand.size(), counts[0], name + " hand count");
            assertEquals(trueHand.size(), matched(foundHand, trueHand), name + " hand tiles on their tiles");
            if (longLayout) {
                assertTrue(matched(foundCalled, trueCalled) >= 0.75 * trueCalled.size(), name + " called tiles");
            }

            // Hand matching: the recogniser's log lines name the kinds the tool printed.
            byte[] samples = register(c.words.get("samples").replace(".bin", "")).samples;
            byte[] tehaiCodes = new byte[12], doraCodes = new byte[3], nakiCodes = new byte[4];
            boolean[] flag = new boolean[1];
            List<String> log = NativeLog.during(() -> TavrelUtil.TavrelResultMatching(samples, tehaiCodes, doraCodes, nakiCodes,
                    flag, counts, tehai, dora, naki, new int[4]));
            int[] kinds = new int[counts[0]];
            int results = 0;
            for (String line : log) {
                Matcher m = RESULT_LINE.matcher(line);
                if (m.matches()) {
                    kinds[Integer.parseInt(m.group(1))] = Integer.parseInt(m.group(3));
                    results++;
                }
            }
            assertEquals(counts[0], results, name + " one result line per hand tile");
            assertArrayEquals(c.numbers.get("kinds").get(0), kinds, name + " kinds");
            int correct = 0;
            for (int i = 0; i < kinds.length; i++) {
                if (kinds[i] == trueHand.get(i).kind()) correct++;
            }
            // Measured: 4 of 13, 4 of 14 and 5 of 13 hand tiles; docs/accuracy.md explains why so few.
            assertTrue(correct >= 0.2 * kinds.length, name + ": " + correct + " of " + kinds.length + " recognised");
            assertArrayEquals(new byte[] {8, 8, 31, 31, 31, 32, 32, 32, 33, 33, 33, 37}, tehaiCodes);
            assertTrue(flag[0]);
        }
    }
}
