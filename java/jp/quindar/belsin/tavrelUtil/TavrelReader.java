package jp.quindar.belsin.tavrelUtil;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.Objects;

/**
 * The robust reader of libTavrelUtil.so: registers a photographed sample sheet into templates,
 * reads a photographed winning hand into its three rows of recognised tiles, and checks live
 * preview frames for whether they are worth reading.
 *
 * <p>Every method takes an NV21 camera frame of {@code width} x {@code height} (at least
 * {@code width * height + width * ceil(height / 2)} bytes) and the guide rectangle in frame
 * pixels, which must lie wholly inside the frame. Results are immutable and give every
 * position in frame pixels. The methods keep nothing between calls and may run on any number
 * of threads at once; a frame may be reused or changed after a call returns.
 *
 * <p>Bad arguments throw {@link NullPointerException} (a null array or rectangle) or
 * {@link IllegalArgumentException} (a non-positive size, a frame too short for its size, a guide
 * rectangle outside the frame, templates or a signature that cannot be parsed) before any work;
 * a failure of the native side (memory) throws {@link OutOfMemoryError} or
 * {@link IllegalStateException}. No call returns a partial result.
 */
public final class TavrelReader {
    static {
        System.loadLibrary("TavrelUtil");
    }

    /** The number of tile kinds; a kind is the library's sample number 0 to 33. */
    public static final int KINDS = 34;
    /** The slots of a sample sheet: 4 rows of 9, the 34 kinds in sample-number order and two spare. */
    public static final int SHEET_SLOTS = 36;

    private TavrelReader() {}

    private static native Object[] nativeRegisterSheet(byte[] frame, int width, int height, int cropX, int cropY,
            int cropW, int cropH);

    private static native Object[] nativeReadHand(byte[] frame, int width, int height, int cropX, int cropY,
            int cropW, int cropH, byte[] templates);

    private static native Object[] nativeCheckPreview(byte[] frame, int width, int height, int cropX, int cropY,
            int cropW, int cropH, byte[] previous);

    /**
     * Registers a sample sheet: finds its 4 x 9 slots inside the guide rectangle and builds the
     * templates that {@link #readHand} recognises tiles with. A sheet that cannot be registered
     * (a row with the wrong number of tiles, a face cut off by the guide rectangle) is not an
     * error: the result says why.
     *
     * @param nv21 the NV21 frame
     * @param width frame width, pixels (positive)
     * @param height frame height, pixels (positive)
     * @param guide the guide rectangle around the sheet, inside the frame
     * @return the registration, with the templates when it succeeded
     * @throws NullPointerException when nv21 or guide is null
     * @throws IllegalArgumentException for a non-positive size, a short frame or a guide outside the frame
     */
    public static Registration registerSheet(byte[] nv21, int width, int height, Box guide) {
        Objects.requireNonNull(guide, "guide is null");
        Object[] packed = nativeRegisterSheet(nv21, width, height, guide.x, guide.y, guide.width, guide.height);
        return Registration.unpack(packed);
    }

    /**
     * Reads a winning hand inside the guide rectangle: the dora indicators in its top band, the
     * hand tiles in the middle and the called tiles at the bottom, each tile recognised against
     * the templates, and the checks of the hand.
     *
     * @param nv21 the NV21 frame
     * @param width frame width, pixels (positive)
     * @param height frame height, pixels (positive)
     * @param guide the guide rectangle around the hand, inside the frame
     * @param templates templates from {@link Registration#templates()}
     * @return the hand read
     * @throws NullPointerException when nv21, guide or templates is null
     * @throws IllegalArgumentException for a non-positive size, a short frame, a guide outside the frame,
     *     or templates that do not parse (the message gives the reason)
     */
    public static Hand readHand(byte[] nv21, int width, int height, Box guide, byte[] templates) {
        Objects.requireNonNull(guide, "guide is null");
        Object[] packed = nativeReadHand(nv21, width, height, guide.x, guide.y, guide.width, guide.height, templates);
        return Hand.unpack(packed, guide);
    }

