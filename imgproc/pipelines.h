// The two fixed preprocessing chains and the dump hooks.
#pragma once

// Localisation pipeline: smoothing, high-pass at 96, ratio edges across columns and rows, joined.
void preImageProcess(int width, int height, unsigned char* src, unsigned char* dst);
// Matching pipeline: smoothing, Prewitt edge bytes (modulo 256), binarised at 64.
void preImageProcessForMathing(int width, int height, unsigned char* src, unsigned char* dst);
// Where a row-wise pipeline puts its destination: row(y) gives room for row y (width bytes),
// done(y) is called once that row is written; rows come in order, each once.
class PlaneRowSink {
public:
    virtual ~PlaneRowSink();
    virtual unsigned char* row(int y) = 0;
    virtual void done(int y);
};

// The rows of a whole plane of the given width.
class PlaneRows : public PlaneRowSink {
public:
    PlaneRows(unsigned char* plane, int width);
    unsigned char* row(int y) override;

private:
    unsigned char* plane_;
    int width_;
};

// The line both pipelines log first: "Extracting...  %d %d\n" with width and height.
void logPipelineStart(int width, int height);
// The scratch bytes the row-wise pipelines need for planes of this width (a few rows).
int preImageProcessScratchBytes(int width);
int preImageProcessForMathingScratchBytes(int width);
// The destinations of preImageProcess and preImageProcessForMathing, row by row into `out`,
// without their log line and dump hooks; `scratch` has room for the ...ScratchBytes(width).
void preImageProcessRows(int width, int height, const unsigned char* src, unsigned char* scratch, PlaneRowSink& out);
void preImageProcessForMathingRows(int width, int height, const unsigned char* src, unsigned char* scratch,
                                   PlaneRowSink& out);
// Dump hook for intermediate planes: does nothing and returns 1.
int u_wtfile(unsigned char* plane, char const* name, int size);
// Reads up to `size` bytes of a raw file; logs " Read file error!\n\a" and exits with status 1
// when the file cannot be opened.
int u_rdfile(unsigned char* buffer, char const* path, int size);

namespace reference {
// The stage-by-stage chains, every stage a straightforward function on its own scratch plane and
// every stage's plane handed to u_wtfile.
void preImageProcess(int width, int height, unsigned char* src, unsigned char* dst);
void preImageProcessForMathing(int width, int height, unsigned char* src, unsigned char* dst);
// The same chains without the stages whose planes only the dump hook sees (the localisation
// chain's negative and its edges, the matching chain's high pass) and without the dump hook:
// the same dst and log line, the like-for-like baseline of the fast pipelines in benchmarks.
void preImageProcessUsedStages(int width, int height, unsigned char* src, unsigned char* dst);
void preImageProcessForMathingUsedStages(int width, int height, unsigned char* src, unsigned char* dst);
}  // namespace reference
