// The tavrel tool's own layers: picture conversion to NV21, option parsing, frame loading and its
// errors, log diagnostics of the walks, and drawing.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "core/tavrel_types.h"
#include "tools/annotate.h"
#include "tools/cli_args.h"
#include "reader/reader.h"
#include "tools/score_commands.h"
#include "tools/command_support.h"
#include "tools/frame_source.h"
#include "tools/image_io.h"
#include "tools/output_file.h"
#include "tools/workflows.h"

namespace {

// Builds a picture of one colour. Samples lie interleaved as R, G, B with no padding between rows,
// so the pixel at column x of row y starts at (y * w + x) * 3; several tests below index the
// buffer by that rule. The cast comes first so that the product is formed in size_t, not int.
RgbImage solid(int w, int h, unsigned char r, unsigned char g, unsigned char b) {
    RgbImage img;
    img.width = w;
    img.height = h;
    img.pixels.resize(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < img.pixels.size(); i += 3) {
        img.pixels[i] = r;
        img.pixels[i + 1] = g;
        img.pixels[i + 2] = b;
    }
    return img;
}

// Gives each fixture a common prefix inside gtest's temporary folder. Some tests spell the prefix
// out by hand (the grep for a leftover temporary file, the "/./" path in the clash test), so a
// change here has to be repeated there.
std::string tempPath(const std::string& name) {
    return ::testing::TempDir() + "tavrel_tool_test_" + name;
}

// Traced for pure red: Y = (77 * 255 + 128) >> 8 = 77. V comes to 128 + 128 = 256 and is clamped
// to 255. U is (-43 * 255 + 128) >> 8 = -10837 >> 8 = -43, because the arithmetic shift rounds
// down, which gives 85 after adding 128; a division rounding toward zero would give 86.
TEST(RgbToNv21, FullRangeBt601InIntegers) {
    struct Case {
        unsigned char r, g, b;
        int y, v, u;
    };
    // Y = (77R + 150G + 29B + 128) >> 8; V, U from the block mean, arithmetic shifts, clamped.
    const Case cases[] = {
        {0, 0, 0, 0, 128, 128},       {255, 255, 255, 255, 128, 128}, {255, 0, 0, 77, 255, 85},
        {0, 255, 0, 149, 21, 43},     {0, 0, 255, 29, 107, 255},      {128, 128, 128, 128, 128, 128},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> f = rgbToNv21(solid(2, 2, c.r, c.g, c.b));
        // A 2x2 picture is a single chroma block: four Y bytes, then one V and one U.
        ASSERT_EQ(f.size(), 6u);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(f[i], c.y) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(f[4], c.v) << "V of " << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(f[5], c.u) << "U of " << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

// Chroma starts after the 4 * 2 = 8 luma bytes, one V,U pair per 2x2 block, which makes 12 bytes
// in all. For the left block V is (16384 + 128) >> 8 = 64, plus 128 = 192, and U is -5376 >> 8 =
// -21, plus 128 = 107.
TEST(RgbToNv21, ChromaFromTheRoundedMeanOfEachBlockVOFirst) {
    RgbImage img = solid(4, 2, 0, 0, 0);
    // Left block: two red and two black pixels, mean red 127.5 rounds to 128.
    img.pixels[0] = 255;
    // The offset is one full row of four pixels, so this is the leftmost pixel of the second row,
    // in the same 2x2 block as pixel 0.
    img.pixels[4 * 3] = 255;
    std::vector<unsigned char> f = rgbToNv21(img);
    ASSERT_EQ(f.size(), 12u);
    EXPECT_EQ(f[8], ((128 * 128 + 128) >> 8) + 128);   // V of the left block
    EXPECT_EQ(f[9], ((-43 * 128 + 128) >> 8) + 128);   // U of the left block
    EXPECT_EQ(f[10], 128);                             // the right block is black
    EXPECT_EQ(f[11], 128);
    // Luma is taken per pixel and not from the block mean: the red pixel keeps 77 while its black
    // neighbour in the same block stays 0.
    EXPECT_EQ(f[0], 77);
    EXPECT_EQ(f[1], 0);
}

TEST(Pictures, PngRoundTripAndUnreadableData) {
    RgbImage img = solid(3, 2, 10, 20, 30);
    // One sample differs from the fill, so a reader that misplaced pixels or channels could not
    // pass the comparison below. The odd width is deliberate ground too: the PNG functions accept
    // it, whereas loadFrame does not.
    img.pixels[0] = 200;
    const std::string path = tempPath("rt.png");
    std::string error;
    ASSERT_TRUE(writePng(path, img, error)) << error;
    std::vector<unsigned char> data = readFileBytes(path);
    ASSERT_TRUE(looksLikePicture(data));
    RgbImage back;
    ASSERT_TRUE(decodePicture(data, back, error)) << error;
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(back.pixels, img.pixels);

    // The PNG signature and the IHDR chunk take 8 + 25 = 33 bytes, so 40 bytes keep a complete
    // header and break off in the chunk after it. The failure therefore comes from missing data
    // and not from an unrecognised format.
    std::vector<unsigned char> truncated(data.begin(), data.begin() + 40);
    EXPECT_FALSE(decodePicture(truncated, back, error));
    EXPECT_NE(error.find("PNG"), std::string::npos);
    // A JPEG start marker and the beginning of an APP0 segment that announces 16 bytes but ends
    // early. That is enough for the data to be taken as JPEG, so the error has to name that
    // format.
    std::vector<unsigned char> jpegHead = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0};
    EXPECT_FALSE(decodePicture(jpegHead, back, error));
    EXPECT_NE(error.find("JPEG"), std::string::npos);
    std::vector<unsigned char> text = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_FALSE(looksLikePicture(text));
    EXPECT_FALSE(decodePicture(text, back, error));
    std::remove(path.c_str());
}

TEST(Options, SizeAndCropParsing) {
    FrameSize s = parseSize("640x480", "--size");
    EXPECT_EQ(s.width, 640);
    EXPECT_EQ(s.height, 480);
    CropRect c = parseCrop("20,40,600,400", "--crop");
    EXPECT_EQ(c.x, 20);
    EXPECT_EQ(c.h, 400);
    // The refused forms are a missing side, a zero or negative side, a third part, a letter inside
    // a number and a number too large for an int. The last must be refused rather than wrapped
    // into some valid width.
    for (const char* bad : {"640", "640x", "x480", "0x480", "-2x4", "640x480x2", "6a0x480", "99999999999x2"}) {
        EXPECT_THROW(parseSize(bad, "--size"), CliError) << bad;
    }
    // Crops need exactly four numbers: too few, too many, an empty field and a letter are refused,
    // as are a zero or negative extent in the last two places.
    for (const char* bad : {"1,2,3", "1,2,3,4,5", "1,2,0,4", "1,2,3,-4", "a,2,3,4", "1,,3,4"}) {
        EXPECT_THROW(parseCrop(bad, "--crop"), CliError) << bad;
    }
    // Checks the exit status carried by the exception. That this input throws at all is already
    // asserted in the loop above, so the block needs no failure branch of its own.
    try {
        parseCrop("1,2,3", "--crop");
    } catch (const CliError& e) {
        EXPECT_EQ(e.status, kExitUsage);
    }
}

TEST(Options, ParserTakesValuesFlagsAndRefusesUnknownOrRepeated) {
    // The flag in each entry tells whether the option takes a value. "--help" is not in the table,
    // yet the parser accepts it and reports it through has().
    const std::vector<OptionInfo> options = {{"--crop", true}, {"--json", false}, {"-o", true}};
    std::vector<std::string> words = {"tavrel", "read", "a.png", "--crop", "1,2,3,4", "--json", "-o=x", "--help"};
    // parseArgs takes argv in main's form, so the pointers refer to the characters inside the
    // strings in words. Assigning a longer or shorter word may move that storage, which is why
    // argv is rebuilt after each change to words.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    // "-o=x" is not the long form, so it stays one word: an unknown option.
    EXPECT_THROW(parseArgs(static_cast<int>(argv.size()), argv.data(), 2, options, "read"), CliError);
    // Now the word is the long form with an attached value, but "--crop" was already given as two
    // words. The second occurrence is refused instead of overriding the first.
    words[6] = "--crop=9,9,9,9";
    argv.clear();
    for (std::string& w : words) argv.push_back(&w[0]);
    EXPECT_THROW(parseArgs(static_cast<int>(argv.size()), argv.data(), 2, options, "read"), CliError);
    // With a plain word in that place the line is valid. Index 2 skips "tavrel" and "read", so the
    // positionals are a.png and b.png, kept in order although options stand between them.
    words[6] = "b.png";
    argv.clear();
    for (std::string& w : words) argv.push_back(&w[0]);
    ParsedArgs a = parseArgs(static_cast<int>(argv.size()), argv.data(), 2, options, "read");
    EXPECT_EQ(a.positional, (std::vector<std::string>{"a.png", "b.png"}));
    ASSERT_NE(a.value("--crop"), nullptr);
    EXPECT_EQ(*a.value("--crop"), "1,2,3,4");
    EXPECT_TRUE(a.has("--json"));
    EXPECT_TRUE(a.has("--help"));
    // "--crop" is the last word and has no value after it; the parser must throw and not read past
    // argc.
    std::vector<std::string> missing = {"tavrel", "read", "--crop"};
    std::vector<char*> argv2;
    for (std::string& w : missing) argv2.push_back(&w[0]);
    EXPECT_THROW(parseArgs(3, argv2.data(), 2, options, "read"), CliError);
}

TEST(Frames, RawSizeMustMatchAndPicturesNeedEvenSides) {
    const std::string raw = tempPath("f.nv21");
    // NV21 needs one and a half bytes per pixel: 6 * 4 * 3 / 2 = 36. The same file read as 6x6
    // would need 54 bytes, so the wrong size below cannot match.
    std::vector<unsigned char> bytes(6 * 4 * 3 / 2, 7);
    writeFileBytes(raw, bytes.data(), bytes.size());
    FrameSize ok{6, 4}, wrong{6, 6};
    Frame f = loadFrame(raw, &ok);
    EXPECT_EQ(f.width, 6);
    EXPECT_EQ(f.nv21.size(), bytes.size());
    // Raw input carries no RGB original, so photo stays empty; a frame loaded from a picture keeps
    // it, as the end of this test shows.
    EXPECT_TRUE(f.photo.pixels.empty());
    EXPECT_THROW(loadFrame(raw, &wrong), CliError);
    EXPECT_THROW(loadFrame(raw, nullptr), CliError);  // raw bytes are no picture
    EXPECT_THROW(loadFrame(tempPath("missing.png"), nullptr), CliError);

    // NV21 stores one chroma pair per 2x2 block, so a side of 3 has no whole number of blocks. The
    // PNG itself is valid, and it is loadFrame that refuses it.
    const std::string odd = tempPath("odd.png");
    std::string error;
    ASSERT_TRUE(writePng(odd, solid(3, 2, 1, 2, 3), error));
    EXPECT_THROW(loadFrame(odd, nullptr), CliError);
    const std::string even = tempPath("even.png");
    ASSERT_TRUE(writePng(even, solid(4, 2, 255, 255, 255), error));
    Frame p = loadFrame(even, nullptr);
    EXPECT_EQ(p.nv21, rgbToNv21(p.photo));
    EXPECT_EQ(framePicture(p).pixels, p.photo.pixels);
    std::remove(raw.c_str());
    std::remove(odd.c_str());
    std::remove(even.c_str());
}

TEST(Frames, CropMustLieInsideAndDefaultsToTheWholeFrame) {
    // The frame has a size but no pixels: resolving a crop needs only the dimensions, and a null
    // crop pointer stands for the whole frame.
    Frame f;
    f.path = "x";
    f.width = 640;
    f.height = 480;
    CropRect whole = resolveCrop(f, nullptr);
    EXPECT_EQ(whole.w, 640);
    EXPECT_EQ(whole.h, 480);
    // This crop touches the far edges exactly, 20 + 620 = 640 and 40 + 440 = 480, and is still
    // inside.
    CropRect inside{20, 40, 620, 440};
    EXPECT_EQ(resolveCrop(f, &inside).w, 620);
    // The first ends one column too far (21 + 620 = 641), the second starts at -1 and the third
    // ends one row too low (471 + 10 = 481). In the last, 2147483000 + 2000 exceeds the int range,
    // so a bounds check that adds the two as ints could wrap to a negative number and let it
    // through.
    for (CropRect c : {CropRect{21, 40, 620, 440}, CropRect{-1, 0, 10, 10}, CropRect{0, 471, 10, 10},
                       CropRect{2147483000, 0, 2000, 10}}) {
        EXPECT_THROW(resolveCrop(f, &c), CliError) << c.x << "," << c.y;
    }
}

TEST(Diagnosis, RowFrameAndStopReasonFromTheLogLines) {
    // A walk that stopped while looking for the row's frame: each side's name is followed by its
    // four measured values. Some entries have no newline, because they stand for log calls that
    // write part of a line.
    const std::vector<std::string> refused = {
        "------TEHAI----\n", "top\n", "10 10 10 10", "bottom\n", "500 500 500 500", "left\n", "20 9999 20 20",
        "right\n", "80 9999 80 80", "Check! 0 0 0 0\n",
        "ForkSystemError size over height= 15 or invalid position pos.x =10 \n"};
    WalkDiagnosis d = diagnose(refused, 14, 0);
    EXPECT_EQ(d.stop, "row_frame");
    ASSERT_TRUE(d.haveFrame);
    EXPECT_EQ(d.frame.x, 10);
    // The lone 9999 enters the mean like any other value: 10059 / 4 = 2514 for the upper edge and
    // 10239 / 4 = 2559 for the lower one. It shifts both edges alike, so the height is still 45.
    EXPECT_EQ(d.frame.y, (20 + 9999 + 20 + 20) / 4);
    EXPECT_EQ(d.frame.w, 490);
    EXPECT_EQ(d.frame.h, (80 + 9999 + 80 + 80) / 4 - (20 + 9999 + 20 + 20) / 4);
    // The separate readings are kept beside the means, in the order of the log: top, bottom, left,
    // right. Index 2 is therefore the left side, and its second value is the outlier.
    EXPECT_EQ(d.hits[2][1], 9999);

    // With a count of 0 the walk never got past its first tile. The reported signal has to be the
    // 99 of the "detect" line, not the 60 of the line that follows it.
    const std::vector<std::string> weakFirst = {"detect Hai No. (12 20 ) : (40  60) =max =99\n",
                                                "(99 12) (20 40) =60\n"};
    d = diagnose(weakFirst, 14, 0);
    EXPECT_EQ(d.stop, "first_tile");
    ASSERT_TRUE(d.haveFirst);
    EXPECT_EQ(d.first.w, 40);
    EXPECT_EQ(d.first.signal, 99);

    struct Case {
        const char* line;
        int limit, count;
        const char* stop;
    };
    // Each case follows a first tile with the strong signal 200, so the stop reason must come from
    // the second line together with limit and count. Compare the "(9999 9999 )" case with the one
    // above: its count is also 0, but the explicit extraction error makes it "bounds" and not
    // "first_tile".
    const Case cases[] = {
        {"no eisit Hai\n", 14, 5, "empty_place"},
        {"HAI DETECT END count=3\n", 12, 3, "weak_tile"},
        {"Error Extract Hai No.13 (570 20 ) : (40  60)\n", 14, 13, "bounds"},
        {"HAI TOTAL LENGTH END 520\n", 16, 14, "row_length"},
        {"exist normalHai\n", 14, 14, "full"},
        {"The signal is lower Threshold 80 \n", 0, 22, "weak_tile"},
        {"Error Extract Hai (0 0)= (9999 9999 ) : (0  0)\n", 0, 0, "bounds"},
        {"j=8 i=3 ", 0, 36, "complete"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(diagnose({"detect Hai No. (1 2 ) : (3  4) =max =200\n", c.line}, c.limit, c.count).stop, c.stop)
            << c.line;
    }
}

// Kinds are numbered from 0 with nine to a suit: 17 is S9 and 18 is P1, and the honours start at
// 27. The last valid kind is 33, so 34 must give the placeholder and not read past the table.
TEST(Names, LibraryNamesAndShortLabels) {
    EXPECT_EQ(tileName(0), "WANZU_1");
    EXPECT_EQ(tileName(33), "TYUN");
    EXPECT_EQ(tileLabel(0), "W1");
    EXPECT_EQ(tileLabel(17), "S9");
    EXPECT_EQ(tileLabel(18), "P1");
    EXPECT_EQ(tileLabel(27), "TON");
    EXPECT_EQ(tileLabel(31), "HAK");
    EXPECT_EQ(tileLabel(34), "?");
}

TEST(Drawing, OutlineOnTheHiStatusColumnsAndRowsClippedAtTheBorder) {
    RgbImage img = solid(10, 8, 0, 0, 0);
    // The far edges are inclusive: starting at column 2 with width 4, the outline runs from column
    // 2 to column 6, five columns in all. Row 1 with height 3 likewise ends on row 4. The pixel at
    // (3, 2) shows that the inside is not filled.
    drawRect(img, 2, 1, 4, 3, Colour{255, 0, 0}, 1);
    // Looks at the red channel alone, which is enough on a black picture drawn on in pure red.
    auto red = [&](int x, int y) { return img.pixels[(y * 10 + x) * 3] == 255; };
    EXPECT_TRUE(red(2, 1));
    EXPECT_TRUE(red(6, 1));  // column x + w
    EXPECT_TRUE(red(2, 4));  // row y + h
    EXPECT_TRUE(red(6, 4));
    EXPECT_FALSE(red(3, 2));
    EXPECT_FALSE(red(7, 1));
    // Rectangles and labels reaching outside the picture are clipped, not written past it.
    drawRect(img, -5, -5, 30, 30, Colour{0, 255, 0}, 2);
    drawLabel(img, 7, 6, "TYU", Colour{255, 255, 255}, Colour{0, 0, 0}, 2);
    EXPECT_EQ(img.pixels.size(), 10u * 8 * 3);
    EXPECT_EQ(labelWidth("W1", 1), 13);
}

// ---- picture fixtures made in memory

std::vector<unsigned char> pngBytes(int w, int h, int colourType, int depth, const std::vector<unsigned char>& samples) {
    // Encodes a small PNG in memory with any colour type and depth, so that tests can feed
    // decodePicture formats that writePng's RgbImage input cannot express. On a libpng error the
    // result is empty, which the decoder then refuses.
    std::vector<unsigned char> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point, so it has to be set before the writing
    // calls below.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    // Replaces libpng's default output to a FILE. The callback finds the vector through the io
    // pointer and appends each piece; the vector has to outlive the write struct.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* o = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, w, h, depth, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The row length is derived from the data, so samples must hold exactly h rows without
    // padding. For a 2x2 RGB picture of 16 bits that is 24 / 2 = 12 bytes a row.
    const size_t rowBytes = samples.size() / h;
    for (int y = 0; y < h; ++y) png_write_row(png, const_cast<unsigned char*>(samples.data() + y * rowBytes));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<unsigned char> jpegBytes(const RgbImage& img) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error manager must be in place before the compressor is created, since creation can
    // already report errors. The standard handler ends the process on a fatal error, so a broken
    // fixture does not return to the test.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // Starting from a null buffer makes libjpeg allocate the output itself and store its address
    // and length here. It does not release that memory when the compressor is destroyed, hence the
    // copy and the free at the end.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = img.width;
    c.image_height = img.height;
    // The component count and colour space must be set before jpeg_set_defaults, which chooses the
    // JPEG's own colour space from them.
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    // jpeg_write_scanlines advances next_scanline, so the loop needs no counter of its own.
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(img.pixels.data() + c.next_scanline * img.width * 3);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<unsigned char> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// A picture with detail everywhere, so that a JPEG of it has entropy data to lose.
RgbImage stripes(int w, int h) {
    RgbImage img = solid(w, h, 0, 0, 0);
    // Red and green step by 37 modulo 251 while blue stays 0. The pattern repeats after 251
    // pixels, which is no multiple of the 64-pixel width used below, so neighbouring rows differ
    // as well.
    for (int i = 0; i < w * h; ++i) img.pixels[3 * i] = img.pixels[3 * i + 1] = static_cast<unsigned char>((i * 37) % 251);
    return img;
}

std::string fileText(const std::string& path) {
    std::vector<unsigned char> b = readFileBytes(path);
    return std::string(b.begin(), b.end());
}

TEST(Pictures, SixteenBitPngReadsAsItsEightBitValuesAndAlphaIsDropped) {
    // 16-bit gray 0x6666 and RGB (0xFFFF, 0x8080, 0x0000): what an 8-bit photo of them holds,
    // 102 and (255, 128, 0), not the brighter values of 16 bits taken as linear light.
    std::vector<unsigned char> gray16 = {0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66};
    RgbImage out;
    std::string error;
    ASSERT_TRUE(decodePicture(pngBytes(2, 2, PNG_COLOR_TYPE_GRAY, 16, gray16), out, error)) << error;
    // Four gray samples become twelve bytes, since gray is expanded to three equal channels.
    EXPECT_EQ(out.pixels, std::vector<unsigned char>(12, 102));
    std::vector<unsigned char> rgb16;
    for (int i = 0; i < 4; ++i) rgb16.insert(rgb16.end(), {0xFF, 0xFF, 0x80, 0x80, 0x00, 0x00});
    ASSERT_TRUE(decodePicture(pngBytes(2, 2, PNG_COLOR_TYPE_RGB, 16, rgb16), out, error)) << error;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out.pixels[3 * i], 255);
        EXPECT_EQ(out.pixels[3 * i + 1], 128);
        EXPECT_EQ(out.pixels[3 * i + 2], 0);
    }
    // Alpha 0 or 128: the colour as stored, not blended onto black.
    std::vector<unsigned char> rgba = {200, 100, 50, 0, 10, 20, 30, 128, 1, 2, 3, 255, 7, 8, 9, 0};
    ASSERT_TRUE(decodePicture(pngBytes(2, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, rgba), out, error)) << error;
    EXPECT_EQ(out.pixels, (std::vector<unsigned char>{200, 100, 50, 10, 20, 30, 1, 2, 3, 7, 8, 9}));
    std::vector<unsigned char> grayAlpha = {90, 0, 91, 10, 92, 20, 93, 255};
    ASSERT_TRUE(decodePicture(pngBytes(2, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 8, grayAlpha), out, error)) << error;
    EXPECT_EQ(out.pixels, (std::vector<unsigned char>{90, 90, 90, 91, 91, 91, 92, 92, 92, 93, 93, 93}));
}

TEST(Pictures, APngClaimingTooManyPixelsIsRefusedFromItsHeader) {
    std::vector<unsigned char> png = pngBytes(2, 2, PNG_COLOR_TYPE_GRAY, 8, {1, 2, 3, 4});
    // The signature takes 8 bytes, then IHDR has its length at 8, type at 12, 13 data bytes at 16
    // and CRC at 29..32. The edits below need these 33 bytes.
    ASSERT_GT(png.size(), 33u);
    // IHDR's width and height (bytes 16..23) become 100000 x 100000, its CRC made right again.
    for (int k = 0; k < 2; ++k) {
        const uint32_t v = 100000;
        // PNG integers are big-endian, so 100000 is stored as 00 01 86 A0.
        for (int b = 0; b < 4; ++b) png[16 + 4 * k + b] = static_cast<unsigned char>(v >> (24 - 8 * b));
    }
    // The CRC covers the chunk's type and data, 4 + 13 = 17 bytes from offset 12. With the old CRC
    // the picture would be rejected as corrupt before its size was judged.
    const uLong crc = crc32(0, png.data() + 12, 17);
    for (int b = 0; b < 4; ++b) png[29 + b] = static_cast<unsigned char>(crc >> (24 - 8 * b));
    RgbImage out;
    std::string error;
    EXPECT_FALSE(decodePicture(png, out, error));
    EXPECT_NE(error.find("claims 100000 x 100000"), std::string::npos) << error;
    // The refusal must come before the pixel buffer is sized: 100000 x 100000 in RGB would be 30
    // GB.
    EXPECT_TRUE(out.pixels.empty());
}

TEST(Pictures, ATruncatedJpegIsAnErrorAndAHugeClaimIsRefused) {
    const std::vector<unsigned char> jpeg = jpegBytes(stripes(64, 64));
    RgbImage out;
    std::string error;
    ASSERT_TRUE(decodePicture(jpeg, out, error)) << error;
    EXPECT_EQ(out.width, 64);
    // Half the file keeps the headers and loses part of the entropy data. libjpeg by default only
    // warns about a premature end and fills in the rest, so the decoder has to turn that into an
    // error itself.
    std::vector<unsigned char> truncated(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
    EXPECT_FALSE(decodePicture(truncated, out, error));
    EXPECT_NE(error.find("unreadable JPEG"), std::string::npos) << error;
    // The frame header (SOF0: FF C0, length, precision, height, width) claims 11584 x 11584.
    std::vector<unsigned char> huge = jpeg;
    // The search starts after the two bytes of the start marker. If no SOF0 is found, the loop
    // ends with sof + 9 at or past the size, and the assertion below catches it before any byte is
    // changed.
    size_t sof = 2;
    while (sof + 9 < huge.size() && !(huge[sof] == 0xFF && huge[sof + 1] == 0xC0)) ++sof;
    ASSERT_LT(sof + 9, huge.size());
    // Height lies at offset 5 and width at offset 7 from the marker, both big-endian: 11584 is 2D
    // 40. Each side is legal for a JPEG on its own; it is the product, about 134 million pixels,
    // that is refused.
    for (size_t at : {sof + 5, sof + 7}) {
        huge[at] = 11584 >> 8;
        huge[at + 1] = 11584 & 0xFF;
    }
    EXPECT_FALSE(decodePicture(huge, out, error));
    EXPECT_NE(error.find("claims 11584 x 11584"), std::string::npos) << error;
}

TEST(Files, InputsMustBeRegularFilesAndAFifoNeverBlocks) {
    const std::string fifo = tempPath("input.fifo");
    ::unlink(fifo.c_str());
    // mkfifo fails if the name exists, so a FIFO left by an aborted run is removed first. Nobody
    // opens this one for writing: a plain blocking open for reading would hang the test here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    try {
        readFileBytes(fifo);
        ADD_FAILURE() << "a FIFO was read";
    } catch (const CliError& e) {
        EXPECT_NE(std::string(e.what()).find("is a FIFO, not a regular file"), std::string::npos) << e.what();
    }
    try {
        readFileBytes(::testing::TempDir());
        ADD_FAILURE() << "a folder was read";
    } catch (const CliError& e) {
        EXPECT_NE(std::string(e.what()).find("is a folder"), std::string::npos) << e.what();
    }
    EXPECT_THROW(loadFrame(fifo, nullptr), CliError);
    ::unlink(fifo.c_str());
}

TEST(Files, AFailedWriteLeavesWhatWasThereAndNoTemporaryFile) {
    const std::string path = tempPath("kept.bin");
    writeFileBytes(path, reinterpret_cast<const unsigned char*>("old"), 3);
    // The writer fills the stream and returns false with a reason when it fails. By then it has
    // already put bytes into the stream, so the old content can survive only if that stream is not
    // the target file itself.
    WriteResult w = writeFileAtomically(path, [](std::FILE* f, std::string& reason) {
        std::fputs("half of the new cont", f);
        reason = "the disk is full";
        return false;
    });
    EXPECT_FALSE(w.ok);
    EXPECT_NE(w.reason.find("the disk is full"), std::string::npos) << w.reason;
    EXPECT_EQ(fileText(path), "old");
    writeFileBytes(path, reinterpret_cast<const unsigned char*>("new"), 3);
    EXPECT_EQ(fileText(path), "new");
    // No temporary file stays beside it.
    const std::string folder = ::testing::TempDir();
    // grep -c prints 0 but exits with status 1 when nothing matches; "|| true" hides that status,
    // and the printed count is what gets compared.
    std::FILE* ls = ::popen(("ls -a '" + folder + "' | grep -c 'tavrel_tool_test_kept.bin.tmp' || true").c_str(), "r");
    char count[16] = {0};
    ASSERT_NE(std::fgets(count, sizeof count, ls), nullptr);
    ::pclose(ls);
    EXPECT_EQ(std::string(count), "0\n");

    // A writer that throws leaves the old file and no temporary one either.
    EXPECT_THROW(writeFileAtomically(path, [](std::FILE* f, std::string&) -> bool {
                     std::fputs("half", f);
                     throw std::bad_alloc();
                 }),
                 std::bad_alloc);
    // The exception reaches the caller unchanged, and cleaning up on the way must not touch the
    // target.
    EXPECT_EQ(fileText(path), "new");
    ls = ::popen(("ls -a '" + folder + "' | grep -c 'tavrel_tool_test_kept.bin.tmp' || true").c_str(), "r");
    ASSERT_NE(std::fgets(count, sizeof count, ls), nullptr);
    ::pclose(ls);
    EXPECT_EQ(std::string(count), "0\n");

    // A PNG that cannot be written (its folder is a file) leaves nothing behind either.
    std::string error;
    // The regular file stands where a folder would be needed, so nothing can be created below it.
    EXPECT_FALSE(writePng(path + "/x.png", solid(2, 2, 1, 1, 1), error));
    EXPECT_NE(error.find("cannot write"), std::string::npos);
    EXPECT_EQ(fileText(path), "new");
    std::remove(path.c_str());
}

TEST(Files, AnOutputThatIsNoRegularFileIsRefusedAndLeftAlone) {
    const std::string fifo = tempPath("output.fifo");
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string error;
    EXPECT_FALSE(writePng(fifo, solid(2, 2, 1, 1, 1), error));
    EXPECT_NE(error.find("it is a FIFO"), std::string::npos) << error;
    // Replacing the output by a rename would silently turn the FIFO into a regular file, so its
    // type is checked after the refusal.
    struct stat st;
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // The same refusal arrives differently in the two functions: writePng returns false and fills
    // error, while writeFileBytes throws.
    EXPECT_THROW(writeFileBytes(fifo, reinterpret_cast<const unsigned char*>("x"), 1), CliError);
    ::unlink(fifo.c_str());
}

TEST(Files, OutputsMayBeNeitherAnInputNorAnotherOutput) {
    const std::string a = tempPath("in.png");
    writeFileBytes(a, reinterpret_cast<const unsigned char*>("x"), 1);
    const std::string folder = ::testing::TempDir();
    const std::string link = tempPath("link.png");
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink(a.c_str(), link.c_str()), 0);
    // Comparing the path strings would miss this pair; the link has to be followed.
    EXPECT_TRUE(samePlace(a, link));
    // Here the file does not exist yet, as is usual for an output, so the comparison must also
    // work without a file to look up.
    EXPECT_TRUE(samePlace(tempPath("new.png"), folder + "/./tavrel_tool_test_new.png"));
    EXPECT_FALSE(samePlace(a, tempPath("new.png")));
    // The first list holds the inputs and the second the outputs. The result is a message, or an
    // empty string when nothing clashes; refuseClashes takes the same order and throws instead.
    EXPECT_NE(pathClash({a}, {link}).find("is the input"), std::string::npos);
    EXPECT_NE(pathClash({a}, {tempPath("o.png"), tempPath("o.png")}).find("are the same file"), std::string::npos);
    EXPECT_EQ(pathClash({a}, {tempPath("o1.png"), tempPath("o2.png")}), "");
    EXPECT_THROW(refuseClashes({link}, {a}), CliError);
    ::unlink(link.c_str());
    std::remove(a.c_str());
}

TEST(Words, EveryStopCodeHasWordsAndAHandRowOfASheetIsNoHand) {
    // These are the eight codes the diagnosis test expects. A code without words of its own would
    // get the fallback text, which is what the comparison detects.
    for (const char* stop : {"row_frame", "first_tile", "bounds", "empty_place", "weak_tile", "row_length", "full",
                             "complete"}) {
        EXPECT_NE(stopDescription(stop), stopDescription("no such code")) << stop;
    }
    EXPECT_EQ(notAHand(11, 13, 9), "");
    EXPECT_EQ(notAHand(0, 14, 16), "");
    EXPECT_NE(notAHand(9, 18, 9).find("hand row holds 18 tiles"), std::string::npos);
    EXPECT_NE(notAHand(0, 2, 17), "");
    EXPECT_NE(notAHand(13, 2, 0), "");
}

TEST(Drawing, TileSheetLinesWithTitlesAndCaptions) {
    // One buffer serves as the picture of each tile on the sheet. The lines are given its address,
    // so it has to stay alive until tileSheet returns.
    std::vector<unsigned char> tile(kTileBytes, 255);
    std::vector<TileSheetLine> lines(2);
    lines[0].title = "hand";
    lines[0].tiles = {tile.data(), tile.data()};
    lines[1].tiles = {tile.data()};
    lines[1].captions = {"W1\n42"};
    RgbImage sheet = tileSheet(lines);
    // The widest line sets the width: two tiles of 68 plus 4 make 140. The height is 4 + 122 for
    // the titled line + 140 for the captioned one, 266 in all; the caption's newline makes it two
    // text rows of 18.
    EXPECT_EQ(sheet.width, 2 * 68 + 4);
    EXPECT_EQ(sheet.height, 4 + (22 + 100) + (100 + 2 * 18 + 4));
}

}  // namespace