    /**
     * Checks one live preview frame: the rows inside the guide rectangle and their tile counts,
     * rows cut by its edge, focus, exposure and whether the camera held still since the previous
     * frame. Fast enough for every preview frame (well under 2 ms at 1280 x 720 on one core).
     * Pass the {@link Preview#signature()} of the previous frame's check to measure stillness;
     * the library keeps nothing itself.
     *
     * @param nv21 the NV21 frame
     * @param width frame width, pixels (positive)
     * @param height frame height, pixels (positive)
     * @param guide the guide rectangle, inside the frame
     * @param previousSignature the signature of the frame before, or null for the first frame
     * @return the verdict; {@link Preview#ready()} says whether to take the picture
     * @throws NullPointerException when nv21 or guide is null
     * @throws IllegalArgumentException for a non-positive size, a short frame, a guide outside the frame,
     *     or a previous signature that is no signature
     */
    public static Preview checkPreview(byte[] nv21, int width, int height, Box guide, byte[] previousSignature) {
        Objects.requireNonNull(guide, "guide is null");
        Object[] packed = nativeCheckPreview(nv21, width, height, guide.x, guide.y, guide.width, guide.height,
                previousSignature);
        return Preview.unpack(packed, guide);
    }

    /** Reads the packed result of a native call in order. */
    private static final class Unpacker {
        private final int[] ints;
        private final float[] floats;
        private final String[] texts;
        private int i, f, t;

        Unpacker(Object[] packed) {
            ints = (int[]) packed[0];
            floats = (float[]) packed[1];
            texts = (String[]) packed[2];
        }

        int nextInt() {
            return ints[i++];
        }

        boolean nextFlag() {
            return ints[i++] != 0;
        }

        float nextFloat() {
            return floats[f++];
        }

        String nextText() {
            return texts[t++];
        }

        Box nextBox() {
            int x = nextInt(), y = nextInt(), w = nextInt(), h = nextInt();
            return new Box(x, y, w, h);
        }
    }

    private static <T> List<T> frozen(List<T> list) {
        return Collections.unmodifiableList(new ArrayList<T>(list));
    }

    /** An axis-aligned rectangle in frame pixels: columns x .. x + width - 1, rows y .. y + height - 1. */
    public static final class Box {
        private final int x, y, width, height;

        /**
         * A rectangle.
         *
         * @param x left column
         * @param y top row
         * @param width width, pixels
         * @param height height, pixels
         */
        public Box(int x, int y, int width, int height) {
            this.x = x;
            this.y = y;
            this.width = width;
            this.height = height;
        }

        /** @return the left column */
        public int x() {
            return x;
        }

        /** @return the top row */
        public int y() {
            return y;
        }

        /** @return the width, pixels */
        public int width() {
            return width;
        }

        /** @return the height, pixels */
        public int height() {
            return height;
        }

        /** Equal when all four values are. */
        @Override
        public boolean equals(Object o) {
            if (!(o instanceof Box)) return false;
            Box b = (Box) o;
            return x == b.x && y == b.y && width == b.width && height == b.height;
        }

        /** A hash of the four values. */
        @Override
        public int hashCode() {
            return Objects.hash(x, y, width, height);
        }

        /** The rectangle as "(x, y) w x h". */
        @Override
        public String toString() {
            return "(" + x + ", " + y + ") " + width + "x" + height;
        }
    }

    /** The outcome of {@link #registerSheet}: the slots found and the templates when it succeeded. */
    public static final class Registration {
        private final boolean ok;
        private final String failure;
        private final int found;
        private final List<Box> slots;
        private final float angleDeg;
        private final byte[] templates;

        private Registration(boolean ok, String failure, int found, List<Box> slots, float angleDeg,
                byte[] templates) {
            this.ok = ok;
            this.failure = failure;
            this.found = found;
            this.slots = slots;
            this.angleDeg = angleDeg;
            this.templates = templates;
        }

