// The localisation and matching pipelines, and the dump hooks.
#include "imgproc/pipelines.h"

#include <cstdio>
#include <cstdlib>

#include "tavrel_log.h"

int u_wtfile(unsigned char* /*plane*/, char const* /*name*/, int /*size*/) { return 1; }

int u_rdfile(unsigned char* buffer, char const* path, int size) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        LOGV(" Read file error!\n\a");
        std::exit(1);
    }
    if (size > 0) {
        size_t got = std::fread(buffer, 1, static_cast<size_t>(size), f);
        (void)got;  // a short read keeps the rest of the buffer as it was
    }
    std::fclose(f);
    return 1;
}
