import java.nio.file.Files;
import java.nio.file.Path;
import jp.quindar.belsin.tavrelUtil.TavrelUtil;

/**
 * Long run of the three analysis entries through the JVM: N calls of each on rendered scenes,
 * printing the resident memory of the process every 1,000 calls, so that a leak shows as growth.
 * Usage: java Soak CALLS SHEET.nv21 W H CX CY CW CH HAND.nv21 W H CX CY CW CH
 */
public final class Soak {
    private static long rssKb() throws Exception {
        for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
            if (line.startsWith("VmRSS:")) return Long.parseLong(line.replaceAll("[^0-9]", ""));
        }
        return -1;
    }

    public static void main(String[] args) throws Exception {
        int calls = Integer.parseInt(args[0]);
        byte[] sheet = Files.readAllBytes(Path.of(args[1]));
        int[] s = new int[6];
        for (int i = 0; i < 6; i++) s[i] = Integer.parseInt(args[2 + i]);
        byte[] hand = Files.readAllBytes(Path.of(args[8]));
        int[] params = new int[6];
        for (int i = 0; i < 6; i++) params[i] = Integer.parseInt(args[9 + i]);

        int[] xs = new int[42], ys = new int[42], ws = new int[42], hs = new int[42];
        byte[] sampleSet = new byte[208896];
        int[] sheetPreview = new int[s[4] * s[5]];
        int[] handPreview = new int[params[4] * params[5]];
        int[] counts = new int[3];
        byte[] tehai = new byte[14 * 6144], dora = new byte[12 * 6144], naki = new byte[16 * 6144];
        byte[] tehaiCodes = new byte[12], doraCodes = new byte[3], nakiCodes = new byte[4];
        boolean[] flag = new boolean[1];

        int slots = TavrelUtil.TavrelDetector(sheet, s[0], s[1], s[2], s[3], s[4], s[5], xs, ys, ws, hs, sampleSet,
                sheetPreview);
        int tiles = TavrelUtil.TavrelResultDetector(hand, params, xs, ys, ws, hs, new byte[1], new boolean[1], counts,
                tehai, dora, naki, handPreview);
        System.out.printf("scenes: sheet %d slots, hand %d tiles (counts %d %d %d)%n", slots, tiles, counts[0],
                counts[1], counts[2]);
        System.out.println("| entry | calls | RSS (KiB) | ms per call |");
        System.out.println("|---|---|---|---|");
        String[] names = {"TavrelDetector", "TavrelResultDetector", "TavrelResultMatching"};
        for (int entry = 0; entry < 3; entry++) {
            long t0 = System.nanoTime();
            for (int i = 1; i <= calls; i++) {
                switch (entry) {
                    case 0 -> TavrelUtil.TavrelDetector(sheet, s[0], s[1], s[2], s[3], s[4], s[5], xs, ys, ws, hs,
                            sampleSet, sheetPreview);
                    case 1 -> TavrelUtil.TavrelResultDetector(hand, params, xs, ys, ws, hs, new byte[1],
                            new boolean[1], counts, tehai, dora, naki, handPreview);
                    default -> TavrelUtil.TavrelResultMatching(sampleSet, tehaiCodes, doraCodes, nakiCodes, flag,
                            counts, tehai, dora, naki, new int[1]);
                }
                if (i % 1000 == 0) {
                    double ms = (System.nanoTime() - t0) / 1e6 / i;
                    System.out.printf("| %s | %d | %d | %.2f |%n", names[entry], i, rssKb(), ms);
                }
            }
        }
    }
}
