package jp.quindar.belsin.tavrelUtil;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import jp.quindar.belsin.tavrelUtil.ReaderScenes.Scene;
import jp.quindar.belsin.tavrelUtil.ReaderScenes.TruthTile;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * TavrelReader's registration and reading on the rendered scenes: against the ground truth, against
 * the tavrel tool's reading of the same frames, and from 8 threads at once.
 */
class ReaderTest {
    /** Hand scenes and the sheet each is read with. */
    private static final Map<String, String> HANDS = Map.of("hand-640-long", "sheet-640", "hand-640-usual",
            "sheet-640", "hand-1280-long", "sheet-1280");

    private static TavrelReader.Hand read(Scene s, byte[] templates) {
        return TavrelReader.readHand(s.nv21(), s.width(), s.height(), s.guide(), templates);
    }

    @Test
    void registrationLocatesEverySlotAndGivesLoadableTemplates() {
        for (String name : List.of("sheet-640", "sheet-1280")) {
            Scene s = ReaderScenes.load(name);
            TavrelReader.Registration r = TavrelReader.registerSheet(s.nv21(), s.width(), s.height(), s.guide());
            assertTrue(r.ok(), name + ": " + r.failure());
            assertEquals("", r.failure());
            assertTrue(r.found() >= 34, name + " found " + r.found());
            List<TruthTile> truth = new ArrayList<>();
            for (List<TruthTile> row : s.rows().values()) truth.addAll(row);
            for (int k = 0; k < TavrelReader.KINDS; k++) {
                TruthTile t = truth.get(k);
                TavrelReader.Box expected = new TavrelReader.Box(t.x() + s.guide().x(), t.y() + s.guide().y(),
                        t.w(), t.h());
                assertTrue(ReaderScenes.iou(r.slot(k), expected) >= 0.7, name + " slot " + k + " " + r.slot(k) + " vs " + expected);
            }
            byte[] templates = r.templates();
            assertEquals("TAVRELRT", new String(templates, 0, 8, StandardCharsets.US_ASCII));
            templates[0] ^= 1;
            assertArrayEquals(r.templates(), ReaderScenes.templates(name), "templates() hands out copies");
        }
    }

    @Test
    void aSheetOutsideTheGuideIsAFailureWithAReasonNotAnException() {
        Scene s = ReaderScenes.load("sheet-1280");
        TavrelReader.Box corner = new TavrelReader.Box(0, 0, 200, 120);
        TavrelReader.Registration r = TavrelReader.registerSheet(s.nv21(), s.width(), s.height(), corner);
        assertFalse(r.ok());
        assertFalse(r.failure().isEmpty());
        assertNull(r.templates());
    }

    @Test
    void handsAreReadTileForTileAsTheTruthHasThem() {
        for (Map.Entry<String, String> e : HANDS.entrySet()) {
            Scene s = ReaderScenes.load(e.getKey());
            TavrelReader.Hand hand = read(s, ReaderScenes.templates(e.getValue()));
            for (TavrelReader.Row row : hand.rows()) {
                List<TruthTile> truth = s.rows().getOrDefault(row.name(), List.of());
                String where = s.name() + " " + row.name();
                assertEquals(truth.size(), row.tiles().size(), where + ": " + row);
                for (int i = 0; i < truth.size(); i++) {
                    TruthTile t = truth.get(i);
                    TavrelReader.Tile tile = row.tiles().get(i);
                    assertEquals(t.kind(), tile.kind(), where + " tile " + i);
                    assertEquals(t.sideways(), tile.sideways(), where + " tile " + i + " sideways");
                    TavrelReader.Box expected = new TavrelReader.Box(t.x() + s.guide().x(), t.y() + s.guide().y(),
                            t.w(), t.h());
                    assertTrue(ReaderScenes.iou(tile.box(), expected) >= 0.6, where + " tile " + i + " box " + tile.box());
                    assertFalse(tile.name().isEmpty());
                    assertTrue(tile.confidence() >= 0 && tile.confidence() <= 1);
                }
            }
            assertThrows(UnsupportedOperationException.class, () -> hand.rows().clear());
            assertThrows(UnsupportedOperationException.class, () -> hand.hand().tiles().clear());
        }
    }

    // ---- the tool's reading of the same frames ---------------------------------------------

