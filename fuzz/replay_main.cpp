// Stands in for libFuzzer's driver where it is not linked: runs LLVMFuzzerTestOneInput once on
// every file named on the command line, or on every file in a named folder.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "testsupport/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int runFile(const std::string& path) {
    std::vector<unsigned char> bytes;
    if (!readBytes(path, bytes)) {
        std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
        return 1;
    }
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int files = 0, failures = 0;
    for (int i = 1; i < argc; ++i) {
        struct stat st {};
        if (stat(argv[i], &st) == 0 && S_ISDIR(st.st_mode)) {
            DIR* dir = opendir(argv[i]);
            if (dir == nullptr) return 1;
            std::vector<std::string> names;
            for (;;) {
                errno = 0;
                const dirent* e = readdir(dir);
                if (e == nullptr) break;
                if (e->d_name[0] != '.') names.push_back(std::string(argv[i]) + "/" + e->d_name);
            }
            // A listing cut short (EOVERFLOW from a 32-bit build without 64-bit inode numbers)
            // would replay part of the corpus and pass.
            const int listError = errno;
            closedir(dir);
            if (listError != 0) {
                std::fprintf(stderr, "replay: cannot list %s: %s\n", argv[i], std::strerror(listError));
                return 1;
            }
            for (const std::string& n : names) failures += runFile(n), ++files;
        } else {
            failures += runFile(argv[i]), ++files;
        }
    }
    std::printf("replayed %d inputs\n", files);
    if (files == 0) std::fprintf(stderr, "replay: no input replayed\n");
    return failures == 0 && files > 0 ? 0 : 1;
}