        static Registration unpack(Object[] packed) {
            Unpacker u = new Unpacker(packed);
            boolean ok = u.nextFlag();
            int found = u.nextInt();
            List<Box> slots = new ArrayList<>();
            for (int k = 0; k < SHEET_SLOTS; k++) {
                Box b = u.nextBox();
                slots.add(b.width > 0 && b.height > 0 ? b : null);
            }
            float angle = u.nextFloat();
            String failure = u.nextText();
            return new Registration(ok, failure, found, frozen(slots), angle, ok ? (byte[]) packed[3] : null);
        }

        /** @return true when the sheet was registered and {@link #templates()} holds its templates */
        public boolean ok() {
            return ok;
        }

        /** @return why registration failed, for users; empty when it succeeded */
        public String failure() {
            return failure;
        }

        /** @return the number of slots located */
        public int found() {
            return found;
        }

        /**
         * The face of one slot.
         *
         * @param index slot number 0 to 35 in reading order (slot k holds kind k for k below 34)
         * @return its face in frame pixels, or null when the slot was not located
         * @throws IndexOutOfBoundsException for an index outside 0 to 35
         */
        public Box slot(int index) {
            return slots.get(index);
        }

        /** @return the slant of the sheet, degrees (positive when it falls to the right) */
        public float angleDeg() {
            return angleDeg;
        }

        /**
         * The templates to store and pass to {@link TavrelReader#readHand}: the reader's template
         * format (magic "TAVRELRT", version 3: the faces, the shape, the ink colour of the sheet's fives and of every kind).
         *
         * @return a fresh copy of the templates, or null when registration failed
         */
        public byte[] templates() {
            return templates == null ? null : templates.clone();
        }

        /** Equal when every field (the templates' bytes included) is. */
        @Override
        public boolean equals(Object o) {
            if (!(o instanceof Registration)) return false;
            Registration r = (Registration) o;
            return ok == r.ok && found == r.found && Float.compare(angleDeg, r.angleDeg) == 0
                    && failure.equals(r.failure) && slots.equals(r.slots) && Arrays.equals(templates, r.templates);
        }

        /** A hash of the fields. */
        @Override
        public int hashCode() {
            return Objects.hash(ok, found, angleDeg, failure, slots) * 31 + Arrays.hashCode(templates);
        }

        /** The outcome in one line. */
        @Override
        public String toString() {
            return ok ? "registered " + found + " slots" : "not registered (" + found + " slots): " + failure;
        }
    }

    /** One tile of a hand read. */
    public static final class Tile {
        private final Box box;
        private final boolean sideways, uncertain, partial, red;
        private final int kind, runnerUp;
        private final String name, runnerUpName;
        private final float confidence;

        private Tile(Box box, boolean sideways, int kind, String name, float confidence, boolean uncertain,
                int runnerUp, String runnerUpName, boolean partial, boolean red) {
            this.box = box;
            this.sideways = sideways;
            this.kind = kind;
            this.name = name;
            this.confidence = confidence;
            this.uncertain = uncertain;
            this.runnerUp = runnerUp;
            this.runnerUpName = runnerUpName;
            this.partial = partial;
            this.red = red;
        }

        /** @return the tile's face in frame pixels (the bounding box of a slanted face, clipped to the guide) */
        public Box box() {
            return box;
        }

        /** @return true when the tile lies sideways (a called tile turned to show who it came from) */
        public boolean sideways() {
            return sideways;
        }

        /** @return the kind as the library's sample number, 0 to 33 */
        public int kind() {
            return kind;
        }

        /** @return the kind's name, e.g. "WANZU_1" */
        public String name() {
            return name;
        }

        /** @return how clearly the kind beats every other, 0 to 1 */
        public float confidence() {
            return confidence;
        }

        /** @return true when the confidence is low or the face is cut off: the app should ask */
        public boolean uncertain() {
            return uncertain;
        }

        /** @return the nearest other kind (sample number), or -1 */
        public int runnerUp() {
            return runnerUp;
        }

        /** @return the nearest other kind's name, empty when there is none */
        public String runnerUpName() {
            return runnerUpName;
        }

        /** @return true when the guide rectangle's edge cuts the face */
        public boolean partial() {
            return partial;
        }