    private static String run(List<String> command) throws IOException, InterruptedException {
        ProcessBuilder pb = new ProcessBuilder(command);
        pb.environment().put("TAVREL_LOG", "");
        pb.redirectErrorStream(false);
        Process p = pb.start();
        byte[] out = p.getInputStream().readAllBytes();
        byte[] err = p.getErrorStream().readAllBytes();
        int status = p.waitFor();
        if (status != 0) {
            throw new IllegalStateException(command + " failed (" + status + "): " + new String(err, StandardCharsets.UTF_8));
        }
        return new String(out, StandardCharsets.UTF_8);
    }

    private static String crop(TavrelReader.Box b) {
        return b.x() + "," + b.y() + "," + b.width() + "," + b.height();
    }

    @Test
    void theToolAndTheJavaApiReadTheSameTiles(@TempDir Path tmp) throws Exception {
        Path tavrel = ReaderScenes.libraryDir().resolve("tavrel");
        assertTrue(Files.isExecutable(tavrel), "the tavrel tool beside the library: " + tavrel);
        Path dir = ReaderScenes.dir();
        for (Map.Entry<String, String> e : HANDS.entrySet()) {
            Scene sheet = ReaderScenes.load(e.getValue());
            Path rt = tmp.resolve(e.getValue() + ".rt");
            run(List.of(tavrel.toString(), "register", dir.resolve(sheet.name() + ".nv21").toString(), "--size",
                    sheet.width() + "x" + sheet.height(), "--crop", crop(sheet.guide()), "-o", rt.toString()));
            byte[] templates = ReaderScenes.templates(e.getValue());
            assertArrayEquals(Files.readAllBytes(rt), templates, sheet.name() + ": the same templates");

            Scene s = ReaderScenes.load(e.getKey());
            String json = run(List.of(tavrel.toString(), "read", dir.resolve(s.name() + ".nv21").toString(), "--size",
                    s.width() + "x" + s.height(), "--samples", rt.toString(), "--crop", crop(s.guide()), "--json"));
            @SuppressWarnings("unchecked")
            List<Object> toolRows = (List<Object>) ((Map<String, Object>) MiniJson.parse(json)).get("rows");
            TavrelReader.Hand hand = read(s, templates);
            assertEquals(3, toolRows.size());
            for (int r = 0; r < 3; r++) {
                @SuppressWarnings("unchecked")
                Map<String, Object> toolRow = (Map<String, Object>) toolRows.get(r);
                TavrelReader.Row row = hand.rows().get(r);
                assertEquals(toolRow.get("name"), row.name());
                @SuppressWarnings("unchecked")
                List<Object> toolTiles = (List<Object>) toolRow.get("tiles");
                String where = s.name() + " " + row.name();
                assertEquals(toolTiles.size(), row.tiles().size(), where);
                for (int i = 0; i < toolTiles.size(); i++) {
                    @SuppressWarnings("unchecked")
                    Map<String, Object> t = (Map<String, Object>) toolTiles.get(i);
                    TavrelReader.Tile tile = row.tiles().get(i);
                    TavrelReader.Box box = new TavrelReader.Box(MiniJson.integer(t, "x"), MiniJson.integer(t, "y"),
                            MiniJson.integer(t, "w"), MiniJson.integer(t, "h"));
                    assertEquals(box, tile.box(), where + " tile " + i);
                    assertEquals(MiniJson.integer(t, "kind"), tile.kind(), where + " tile " + i);
                    assertEquals(t.get("sideways"), tile.sideways(), where + " tile " + i);
                    assertEquals(t.get("uncertain"), tile.uncertain(), where + " tile " + i);
                    assertEquals(t.get("red"), tile.red(), where + " tile " + i);
                }
            }
        }
    }

    // ---- threads -----------------------------------------------------------------------------