// read --score: the red fives the reader flagged are scored as red fives, in the hand row and in
// a called meld, without --red.
TEST(ReadScore, TheRedFivesTheReaderFlaggedCount) {
    // Builds the same hand each time and varies just the red flags, so a difference in the scores
    // can come from nothing else. Rows are addressed by position: 0 dora, 1 hand, 2 called.
    auto reading = [](bool redInHand, bool redInMeld) {
        ReaderHand h;
        h.rows[0].name = "dora";
        h.rows[1].name = "hand";
        h.rows[2].name = "called";
        // Hand row 234m 567m 234p 88s (the last 8s the winning tile), called chi 456s: all simples.
        for (int kind : {1, 2, 3, 4, 5, 6, 19, 20, 21, 16, 16}) {
            ReaderTile t;
            t.kind = kind;
            // Kind 4 is the 5m; in the meld below, kind 13 is the 5s.
            t.red = redInHand && kind == 4;
            h.rows[1].tiles.push_back(t);
        }
        for (int kind : {12, 13, 14}) {
            ReaderTile t;
            t.kind = kind;
            t.sideways = kind == 12;
            t.red = redInMeld && kind == 13;
            h.rows[2].tiles.push_back(t);
        }
        return h;
    };
    // Left empty on purpose: no option announces a red five, so the flags on the tiles are the
    // single source for it.
    ParsedArgs args;
    std::string text, plain, inHand, inMeld;
    ASSERT_EQ(scoreReaderHand(reading(false, false), args, text, plain), 0) << text;
    ASSERT_EQ(scoreReaderHand(reading(true, false), args, text, inHand), 0) << text;
    ASSERT_EQ(scoreReaderHand(reading(false, true), args, text, inMeld), 0) << text;
    // The control case: without flags the score must not mention a red five, otherwise the two
    // checks below would prove nothing.
    EXPECT_EQ(plain.find("red_five"), std::string::npos) << plain;
    EXPECT_NE(inHand.find("red_five"), std::string::npos) << inHand;
    EXPECT_NE(inMeld.find("red_five"), std::string::npos) << inMeld;
}