        /** @return true when the tile is a five of a suit printed in red (a red five; its kind is the five) */
        public boolean red() {
            return red;
        }

        /** Equal when every field is. */
        @Override
        public boolean equals(Object o) {
            if (!(o instanceof Tile)) return false;
            Tile t = (Tile) o;
            return box.equals(t.box) && sideways == t.sideways && kind == t.kind && name.equals(t.name)
                    && Float.compare(confidence, t.confidence) == 0 && uncertain == t.uncertain
                    && runnerUp == t.runnerUp && runnerUpName.equals(t.runnerUpName) && partial == t.partial
                    && red == t.red;
        }

        /** A hash of the fields. */
        @Override
        public int hashCode() {
            return Objects.hash(box, sideways, kind, name, confidence, uncertain, runnerUp, runnerUpName, partial, red);
        }

        /** The tile as its name ("NAME?" when uncertain, in brackets when sideways) and box. */
        @Override
        public String toString() {
            String n = name + (red ? "(red)" : "") + (uncertain ? "?" : "");
            return (sideways ? "[" + n + "]" : n) + " " + box;
        }
    }

    /** One row of a hand read: "dora", "hand" or "called", and its tiles left to right. */
    public static final class Row {
        private final String name;
        private final Box band;
        private final float angleDeg;
        private final boolean cutOff;
        private final List<Tile> tiles;

        private Row(String name, Box band, float angleDeg, boolean cutOff, List<Tile> tiles) {
            this.name = name;
            this.band = band;
            this.angleDeg = angleDeg;
            this.cutOff = cutOff;
            this.tiles = tiles;
        }

        /** @return "dora", "hand" or "called" */
        public String name() {
            return name;
        }

        /** @return the band of the guide rectangle the row is looked for in, frame pixels */
        public Box band() {
            return band;
        }

        /** @return the row's slant, degrees (positive when it falls to the right) */
        public float angleDeg() {
            return angleDeg;
        }

        /** @return true when a tile of the row touches the guide rectangle's edge */
        public boolean cutOff() {
            return cutOff;
        }

        /** @return the tiles left to right (unmodifiable; empty when the row was not found) */
        public List<Tile> tiles() {
            return tiles;
        }

        /** Equal when every field is. */
        @Override
        public boolean equals(Object o) {
            if (!(o instanceof Row)) return false;
            Row r = (Row) o;
            return name.equals(r.name) && band.equals(r.band) && Float.compare(angleDeg, r.angleDeg) == 0
                    && cutOff == r.cutOff && tiles.equals(r.tiles);
        }

        /** A hash of the fields. */
        @Override
        public int hashCode() {
            return Objects.hash(name, band, angleDeg, cutOff, tiles);
        }

        /** The row as "name (count): tiles". */
        @Override
        public String toString() {
            StringBuilder s = new StringBuilder(name + " (" + tiles.size() + "):");
            for (Tile t : tiles) s.append(' ').append(t);
            return s.toString();
        }
    }

    /** One check on a hand read: a code and a message for users. */
    public static final class Check {
        /** The hand with its called melds does not hold 14 tiles. */
        public static final String TILE_COUNT = "tile_count";
        /** A kind is seen more than the four a set holds. */
        public static final String KIND_OVER_FOUR = "kind_over_four";
        /** A tile is uncertain. */
        public static final String UNCERTAIN = "uncertain";
        /** A row touches the guide rectangle's edge. */
        public static final String CUT_OFF = "cut_off";

        private final String code, message;

        private Check(String code, String message) {
            this.code = code;
            this.message = message;
        }

        /** @return the code, one of the constants of this class */
        public String code() {
            return code;
        }

        /** @return the message for users */
        public String message() {
            return message;
        }

        /** Equal when code and message are. */
        @Override
        public boolean equals(Object o) {
            return o instanceof Check && code.equals(((Check) o).code) && message.equals(((Check) o).message);
        }

        /** A hash of code and message. */
        @Override
        public int hashCode() {
            return Objects.hash(code, message);
        }

        /** The check as "code: message". */
        @Override
        public String toString() {
            return code + ": " + message;
        }
    }

