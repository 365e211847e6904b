// The nearest-template recogniser that hand matching runs: every hand tile image gets the sample
// of the sample set it differs from least, after a separate blank test that alone decides HAKU;
// and a debugging aid that hands a run of tile images to the dump hook.
//
// easyMatching packs each two-level image once per call and scores it by counting differing
// bits (byte sums for any other image); the namespace `reference` holds the straightforward
// versions, which give the same results and the same log lines in the same order.
#pragma once

// Nearest sampleNo of each tile into results (HAKU only by the blank test, lower sampleNo on ties); logs them.
void easyMatching(unsigned char* tiles, int count, unsigned char* samples, int* results);

// easyMatching that also writes each tile's score to scores (1000 for a blank tile), with the same log.
void easyMatchingScored(unsigned char* tiles, int count, unsigned char* samples, int* results, int* scores);

// Hands tile image j of the store to the dump hook as "hai/<prefix>_<j>.raw", for j below count.
void writeAgariHai(unsigned char* tiles, int count, const char* prefix);

namespace reference {
// Straightforward versions: every comparison a copy of the sample and a reference::compareEx.
void easyMatching(unsigned char* tiles, int count, unsigned char* samples, int* results);
void easyMatchingScored(unsigned char* tiles, int count, unsigned char* samples, int* results, int* scores);
}  // namespace reference
