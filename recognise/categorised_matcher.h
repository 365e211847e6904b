// The categorised matcher: recognises three tile images in turn by searching the sample set one
// suit class at a time (WANZU, SOUZU, PINZU, JIHAI), stopping a tile's search at the first
// sample that scores 10 or less, and pruning and reopening candidates between tiles. Its whole
// state is one CorrelationResult owned by mathingEx for one call.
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

    // Moves the first open class in the order WANZU, SOUZU, PINZU, JIHAI to searched and starts
    // it at its lowest candidate; 1 when a class was picked, 0 (after "not found Hai\n") when none
    // is open.
    int findingHai();
    // After a tile is decided: closes oldHaiType's class when the decided class differs, prunes
    // the decided class below the decided number, reopens WANZU, SOUZU, PINZU and JIHAI; returns 1.
    int setDefinedCorrelation();
    // Logs the record as a sequence of separate lines and flag values.
    void showParameter();
};

// Recognises tiles 0, 1 and 2 of the store (count is not used) and writes their sampleNo values
// to results[0 .. 2]; WANZU is scored over the top 48 rows only.
void mathingEx(unsigned char* tiles, int count, unsigned char* samples, int* results);

// Searches class haiType from number haiNo to the end of the class; an unknown class logs
// "mathing categolized error\n" and searches nothing.
void mathingExByCategolized(unsigned char* tile, int haiType, int haiNo, unsigned char* samples,
                            CorrelationResult* currentSt);

// Scores the tile against samples first .. end - 1 (width 32 while currentHaiType is WANZU, else
// 64; height 96): a score of 10 or less decides the tile at once; otherwise the lowest score,
// which must beat maxCorr of earlier classes, becomes the best sample.
void comparedByCategolized(unsigned char* tile, int first, int end, unsigned char* samples,
                           CorrelationResult* currentSt);
