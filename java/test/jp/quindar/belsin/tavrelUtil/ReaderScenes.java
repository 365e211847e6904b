package jp.quindar.belsin.tavrelUtil;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * The rendered scenes of the CTest fixture tools_e2e_scenes (tests/tools/render_e2e.py) for the
 * JVM tests of both paths: frames, guide rectangles and ground truth. The folder is the system
 * property tavrel.scenes or else tools/e2e beside the library; without it the tests fail.
 */
final class ReaderScenes {
    private ReaderScenes() {}

    /** A tile of the ground truth: face in crop pixels, kind, sideways. */
    record TruthTile(int x, int y, int w, int h, int kind, boolean sideways) {
        /** The face as a box (crop pixels). */
        TavrelReader.Box box() {
            return new TavrelReader.Box(x, y, w, h);
        }
    }

    /** One scene: its NV21 frame, size, guide rectangle and true rows by name. */
    record Scene(String name, byte[] nv21, int width, int height, TavrelReader.Box guide,
            Map<String, List<TruthTile>> rows) {
        /** A fresh copy of the frame. */
        byte[] frame() {
            return nv21.clone();
        }
    }

    static Path libraryDir() {
        return Path.of(System.getProperty("java.library.path", "").split(java.io.File.pathSeparator)[0]);
    }

    static Path dir() {
        String d = System.getProperty("tavrel.scenes");
        Path p = d != null ? Path.of(d) : libraryDir().resolve("tools").resolve("e2e");
        if (!Files.exists(p.resolve("scenes.txt"))) {
            throw new IllegalStateException("no rendered scenes in " + p + " (the CTest fixture tools_e2e_scenes makes them)");
        }
        return p;
    }

    static Scene load(String name) {
        try {
            Path d = dir();
            int w = 0, h = 0;
            TavrelReader.Box guide = null;
            Map<String, List<TruthTile>> rows = new LinkedHashMap<>();
            List<TruthTile> current = null;
            for (String line : Files.readAllLines(d.resolve(name + ".truth.txt"))) {
                String[] f = line.trim().split(" ");
                switch (f[0]) {
                    case "frame" -> {
                        w = Integer.parseInt(f[1]);
                        h = Integer.parseInt(f[2]);
                    }
                    case "crop" -> guide = new TavrelReader.Box(Integer.parseInt(f[1]), Integer.parseInt(f[2]),
                            Integer.parseInt(f[3]), Integer.parseInt(f[4]));
                    case "row" -> {
                        current = new ArrayList<>();
                        rows.put(f[1], current);
                    }
                    case "tile" -> current.add(new TruthTile(Integer.parseInt(f[1]), Integer.parseInt(f[2]),
                            Integer.parseInt(f[3]), Integer.parseInt(f[4]), Integer.parseInt(f[5]), f[6].equals("1")));
                    default -> throw new IllegalStateException("unexpected truth line " + line);
                }
            }
            return new Scene(name, Files.readAllBytes(d.resolve(name + ".nv21")), w, h, guide, rows);
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    /** Intersection over union of two boxes (0 when they do not overlap). */
    static double iou(TavrelReader.Box a, TavrelReader.Box b) {
        int iw = Math.min(a.x() + a.width(), b.x() + b.width()) - Math.max(a.x(), b.x());
        int ih = Math.min(a.y() + a.height(), b.y() + b.height()) - Math.max(a.y(), b.y());
        if (iw <= 0 || ih <= 0) return 0;
        double inter = (double) iw * ih;
        return inter / ((double) a.width() * a.height() + (double) b.width() * b.height() - inter);
    }

    /** The templates of a sheet scene, registered through TavrelReader. */
    static byte[] templates(String sheet) {
        Scene s = load(sheet);
        TavrelReader.Registration r = TavrelReader.registerSheet(s.nv21, s.width, s.height, s.guide);
        if (!r.ok()) throw new IllegalStateException(sheet + ": " + r.failure());
        return r.templates();
    }
}
