// The reader on rendered scenes: a sample sheet and two hands (one with 1 to 4 dora
// indicators and up to three melds, one with long dora and called rows) for the default
// tileset in easy conditions at 640 x 480 and for the classic tileset in hard conditions
// (brighter mat, uneven light, noise, blur, rotation, size jitter) at 1280 x 720. The scenes
// are rendered by the synthesizer into the build folder on the first run and reused after.
//
// Floors, as measured on these scenes: every sheet registers; every true tile inside the crop
// is found (face IoU 0.5) and every row holds as many tiles as the truth; at most one tile
// per hand is not recognised (wrong or uncertain), and no tile is recognised wrongly with a
// confidence at or above the threshold.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "reader/reader.h"
#include "testsupport/rendered_scenes.h"

namespace {

const std::string kScenes = std::string(TAVREL_READER_SCENES) + "/e2e";

using Scene = RenderedScene;

// Renders the scene unless it is there; false when the synthesizer cannot run.
bool render(const std::string& name, const std::string& args) {
    return renderScene(kScenes + "/" + name, args, kScenes + "/face-cache");
}

Scene load(const std::string& name) {
    Scene s;
    if (!loadScene(kScenes + "/" + name, s)) ADD_FAILURE() << "cannot load the rendered scene " << name;
    return s;
}

struct Box {
    int x, y, w, h;
};

double iou(const Box& a, const Box& b) {
    int iw = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
    int ih = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    if (iw <= 0 || ih <= 0) return 0;
    double inter = static_cast<double>(iw) * ih;
    return inter / (static_cast<double>(a.w) * a.h + static_cast<double>(b.w) * b.h - inter);
}

// The true tiles of a row that lie at least half inside the crop.
std::vector<const JsonValue*> trueTiles(const Scene& s, const std::string& row) {
    std::vector<const JsonValue*> out;
    int cw = s.cropW, ch = s.cropH;
    for (const JsonValue& r : s.truth["rows"].items) {
        if (r["name"].text != row) continue;
        for (const JsonValue& t : r["tiles"].items) {
            const JsonValue& f = t["face"];
            int x0 = std::max(0, f[0].asInt()), y0 = std::max(0, f[1].asInt());
            int x1 = std::min(cw, f[0].asInt() + f[2].asInt()), y1 = std::min(ch, f[1].asInt() + f[3].asInt());
            double inside = std::max(0, x1 - x0) * std::max(0, y1 - y0) / static_cast<double>(f[2].asInt() * f[3].asInt());
            if (inside > 0.5) out.push_back(&t);
        }
    }
    return out;
}

class ReaderEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::vector<std::pair<std::string, std::string>> scenes = {
            {"sheet-default-easy-640", "--kind sheet --tileset default --condition easy --frame 640x480 --seed 1"},
            {"hand-default-easy-640-usual",
             "--kind hand --tileset default --condition easy --layout usual --frame 640x480 --seed 2"},
            {"hand-default-easy-640-long",
             "--kind hand --tileset default --condition easy --layout long --frame 640x480 --seed 3"},
            {"sheet-classic-hard-1280", "--kind sheet --tileset classic --condition hard --frame 1280x720 --seed 4"},
            {"hand-classic-hard-1280-usual",
             "--kind hand --tileset classic --condition hard --layout usual --frame 1280x720 --seed 5"},
            {"hand-classic-hard-1280-long",
             "--kind hand --tileset classic --condition hard --layout long --frame 1280x720 --seed 6"},
        };
        available_ = true;
        for (const auto& s : scenes) available_ = available_ && render(s.first, s.second);
    }
    void SetUp() override {
        ASSERT_TRUE(available_) << "the scene synthesizer could not render into " << kScenes;
    }

    static ReaderTemplates registerSheet(const std::string& name) {
        Scene s = load(name);
        ReaderSheet sheet = readerRegisterSheetNv21(s.nv21.data(), static_cast<int64_t>(s.nv21.size()), s.width,
                                                    s.height, s.cropX, s.cropY, s.cropW, s.cropH);
        EXPECT_TRUE(sheet.ok) << name << ": " << sheet.failure;
        EXPECT_EQ(sheet.found, 36) << name;
        // Every slot's face where the truth has it.
        std::vector<const JsonValue*> tiles;
        for (const JsonValue& r : s.truth["rows"].items) {
            for (const JsonValue& t : r["tiles"].items) tiles.push_back(&t);
        }
        for (int k = 0; k < 34 && k < static_cast<int>(tiles.size()); ++k) {
            const JsonValue& f = (*tiles[k])["face"];
            Box truth{f[0].asInt(), f[1].asInt(), f[2].asInt(), f[3].asInt()};
            Box got{sheet.slots[k].x, sheet.slots[k].y, sheet.slots[k].w, sheet.slots[k].h};
            EXPECT_GE(iou(truth, got), 0.8) << name << " slot " << k;
        }
        return sheet.templates;
    }

    // Reads the hand and scores it against the truth.
    static void checkHand(const std::string& name, const ReaderTemplates& templates) {
        Scene s = load(name);
        ReaderHand hand = readerReadHandNv21(s.nv21.data(), static_cast<int64_t>(s.nv21.size()), s.width,
                                             s.height, s.cropX, s.cropY, s.cropW, s.cropH, &templates);
        int missed = 0;
        for (const ReaderRow& row : hand.rows) {
            std::vector<const JsonValue*> truth = trueTiles(s, row.name);
            EXPECT_EQ(row.tiles.size(), truth.size()) << name << " " << row.name;
            for (const JsonValue* t : truth) {
                const JsonValue& f = (*t)["face"];
                Box tb{f[0].asInt(), f[1].asInt(), f[2].asInt(), f[3].asInt()};
                const ReaderTile* best = nullptr;
                double bestIou = 0.5;
                for (const ReaderTile& d : row.tiles) {
                    double v = iou(tb, Box{d.x, d.y, d.w, d.h});
                    if (v >= bestIou) {
                        bestIou = v;
                        best = &d;
                    }
                }
                ASSERT_NE(best, nullptr) << name << " " << row.name << " tile at " << tb.x << "," << tb.y;
                EXPECT_EQ(best->sideways, (*t)["sideways"].boolean) << name << " " << row.name;
                bool right = best->kind == (*t)["sampleNo"].asInt();
                if (!right || best->uncertain) ++missed;
                EXPECT_TRUE(right || best->uncertain)
                    << name << " " << row.name << ": " << best->name << " for " << (*t)["name"].text
                    << " with confidence " << best->confidence;
            }
        }
        EXPECT_LE(missed, 1) << name;
    }

    static bool available_;
};

