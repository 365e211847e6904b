package jp.quindar.belsin.tavrelUtil;

/**
 * The native methods of libTavrelUtil.so. Every call runs on the calling thread and keeps nothing
 * afterwards. N = width * height, A = cropW * cropH; an NV21 frame holds at least
 * N + width * ceil(height / 2) bytes. A call whose arrays are null or too short, or whose crop lies
 * outside the frame, is refused: it writes no output, logs one line (tag "native") and returns 0.
 */
public final class TavrelUtil {
    static {
        System.loadLibrary("TavrelUtil");
    }

    private TavrelUtil() {}

    /** Black-and-white preview: reads yuv (the NV21 frame), writes N ints of argb (white when r+g+b > 383). */
    public static native void decodeYUV2BIN(byte[] yuv, int width, int height, int[] argb);

    /** Colour preview: reads yuv (the NV21 frame), writes N opaque ARGB ints of argb; logs "test2". */
    public static native void decodeYUV2RGB(byte[] yuv, int width, int height, int[] argb);

    /** Gray preview: reads yuv (the NV21 frame), writes N ints of argb with (r+g+b)/3 in every colour byte. */
    public static native void decodeYUV2GRAY(byte[] yuv, int width, int height, int[] argb);

    /**
     * Sample sheet registration: reads frame; writes A ints of preview and, when the result (the slot count)
     * is above 0, 36 ints of each of xs, ys, ws, hs (crop coordinates) and the 208896-byte sample set.
     */
    public static native int TavrelDetector(byte[] frame, int width, int height, int cropX, int cropY, int cropW,
            int cropH, int[] xs, int[] ys, int[] ws, int[] hs, byte[] sampleSet, int[] preview);

    /**
     * Winning-hand detection: reads frame and params (width, height, cropX, cropY, cropW, cropH); writes
     * counts {tehaiNum, nakiNum, doraNum}, A ints of preview and, for the tiles found, up to 42 ints of each
     * of xs, ys, ws, hs (dora, hand, called), tehaiImages (up to 14 x 6144 bytes), doraImages (12 x 6144),
     * nakiImages (16 x 6144). spareBytes and spareFlags are left as they are. Returns the number of tiles.
     */
    public static native int TavrelResultDetector(byte[] frame, int[] params, int[] xs, int[] ys, int[] ws,
            int[] hs, byte[] spareBytes, boolean[] spareFlags, int[] counts, byte[] tehaiImages,
            byte[] doraImages, byte[] nakiImages, int[] preview);

    /**
     * Hand matching: reads sampleSet (208896 bytes), counts (3 ints) and tehaiImages (tehaiNum x 6144 bytes,
     * tehaiNum 0 to 14); logs the nearest kind of every hand tile; writes the fixed code lists tehaiCodes
     * (12 bytes), doraCodes (3), nakiCodes (4) and resultFlag[0] = true. Returns 0.
     */
    public static native int TavrelResultMatching(byte[] sampleSet, byte[] tehaiCodes, byte[] doraCodes,
            byte[] nakiCodes, boolean[] resultFlag, int[] counts, byte[] tehaiImages, byte[] doraImages,
            byte[] nakiImages, int[] spareValues);

    /** Pins and releases its six arrays; reads and writes none of them. */
    public static native void TavrelComputeResult(boolean[] flagsA, byte[] codesA, byte[] codesB, byte[] codesC,
            boolean[] flagsB, int[] values);
}
