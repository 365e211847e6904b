// Connected regions of a binary mask (8-connected), with their area and bounding box.
//
// labelRegions runs a fast version that gives the same labels and regions as the
// straightforward one kept in namespace reference, on the active kernel set (core/cpu.h); the
// overload taking a KernelSet runs a chosen one (the tests compare every set).
#pragma once

#include <vector>

#include "core/cpu.h"

// One connected region: its label in the label plane, pixel count and inclusive bounds.
struct Region {
    int label = 0;
    int area = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Labels the nonzero pixels of the mask by 8-connected region. labels receives width x height
// entries (0 for background, region i has label i + 1); regions are numbered in the order of
// their first pixel in scan order. Returns the number of regions.
int labelRegions(const unsigned char* mask, int width, int height, std::vector<int>& labels,
                 std::vector<Region>& regions);

// The same on a chosen kernel set.
int labelRegions(KernelSet set, const unsigned char* mask, int width, int height, std::vector<int>& labels,
                 std::vector<Region>& regions);

namespace reference {
// The straightforward version, kept as the reference the fast one is tested against.
int labelRegions(const unsigned char* mask, int width, int height, std::vector<int>& labels,
                 std::vector<Region>& regions);
}  // namespace reference
