// The nearest-template recogniser that hand matching runs: every hand tile image gets the sample
// of the sample set it differs from least, after a separate blank test that alone decides HAKU;
// and a debugging aid that hands a run of tile images to the dump hook.
#pragma once

// Writes the nearest sampleNo of each of the count tiles to results[0 .. count - 1]: 31 (HAKU)
// only for a tile that passes the blank test, otherwise the lowest-scoring of the other 33
// samples, the lower sampleNo on ties. Logs "---easyMatching---\n", each tile's blank-test lines,
// then one result line per tile; a count of 0 or less logs the banner alone.
void easyMatching(unsigned char* tiles, int count, unsigned char* samples, int* results);

// easyMatching that also writes each tile's score to scores[0 .. count - 1] (1000 for a blank
// tile); results and log lines are the same as easyMatching's.
void easyMatchingScored(unsigned char* tiles, int count, unsigned char* samples, int* results, int* scores);

// Hands tile image j of the store to the dump hook as "hai/<prefix>_<j>.raw", for j below count.
void writeAgariHai(unsigned char* tiles, int count, const char* prefix);
