// Scenes rendered by the scene synthesizer (tools/synth/synth.py): PREFIX.nv21, the camera frame,
// beside PREFIX.json, its ground truth (frame size, crop, the rows and their tiles).
#pragma once

#include <string>
#include <vector>

#include "testsupport/json_lite.h"

struct RenderedScene {
    std::string name;  // the file name without its extension
    std::vector<unsigned char> nv21;
    JsonValue truth;
    bool sheet = false;  // a sample sheet, else a hand
    int width = 0, height = 0, cropX = 0, cropY = 0, cropW = 0, cropH = 0;
};

// Renders PREFIX.png, .nv21 and .json with the synthesizer's "scene" command and ARGS unless
// the scene is there already (faces cached in CACHE); false when it is missing and cannot be made.
bool renderScene(const std::string& prefix, const std::string& args, const std::string& cache);
// Reads PREFIX.nv21 and PREFIX.json; false unless both read, the truth parses and the crop lies
// inside a frame that the NV21 bytes fill.
bool loadScene(const std::string& prefix, RenderedScene& scene);
// Every scene of the folder that loads, in the order of their names; none when DIR is empty.
std::vector<RenderedScene> scenesIn(const std::string& dir);
