// Files the tavrel tool writes and reads: every output is written whole or not at all (a
// temporary file beside it, flushed, then renamed over the path), and inputs must be regular
// files, checked before anything is read from them.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// The outcome of a write: ok, or why not.
struct WriteResult {
    bool ok = false;
    std::string reason;
};

// Writes `path` through `write` (which fills the FILE* and returns false with a reason on
// failure) into a temporary file in the same folder, then renames it over the path. On failure
// the temporary file is removed and whatever was at the path is left untouched; so too when
// `write` throws, and the exception goes on to the caller. A path that
// exists and is not a regular file (a device, a FIFO, a folder) is refused before anything is
// written. A new file gets the usual permissions (0666 less the umask), a replaced one keeps its own.
WriteResult writeFileAtomically(const std::string& path, const std::function<bool(std::FILE*, std::string&)>& write);

// writeFileAtomically for a buffer.
WriteResult writeBytesAtomically(const std::string& path, const unsigned char* data, size_t size);

// True when the two paths name the same file: the same device and inode when both exist,
// otherwise the same place once the folder is resolved (symbolic links, "..", relative paths).
bool samePlace(const std::string& a, const std::string& b);

// The first clash among the paths of one command: an output that is one of the inputs or
// another output ("" when there is none), as a message naming both.
std::string pathClash(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs);

// Why the path cannot be read as an input ("" when it is a regular file): missing, a folder,
// a FIFO, a device; checked without opening it, so a FIFO never blocks.
std::string notRegularFile(const std::string& path);
