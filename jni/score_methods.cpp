// The native methods of jp.quindar.belsin.tavrelUtil.TavrelScore: riichi scoring (score/) of a
// hand in mpsz notation or of the reader's kinds, and the waits of a 13-tile hand. Results go
// back as text lines that the Java class turns into its typed records (see encodeResult). No C++
// exception leaves these functions: each becomes a Java exception.
#include <jni.h>

#include <string>
#include <vector>

#include "jni/boundary.h"
#include "jni/reader_boundary.h"
#include "score/score.h"

namespace {

// Lengths of the situation and rules arrays (TavrelScore.Situation and TavrelScore.Rules).
constexpr int kSituationInts = 15;
constexpr int kRulesInts = 5;

score::Situation situationFrom(const jint* v, const jint* dora, int doraCount, const jint* ura, int uraCount) {
    score::Situation s;
    s.winningTile = v[0];
    s.tsumo = v[1] != 0;
    s.seatWind = v[2];
    s.roundWind = v[3];
    s.riichi = v[4] != 0;
    s.doubleRiichi = v[5] != 0;
    s.ippatsu = v[6] != 0;
    s.haitei = v[7] != 0;
    s.houtei = v[8] != 0;
    s.rinshan = v[9] != 0;
    s.chankan = v[10] != 0;
    s.tenhou = v[11] != 0;
    s.chiihou = v[12] != 0;
    s.honba = v[13];
    s.sticks = v[14];
    s.dora.assign(dora, dora + doraCount);
    s.ura.assign(ura, ura + uraCount);
    return s;
}

score::Rules rulesFrom(const jint* v) {
    score::Rules r;
    r.kiriage = v[0] != 0;
    r.doubleYakuman = v[1] != 0;
    r.doubleWindPair4Fu = v[2] != 0;
    r.openTanyao = v[3] != 0;
    r.kazoe = v[4] != 0;
    return r;
}

// One field: tabs and line breaks cannot occur in it, and bytes above ASCII (from a caller's
// text echoed in a reason) become '?' so that the string is valid modified UTF-8.
std::string field(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x80 || c == '\t' || c == '\n' || c == '\r') c = '?';
    }
    return out;
}

// Lines "ok\t1|0", "reason\t...", "best\tN", then per reading a "reading" line (shape, wait,
// groups, has yaku, han, fu, base, limit, yakuman count, hand, ron, dealer pays, others pay,
// total) followed by its "yaku" (id, name, han, yakuman) and "fu" (kind, fu) lines.
std::string encodeResult(const score::Result& r) {
    static const char* const shapes[] = {"standard", "seven_pairs", "thirteen_orphans"};
    static const char* const waits[] = {"ryanmen", "kanchan", "penchan", "shanpon", "tanki", "thirteen_sided"};
    std::string out = std::string("ok\t") + (r.ok ? "1" : "0") + "\nreason\t" + field(r.reason) + "\nbest\t" +
                      std::to_string(r.best) + "\n";
    for (const score::Decomposition& d : r.decompositions) {
        const score::Points& p = d.points;
        out += std::string("reading\t") + shapes[static_cast<int>(d.shape)] + "\t" + waits[static_cast<int>(d.wait)] +
               "\t" + score::formatDecomposition(d) + "\t" + (d.hasYaku ? "1" : "0") + "\t" + std::to_string(d.han) +
               "\t" + std::to_string(d.fu) + "\t" + std::to_string(p.base) + "\t" + score::limitKey(p.limit) + "\t" +
               std::to_string(p.yakumanCount) + "\t" + std::to_string(p.hand) + "\t" + std::to_string(p.ron) + "\t" +
               std::to_string(p.dealerPays) + "\t" + std::to_string(p.othersPay) + "\t" + std::to_string(p.total) + "\n";
        for (int i = 0; i < d.yakuCount; ++i) {
            out += std::string("yaku\t") + score::yakuKey(d.yaku[i].id) + "\t" + score::yakuName(d.yaku[i].id) + "\t" +
                   std::to_string(d.yaku[i].han) + "\t" + (d.yaku[i].yakuman ? "1" : "0") + "\n";
        }
        for (int i = 0; i < d.fuCount; ++i) {
            out += std::string("fu\t") + score::fuKey(d.fuItems[i].kind) + "\t" + std::to_string(d.fuItems[i].fu) + "\n";
        }
    }
    return out;
}