    /** A hand read by {@link #readHand}: the three rows and the checks. */
    public static final class Hand {
        private final int guideWidth, guideHeight;
        private final List<Row> rows;
        private final List<Check> checks;

        private Hand(int guideWidth, int guideHeight, List<Row> rows, List<Check> checks) {
            this.guideWidth = guideWidth;
            this.guideHeight = guideHeight;
            this.rows = rows;
            this.checks = checks;
        }

        static Hand unpack(Object[] packed, Box guide) {
            Unpacker u = new Unpacker(packed);
            int gw = u.nextInt(), gh = u.nextInt();
            List<Row> rows = new ArrayList<>();
            for (int r = 0; r < 3; r++) {
                int bandY = u.nextInt(), bandH = u.nextInt();
                boolean cut = u.nextFlag();
                int n = u.nextInt();
                float angle = u.nextFloat();
                String name = u.nextText();
                List<Tile> tiles = new ArrayList<>();
                for (int i = 0; i < n; i++) {
                    Box box = u.nextBox();
                    boolean sideways = u.nextFlag();
                    int kind = u.nextInt();
                    boolean uncertain = u.nextFlag();
                    int runnerUp = u.nextInt();
                    boolean partial = u.nextFlag();
                    boolean red = u.nextFlag();
                    float confidence = u.nextFloat();
                    String tileName = u.nextText(), runnerUpName = u.nextText();
                    tiles.add(new Tile(box, sideways, kind, tileName, confidence, uncertain, runnerUp, runnerUpName,
                            partial, red));
                }
                rows.add(new Row(name, new Box(guide.x, bandY, gw, bandH), angle, cut, frozen(tiles)));
            }
            int checkCount = u.nextInt();
            List<Check> checks = new ArrayList<>();
            for (int c = 0; c < checkCount; c++) {
                String code = u.nextText();
                checks.add(new Check(code, u.nextText()));
            }
            return new Hand(gw, gh, frozen(rows), frozen(checks));
        }

        /** @return the three rows: dora, hand, called (unmodifiable) */
        public List<Row> rows() {
            return rows;
        }

        /** @return the dora indicators' row */
        public Row dora() {
            return rows.get(0);
        }

        /** @return the hand tiles' row */
        public Row hand() {
            return rows.get(1);
        }

        /** @return the called tiles' row */
        public Row called() {
            return rows.get(2);
        }

        /** @return the checks that failed (unmodifiable; empty when the hand passed them all) */
        public List<Check> checks() {
            return checks;
        }

        /** @return the guide rectangle's width, pixels */
        public int guideWidth() {
            return guideWidth;
        }

        /** @return the guide rectangle's height, pixels */
        public int guideHeight() {
            return guideHeight;
        }

        /** Equal when rows and checks are. */
        @Override
        public boolean equals(Object o) {
            if (!(o instanceof Hand)) return false;
            Hand h = (Hand) o;
            return guideWidth == h.guideWidth && guideHeight == h.guideHeight && rows.equals(h.rows)
                    && checks.equals(h.checks);
        }

        /** A hash of rows and checks. */
        @Override
        public int hashCode() {
            return Objects.hash(guideWidth, guideHeight, rows, checks);
        }

        /** The hand as one line per row, then one per check. */
        @Override
        public String toString() {
            StringBuilder s = new StringBuilder();
            for (Row r : rows) s.append(r).append('\n');
            for (Check c : checks) s.append("check ").append(c).append('\n');
            return s.toString();
        }
    }

    /** A row as the preview check sees it. */
    public static final class PreviewRow {
        private final String name;
        private final boolean found, cutOff;
        private final int tiles;
        private final Box box;

        private PreviewRow(String name, boolean found, int tiles, boolean cutOff, Box box) {
            this.name = name;
            this.found = found;
            this.tiles = tiles;
            this.cutOff = cutOff;
            this.box = box;
        }

        /** @return "dora", "hand" or "called" */
        public String name() {
            return name;
        }

        /** @return true when tiles were found in the row's band */
        public boolean found() {
            return found;
        }