    @Test
    void eightThreadsGetWhatOneThreadGets() throws Exception {
        Scene sheet = ReaderScenes.load("sheet-1280");
        Scene handScene = ReaderScenes.load("hand-1280-long");
        Scene small = ReaderScenes.load("hand-640-usual");
        TavrelReader.Registration registration =
                TavrelReader.registerSheet(sheet.nv21(), sheet.width(), sheet.height(), sheet.guide());
        byte[] templates = registration.templates();
        TavrelReader.Hand hand = read(handScene, templates);
        TavrelReader.Hand smallHand = read(small, ReaderScenes.templates("sheet-640"));
        byte[] smallTemplates = ReaderScenes.templates("sheet-640");
        TavrelReader.Preview first =
                TavrelReader.checkPreview(handScene.nv21(), handScene.width(), handScene.height(), handScene.guide(), null);
        TavrelReader.Preview second = TavrelReader.checkPreview(handScene.nv21(), handScene.width(),
                handScene.height(), handScene.guide(), first.signature());

        ExecutorService pool = Executors.newFixedThreadPool(8);
        try {
            List<Future<String>> results = new ArrayList<>();
            for (int t = 0; t < 8; t++) {
                final int id = t;
                results.add(pool.submit(() -> {
                    for (int k = 0; k < 3; k++) {
                        // Each thread works on its own copies, in its own order.
                        switch ((id + k) % 4) {
                            case 0 -> {
                                if (!registration.equals(TavrelReader.registerSheet(sheet.frame(), sheet.width(),
                                        sheet.height(), sheet.guide()))) return "registration differs";
                            }
                            case 1 -> {
                                if (!hand.equals(read(handScene, templates.clone()))) return "hand differs";
                            }
                            case 2 -> {
                                if (!smallHand.equals(read(small, smallTemplates.clone()))) return "small hand differs";
                            }
                            default -> {
                                TavrelReader.Preview p = TavrelReader.checkPreview(handScene.frame(),
                                        handScene.width(), handScene.height(), handScene.guide(), first.signature());
                                if (!second.equals(p)) return "preview differs";
                            }
                        }
                    }
                    return "";
                }));
            }
            for (Future<String> f : results) assertEquals("", f.get());
        } finally {
            pool.shutdown();
        }
    }

    /** A small JSON reader for the tool's output: objects, arrays, strings, numbers, booleans, null. */
    static final class MiniJson {
        private final String s;
        private int i;

        private MiniJson(String s) {
            this.s = s;
        }

        static Object parse(String text) {
            MiniJson p = new MiniJson(text);
            Object v = p.value();
            p.space();
            if (p.i != text.length()) throw new IllegalArgumentException("trailing text at " + p.i);
            return v;
        }

        static int integer(Map<String, Object> m, String key) {
            Object v = m.get(key);
            assertNotNull(v, "no " + key + " in " + m);
            return (int) Math.round((Double) v);
        }

        private void space() {
            while (i < s.length() && Character.isWhitespace(s.charAt(i))) i++;
        }

        private Object value() {
            space();
            char c = s.charAt(i);
            if (c == '{') {
                i++;
                Map<String, Object> m = new LinkedHashMap<>();
                space();
                if (s.charAt(i) == '}') {
                    i++;
                    return m;
                }
                while (true) {
                    space();
                    String key = string();
                    space();
                    expect(':');
                    m.put(key, value());
                    space();
                    if (s.charAt(i++) == '}') return m;
                }
            }
            if (c == '[') {
                i++;
                List<Object> l = new ArrayList<>();
                space();
                if (s.charAt(i) == ']') {
                    i++;
                    return l;
                }
                while (true) {
                    l.add(value());
                    space();
                    if (s.charAt(i++) == ']') return l;
                }
            }
            if (c == '"') return string();
            if (s.startsWith("true", i)) {
                i += 4;
                return Boolean.TRUE;
            }
            if (s.startsWith("false", i)) {
                i += 5;
                return Boolean.FALSE;
            }
            if (s.startsWith("null", i)) {
                i += 4;
                return null;
            }
            int start = i;
            while (i < s.length() && "+-0123456789.eE".indexOf(s.charAt(i)) >= 0) i++;
            return Double.parseDouble(s.substring(start, i));
        }

        private void expect(char c) {
            if (s.charAt(i++) != c) throw new IllegalArgumentException("expected " + c + " at " + (i - 1));
        }

        private String string() {
            expect('"');
            StringBuilder b = new StringBuilder();
            while (true) {
                char c = s.charAt(i++);
                if (c == '"') return b.toString();
                if (c == '\\') {
                    char e = s.charAt(i++);
                    switch (e) {
                        case 'u' -> {
                            b.append((char) Integer.parseInt(s.substring(i, i + 4), 16));
                            i += 4;
                        }
                        case 'n' -> b.append('\n');
                        case 't' -> b.append('\t');
                        default -> b.append(e);
                    }
                } else {
                    b.append(c);
                }
            }
        }
    }
}