jstring toJava(JNIEnv* env, const std::string& text) { return env->NewStringUTF(text.c_str()); }

// Throws the exception unless one is already pending (e.g. from NewStringUTF).
void throwJava(JNIEnv* env, JavaFailure::Kind kind, const char* message) {
    throwFailure(env, JavaFailure{kind, message});
}

// The text of a Java string, or false with an exception pending; the chars are released on every path.
bool javaText(JNIEnv* env, jstring s, std::string& out) {
    if (s == nullptr) {
        throwJava(env, JavaFailure::kNullPointer, "hand is null");
        return false;
    }
    const char* chars = env->GetStringUTFChars(s, nullptr);
    if (chars == nullptr) return false;  // OutOfMemoryError pending
    try {
        out = chars;
    } catch (...) {
        env->ReleaseStringUTFChars(s, chars);
        throw;
    }
    env->ReleaseStringUTFChars(s, chars);
    return true;
}

// Pins the situation, indicator and rules arrays; false (an IllegalArgumentException pending)
// when one is missing or short.
struct SituationArrays {
    const jint* situation = nullptr;
    const jint* dora = nullptr;
    const jint* ura = nullptr;
    const jint* rules = nullptr;
    bool pin(JNIEnv* env, JniCall& call, jintArray s, jintArray d, jintArray u, jintArray r) {
        situation = call.pinInts(s, "situation");
        dora = call.pinInts(d, "dora");
        ura = call.pinInts(u, "ura");
        rules = call.pinInts(r, "rules");
        if (!call.ok() || !call.needLength("situation", kSituationInts) || !call.needLength("rules", kRulesInts) ||
            call.lengthOf("dora") > score::kMaxIndicators || call.lengthOf("ura") > score::kMaxIndicators) {
            throwJava(env, JavaFailure::kIllegalArgument, "situation, dora, ura or rules arrays missing or of the wrong length");
            return false;
        }
        return true;
    }
    score::Situation makeSituation(JniCall& call) const {
        return situationFrom(situation, dora, static_cast<int>(call.lengthOf("dora")), ura,
                             static_cast<int>(call.lengthOf("ura")));
    }
};

}  // namespace