        /** @return the number of tiles found */
        public int tiles() {
            return tiles;
        }

        /** @return true when a tile of the row touches the guide rectangle's edge */
        public boolean cutOff() {
            return cutOff;
        }

        /** @return the rows of the frame the row's tiles cover, across the guide's width; null when not found */
        public Box box() {
            return box;
        }

        /** Equal when every field is. */
        @Override
        public boolean equals(Object o) {
            if (!(o instanceof PreviewRow)) return false;
            PreviewRow r = (PreviewRow) o;
            return name.equals(r.name) && found == r.found && tiles == r.tiles && cutOff == r.cutOff
                    && Objects.equals(box, r.box);
        }

        /** A hash of the fields. */
        @Override
        public int hashCode() {
            return Objects.hash(name, found, tiles, cutOff, box);
        }

        /** The row as "name: count tiles". */
        @Override
        public String toString() {
            return name + ": " + (found ? tiles + " tiles" + (cutOff ? ", cut off" : "") : "not found");
        }
    }

    /**
     * The verdict of {@link #checkPreview} on one frame. The frame is {@link #ready()} when
     * every one of these holds (otherwise {@link #reasons()} names what is missing):
     * <ul>
     *   <li>the hand row is found ({@link #NO_HAND_ROW});</li>
     *   <li>no row found touches the guide rectangle's edge ({@link #CUT_OFF});</li>
     *   <li>focus is at least 0.45 ({@link #BLURRED}): sharp frames measure 1 or more, a 3-pixel blur
     *       about 0.55, a 5-pixel blur 0.36;</li>
     *   <li>the brightest 2 % of the guide rectangle (the tile faces) reach gray level 80
     *       ({@link #TOO_DARK}), and at most 12 % of it is clipped white, level 250 or more
     *       ({@link #TOO_BRIGHT});</li>
     *   <li>a previous signature of the same frame and guide size was given ({@link #NO_PREVIOUS}) and
     *       the picture moved at most 2 pixels either way against it, its brightness profiles changing
     *       by at most 6 gray levels once aligned ({@link #MOVING}).</li>
     * </ul>
     */
    public static final class Preview {
        /** Reason: no tiles in the hand band. */
        public static final String NO_HAND_ROW = "no_hand_row";
        /** Reason: a row touches the guide rectangle's edge. */
        public static final String CUT_OFF = "cut_off";
        /** Reason: focus below the threshold. */
        public static final String BLURRED = "blurred";
        /** Reason: the tiles are too dark. */
        public static final String TOO_DARK = "too_dark";
        /** Reason: too much of the picture is clipped white. */
        public static final String TOO_BRIGHT = "too_bright";
        /** Reason: no comparable previous signature, stillness unknown. */
        public static final String NO_PREVIOUS = "no_previous";
        /** Reason: the picture moved or changed since the previous frame. */
        public static final String MOVING = "moving";

        private final boolean ready;
        private final List<PreviewRow> rows;
        private final boolean sharp, tooDark, tooBright, compared, still;
        private final float focus, clipped, shiftX, shiftY, profileChange;
        private final int meanLevel, brightLevel;
        private final List<String> reasons;
        private final byte[] signature;

        private Preview(Unpacker u, byte[] signature, int guideX, int guideWidth) {
            ready = u.nextFlag();
            List<PreviewRow> list = new ArrayList<>();
            String[] names = {"dora", "hand", "called"};
            for (String name : names) {
                boolean found = u.nextFlag();
                int tiles = u.nextInt();
                boolean cut = u.nextFlag();
                int y = u.nextInt(), h = u.nextInt();
                list.add(new PreviewRow(name, found, tiles, cut, found ? new Box(guideX, y, guideWidth, h) : null));
            }
            rows = frozen(list);
            sharp = u.nextFlag();
            meanLevel = u.nextInt();
            brightLevel = u.nextInt();
            tooDark = u.nextFlag();
            tooBright = u.nextFlag();
            compared = u.nextFlag();
            still = u.nextFlag();
            int reasonCount = u.nextInt();
            focus = u.nextFloat();
            clipped = u.nextFloat();
            shiftX = u.nextFloat();
            shiftY = u.nextFloat();
            profileChange = u.nextFloat();
            List<String> why = new ArrayList<>();
            for (int i = 0; i < reasonCount; i++) why.add(u.nextText());
            reasons = frozen(why);
            this.signature = signature;
        }

