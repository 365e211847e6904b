// Tile kinds in their two numberings, the sample order (sampleNo 0-33: WANZU 0-8, SOUZU 9-17,
// PINZU 18-26, honours 27-33) and the suit class with its number (haiType, haiNo), their
// printable names and the conversions between the two numberings.
#pragma once

// Writes the kind's name ("WANZU_1" ... "TYUN") and its terminating zero into buffer, nothing
// more, and returns buffer; any sampleNo outside 0-33 writes "ERROR". Logs nothing.
char* getHaiName(int sampleNo, char* buffer);

// Writes the class name ("PINZU", "WANZU", "SOUZU", "JIHAI") for haiType 0-3; any other value
// logs "get hai error\n" and leaves buffer untouched. Returns buffer in every case.
char* getHaiType(int haiType, char* buffer);

// Sets (haiType, haiNo) from sampleNo, logging its call line on every call; a negative sampleNo
// counts as WANZU with that number, and one above 33 logs an error and leaves both outputs as
// they were.
void convertSampleTypeToClass(int& haiType, int& haiNo, int sampleNo);

// The sampleNo of (haiType, haiNo), haiNo used without a range test; an unknown class logs an
// error and gives 0.
int convertClassToSampleType(int haiType, int haiNo);