extern "C" {

// Scores a hand in mpsz notation; the encoded result (see encodeResult).
JNIEXPORT jstring JNICALL Java_jp_quindar_belsin_tavrelUtil_TavrelScore_scoreNative(JNIEnv* env, jclass, jstring hand,
                                                                                     jintArray situation, jintArray dora,
                                                                                     jintArray ura, jintArray rules) {
    try {
        std::string text, encoded;
        if (!javaText(env, hand, text)) return nullptr;
        {
            JniCall call(env, "TavrelScore.score");
            SituationArrays a;
            if (!a.pin(env, call, situation, dora, ura, rules)) return nullptr;
            const score::ParseResult p = score::parseHand(text);
            score::Result r;
            if (!p.ok) r.reason = p.reason;
            else r = score::scoreHand(p.hand, a.makeSituation(call), rulesFrom(a.rules));
            encoded = encodeResult(r);
        }
        return toJava(env, encoded);
    } catch (...) {
        throwFailure(env, failureOfCurrentException("TavrelScore.score"));
    }
    return nullptr;
}

// Scores the reader's kinds: the hand row (winning tile last unless the situation names one),
// the called row with its sideways flags; the encoded result.
JNIEXPORT jstring JNICALL Java_jp_quindar_belsin_tavrelUtil_TavrelScore_scoreKindsNative(
    JNIEnv* env, jclass, jintArray handKinds, jbooleanArray handRed, jintArray calledKinds, jbooleanArray calledSideways,
    jbooleanArray calledRed, jintArray situation, jintArray dora, jintArray ura, jintArray rules) {
    try {
        std::string encoded;
        {
            JniCall call(env, "TavrelScore.scoreKinds");
            const jint* handTiles = call.pinInts(handKinds, "handKinds");
            const jboolean* handReds = call.pinFlags(handRed, "handRed");
            const jint* called = call.pinInts(calledKinds, "calledKinds");
            const jboolean* sideways = call.pinFlags(calledSideways, "calledSideways");
            const jboolean* calledReds = call.pinFlags(calledRed, "calledRed");
            SituationArrays a;
            if (!call.ok() || !a.pin(env, call, situation, dora, ura, rules)) {
                throwJava(env, JavaFailure::kIllegalArgument, "TavrelScore.scoreKinds: an array is missing");
                return nullptr;
            }
            const int64_t calledCount = call.lengthOf("calledKinds");
            const int64_t handCount = call.lengthOf("handKinds");
            if (call.lengthOf("calledSideways") != calledCount || call.lengthOf("calledRed") != calledCount ||
                call.lengthOf("handRed") != handCount || calledCount > score::kMaxCalledTiles ||
                handCount > score::kMaxHandTiles) {
                throwJava(env, JavaFailure::kIllegalArgument,
                          "TavrelScore.scoreKinds: at most 14 hand tiles, at most 16 called tiles, one flag each");
                return nullptr;
            }
            score::Result r;
            std::vector<int> kinds(called, called + calledCount);
            bool flags[score::kMaxCalledTiles] = {false}, reds[score::kMaxCalledTiles] = {false};
            for (int64_t i = 0; i < calledCount; ++i) {
                flags[i] = sideways[i] != JNI_FALSE;
                reds[i] = calledReds[i] != JNI_FALSE;
            }
            const score::MeldsResult melds =
                score::meldsFromCalledRow(kinds.data(), flags, static_cast<int>(calledCount), reds);
            if (!melds.ok) {
                r.reason = melds.reason;
            } else {
                score::Hand hand;
                for (int64_t i = 0; i < handCount; ++i) {
                    // A red flag counts on a five only, as in the called row.
                    const int kind = handTiles[i];
                    const bool five = kind >= 0 && kind < 27 && kind % 9 == 4;
                    hand.concealed.push_back(score::HandTile{kind, five && handReds[i] != JNI_FALSE});
                }
                hand.melds = melds.melds;
                r = score::scoreHand(hand, a.makeSituation(call), rulesFrom(a.rules));
            }
            encoded = encodeResult(r);
        }
        return toJava(env, encoded);
    } catch (...) {
        throwFailure(env, failureOfCurrentException("TavrelScore.scoreKinds"));
    }
    return nullptr;
}

// The waits of a 13-tile hand in mpsz notation: "ok\t1|0", "reason\t...", "waits\tK,K,...".
JNIEXPORT jstring JNICALL Java_jp_quindar_belsin_tavrelUtil_TavrelScore_waitsNative(JNIEnv* env, jclass, jstring hand) {
    try {
        std::string text;
        if (!javaText(env, hand, text)) return nullptr;
        const score::ParseResult p = score::parseHand(text);
        score::WaitsResult w;
        if (!p.ok) w.reason = p.reason;
        else w = score::handWaits(p.hand);
        std::string out = std::string("ok\t") + (w.ok ? "1" : "0") + "\nreason\t" + field(w.reason) + "\nwaits\t";
        for (size_t i = 0; i < w.kinds.size(); ++i) out += (i ? "," : "") + std::to_string(w.kinds[i]);
        return toJava(env, out + "\n");
    } catch (...) {
        throwFailure(env, failureOfCurrentException("TavrelScore.waits"));
    }
    return nullptr;
}

}  // extern "C"
