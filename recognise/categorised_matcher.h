// The categorised matcher: recognises three tile images in turn by searching the sample set one
// suit class at a time (WANZU, SOUZU, PINZU, JIHAI), stopping a tile's search at the first
// sample that scores 10 or less, and pruning and reopening candidates between tiles. Its whole
// state is one CorrelationResult owned by mathingEx for one call.
//
// The searches score straight from the sample set with the fast score; the namespace
// `reference` holds the straightforward versions, with the same log lines in the same order.
#pragma once

// The matcher's record. Class states: 1 open, 2 searched for the current tile, 0 closed.
class CorrelationResult {
public:
    int sampleNo;        // sample under comparison; after a class search, the best or deciding one
    int found;           // 1 once the current tile's search has ended
    int currentHaiType;  // class to search next
    int currentHaiNo;    // number within that class where the search starts
    int oldHaiType;      // class of the previously decided tile
    int oldHaiNo;        // number of the previously decided tile
    int maxHaiType;      // class of the deciding sample
    int maxNo;           // number within the class of the deciding sample
    int maxCorr;         // lowest score seen in the current tile's search, across its classes
    // 1 = the number may still occur; groups of nine in the order SOUZU (0-8), PINZU (9-17),
    // WANZU (18-26), JIHAI (27-35, of which 34 and 35 are printed only).
    int candidates[36];
    int checkedSouzu;
    int checkedWanzu;
    int checkedPinzu;
    int checkedJihai;

    // Marks the first open class (WANZU, SOUZU, PINZU, JIHAI) searched at its lowest candidate; 0 if none is open.
    int findingHai();
    // After a decision: closes oldHaiType's class on a change, prunes below the decided number, reopens; 1.
    int setDefinedCorrelation();
    // Logs the record, one log call per line and per candidate flag.
    void showParameter();
};

// Recognises exactly tiles 0-2 of the store (count is not used) into results[0..2]; WANZU scores the top 48 rows.
void mathingEx(unsigned char* tiles, int count, unsigned char* samples, int* results);

// Searches class haiType from number haiNo to the class's end; an unknown class logs and searches nothing.
void mathingExByCategolized(unsigned char* tile, int haiType, int haiNo, unsigned char* samples,
                            CorrelationResult* currentSt);

// Scores samples first..end-1: 10 or less decides at once, else the best must beat maxCorr of earlier classes.
void comparedByCategolized(unsigned char* tile, int first, int end, unsigned char* samples,
                           CorrelationResult* currentSt);

namespace reference {
// Straightforward versions: each sample copied out and scored by reference::calcSumOfSquaredDifference.
void mathingEx(unsigned char* tiles, int count, unsigned char* samples, int* results);
void mathingExByCategolized(unsigned char* tile, int haiType, int haiNo, unsigned char* samples,
                            CorrelationResult* currentSt);
void comparedByCategolized(unsigned char* tile, int first, int end, unsigned char* samples,
                           CorrelationResult* currentSt);
}  // namespace reference
