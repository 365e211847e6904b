// Tile kinds in their two numberings, the sample order (sampleNo 0-33: WANZU 0-8, SOUZU 9-17,
// PINZU 18-26, honours 27-33) and the suit class with its number (haiType, haiNo), their
// printable names and the conversions between the two numberings.
#pragma once

// Writes the kind's name and its zero byte, nothing more, and returns buffer; outside 0-33 the name is "ERROR".
char* getHaiName(int sampleNo, char* buffer);

// Writes the class name for haiType 0-3; any other value logs "get hai error\n" and leaves buffer as it was.
char* getHaiType(int haiType, char* buffer);

// Sets (haiType, haiNo), logging on every call; a negative sampleNo counts as WANZU, one above 33 changes nothing.
void convertSampleTypeToClass(int& haiType, int& haiNo, int sampleNo);

// The sampleNo of (haiType, haiNo), haiNo not range-tested; an unknown class logs an error and gives 0.
int convertClassToSampleType(int haiType, int haiNo);
