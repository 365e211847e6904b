// The steps that the hand row walk and the sample sheet walk are written on, in two sets: the
// fast pipeline and searches for the exported walks, the straightforward ones for their
// references, which the exported walks match in every output.
#pragma once

#include "core/tavrel_types.h"
#include "imgproc/pipelines.h"
#include "locate/rect_search.h"

struct FastWalkSteps {
    static void edges(int width, int height, unsigned char* gray, unsigned char* edge) {
        preImageProcess(width, height, gray, edge);
    }
    static HiStatus first(unsigned char* edge, int width, int height, int x, int y, int w, int h, int d) {
        return detectFirstHai(edge, width, height, x, y, w, h, d, d);
    }
    static HiStatus position(unsigned char* edge, int width, int height, int x, int y, int w, int h, int d) {
        return getPosition(edge, width, height, x, y, w, h, d, d);
    }
};

struct ReferenceWalkSteps {
    static void edges(int width, int height, unsigned char* gray, unsigned char* edge) {
        reference::preImageProcess(width, height, gray, edge);
    }
    static HiStatus first(unsigned char* edge, int width, int height, int x, int y, int w, int h, int d) {
        return reference::detectFirstHai(edge, width, height, x, y, w, h, d, d);
    }
    static HiStatus position(unsigned char* edge, int width, int height, int x, int y, int w, int h, int d) {
        return reference::getPosition(edge, width, height, x, y, w, h, d, d);
    }
};
