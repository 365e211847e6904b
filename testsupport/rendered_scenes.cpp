/*
 * Gets scenes from disk into checked RenderedScene objects. renderScene runs the synthesizer
 * through the shell when a scene's files are absent, loadScene reads and validates one pair of
 * files, and scenesIn applies loadScene to each .nv21 name in a folder. Failures come back as
 * false, or in scenesIn as a scene silently left out.
 */
#include "testsupport/rendered_scenes.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <stdexcept>

#include "testsupport/files.h"

bool renderScene(const std::string& prefix, const std::string& args, const std::string& cache) {
    // Both files must be there, so a half-finished pair is rendered again.
    if (fileExists(prefix + ".json") && fileExists(prefix + ".nv21")) return true;
    const std::string synth = TAVREL_SYNTH_SCRIPT;
    if (!fileExists("/usr/bin/python3") || !fileExists(synth)) return false;
    // The folder part of the prefix: "out/a/s1" gives "out/a", while a bare "s1" gives an empty
    // string and mkdir is skipped.
    const std::string dir = prefix.substr(0, prefix.rfind('/') == std::string::npos ? 0 : prefix.rfind('/'));
    const std::string cmd = (dir.empty() ? "" : "mkdir -p '" + dir + "' && ") + "/usr/bin/python3 '" + synth +
                            "' scene " + args + " --out '" + prefix + "' --cache '" + cache + "' >/dev/null";
    return std::system(cmd.c_str()) == 0 && fileExists(prefix + ".json");
}

bool loadScene(const std::string& prefix, RenderedScene& s) {
    s.name = prefix.substr(prefix.rfind('/') == std::string::npos ? 0 : prefix.rfind('/') + 1);
    const std::string json = readFile(prefix + ".json");
    if (json.empty() || !readBytes(prefix + ".nv21", s.nv21)) return false;
    try {
        s.truth = JsonParser(json).parse();
        // The count check comes first because operator[] throws on a missing key; a truth without
        // "kind" thus loads as a hand.
        s.sheet = s.truth.fields.count("kind") && s.truth["kind"].text == "sheet";
        s.width = s.truth["frame"]["width"].asInt();
        s.height = s.truth["frame"]["height"].asInt();
        s.cropX = s.truth["crop"]["x"].asInt();
        s.cropY = s.truth["crop"]["y"].asInt();
        s.cropW = s.truth["crop"]["w"].asInt();
        s.cropH = s.truth["crop"]["h"].asInt();
    } catch (const std::runtime_error&) {
        return false;
    }
    // NV21 takes one and a half bytes per pixel, so a 1200 x 400 frame needs at least 720000
    // bytes.
    return s.width > 0 && s.height > 0 && s.cropX >= 0 && s.cropY >= 0 && s.cropW > 0 && s.cropH > 0 &&
           s.cropX + s.cropW <= s.width && s.cropY + s.cropH <= s.height &&
           s.nv21.size() >= static_cast<size_t>(s.width) * s.height * 3 / 2;
}

std::vector<RenderedScene> scenesIn(const std::string& dir) {
    std::vector<RenderedScene> scenes;
    DIR* d = dir.empty() ? nullptr : opendir(dir.c_str());
    if (d == nullptr) return scenes;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n.size() > 5 && n.compare(n.size() - 5, 5, ".nv21") == 0) names.push_back(n.substr(0, n.size() - 5));
    }
    closedir(d);
    // readdir promises no order, so sorting keeps the result the same from run to run.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        RenderedScene s;
        if (loadScene(dir + "/" + n, s)) scenes.push_back(std::move(s));
    }
    return scenes;
}