        static Preview unpack(Object[] packed, Box guide) {
            return new Preview(new Unpacker(packed), (byte[]) packed[3], guide.x, guide.width);
        }

        /** @return true when the frame is worth taking: see the class description */
        public boolean ready() {
            return ready;
        }

        /** @return the reason codes of what keeps the frame from being ready (unmodifiable), empty when ready */
        public List<String> reasons() {
            return reasons;
        }

        /** @return the rows dora, hand, called (unmodifiable) */
        public List<PreviewRow> rows() {
            return rows;
        }

        /**
         * @return the focus measure: 4 E[d1^2] / E[d4^2] over the edges of the guide rectangle, d1 and d4
         *     the luma differences over 1 and 4 pixels; independent of contrast, lower the wider the blur
         */
        public float focus() {
            return focus;
        }

        /** @return true when the focus reaches the threshold */
        public boolean sharp() {
            return sharp;
        }

        /** @return the mean luma of the guide rectangle, 0 to 255 */
        public int meanLevel() {
            return meanLevel;
        }

        /** @return the luma of the guide rectangle's brightest 2 %, 0 to 255 */
        public int brightLevel() {
            return brightLevel;
        }

        /** @return the share of clipped white pixels, 0 to 1 */
        public float clipped() {
            return clipped;
        }

        /** @return true when the tiles are too dark to read */
        public boolean tooDark() {
            return tooDark;
        }

        /** @return true when too much of the picture is clipped white */
        public boolean tooBright() {
            return tooBright;
        }

        /** @return true when a previous signature of the same geometry was compared */
        public boolean compared() {
            return compared;
        }

        /** @return the horizontal movement since the previous frame, pixels (0 unless compared) */
        public float shiftX() {
            return shiftX;
        }

        /** @return the vertical movement since the previous frame, pixels (0 unless compared) */
        public float shiftY() {
            return shiftY;
        }

        /** @return how much the brightness profiles changed once aligned, mean gray levels (0 unless compared) */
        public float profileChange() {
            return profileChange;
        }

        /** @return true when compared and the picture held still */
        public boolean still() {
            return still;
        }

        /** @return a fresh copy of this frame's signature, to pass to the next frame's check */
        public byte[] signature() {
            return signature.clone();
        }

        /** Equal when every field (the signature's bytes included) is. */
        @Override
        public boolean equals(Object o) {
            if (!(o instanceof Preview)) return false;
            Preview p = (Preview) o;
            return ready == p.ready && rows.equals(p.rows) && sharp == p.sharp && tooDark == p.tooDark
                    && tooBright == p.tooBright && compared == p.compared && still == p.still
                    && Float.compare(focus, p.focus) == 0 && Float.compare(clipped, p.clipped) == 0
                    && Float.compare(shiftX, p.shiftX) == 0 && Float.compare(shiftY, p.shiftY) == 0
                    && Float.compare(profileChange, p.profileChange) == 0 && meanLevel == p.meanLevel
                    && brightLevel == p.brightLevel && reasons.equals(p.reasons)
                    && Arrays.equals(signature, p.signature);
        }

        /** A hash of the fields. */
        @Override
        public int hashCode() {
            return Objects.hash(ready, rows, focus, meanLevel, brightLevel, shiftX, shiftY, reasons) * 31
                    + Arrays.hashCode(signature);
        }

        /** The verdict in one line. */
        @Override
        public String toString() {
            return (ready ? "ready" : "not ready " + reasons) + " " + rows + String.format(
                    " focus %.2f level %d/%d clipped %.3f shift %.1f,%.1f change %.1f", focus, meanLevel,
                    brightLevel, clipped, shiftX, shiftY, profileChange);
        }
    }
}