bool ReaderEndToEnd::available_ = false;

TEST_F(ReaderEndToEnd, DefaultTilesetEasyConditionsSmallFrame) {
    ReaderTemplates t = registerSheet("sheet-default-easy-640");
    checkHand("hand-default-easy-640-usual", t);
    checkHand("hand-default-easy-640-long", t);
}

TEST_F(ReaderEndToEnd, ClassicTilesetHardConditionsLargeFrame) {
    ReaderTemplates t = registerSheet("sheet-classic-hard-1280");
    checkHand("hand-classic-hard-1280-usual", t);
    checkHand("hand-classic-hard-1280-long", t);
}

TEST_F(ReaderEndToEnd, GuideRectangleCuttingTheHandRowIsFlagged) {
    Scene s = load("hand-default-easy-640-usual");
    std::vector<const JsonValue*> hand = trueTiles(s, "hand");
    ASSERT_FALSE(hand.empty());
    // Move the crop's left edge into the first hand tile.
    int cut = (*hand[0])["face"][0].asInt() + 15;
    ReaderHand read = readerReadHandNv21(s.nv21.data(), static_cast<int64_t>(s.nv21.size()), s.width, s.height,
                                         s.cropX + cut, s.cropY, s.cropW - cut, s.cropH, nullptr);
    EXPECT_TRUE(read.rows[1].cutOff);
    bool flagged = false;
    for (const ReaderCheck& c : read.checks) flagged = flagged || (c.code == "cut_off" && c.message.find("hand") != std::string::npos);
    EXPECT_TRUE(flagged);
    ASSERT_FALSE(read.rows[1].tiles.empty());
    EXPECT_TRUE(read.rows[1].tiles[0].partial);
    EXPECT_EQ(read.rows[1].tiles.size(), hand.size());
}

}  // namespace
