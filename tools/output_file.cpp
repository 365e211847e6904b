// Whole-or-nothing writes through a temporary file and rename, and the path checks.
#include "tools/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Replaces output files by way of a temporary file and a rename, so a failed write leaves the old
// content in place. writeFileAtomically runs the caller's callback on the open temporary file and
// removes that file on failure; writeBytesAtomically supplies such a callback for plain bytes. The
// path checks stand apart: pathClash compares outputs with inputs and with each other through
// samePlace.
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder resolved, then the last component as given; the path itself where the folder
// does not resolve.
std::string canonicalPlace(const std::string& path) {
    char resolved[PATH_MAX];
    // realpath needs the whole path to exist, so an output not yet created falls to the second
    // try, where its folder is resolved and the name added.
    if (::realpath(path.c_str(), resolved)) return resolved;
    if (::realpath(folderOf(path).c_str(), resolved)) return std::string(resolved) + "/" + baseOf(path);
    return path;
}

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

mode_t newFileMode() {
    // umask can only be read by setting it, hence the pair of calls. A mask of 022 gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

WriteResult writeFileAtomically(const std::string& path, const std::function<bool(std::FILE*, std::string&)>& write) {
    WriteResult r;
    struct stat existing;
    mode_t mode = newFileMode();
    if (::stat(path.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode)) {
            r.reason = "cannot write " + path + ": it is " + kindOf(existing.st_mode) + "; outputs are regular files";
            return r;
        }
        // The rename puts a new file in the old one's place, and mkstemp creates it as 0600, so
        // the old permission bits are carried over by hand.
        mode = existing.st_mode & 07777;
    }
    // Made in the target's own folder because rename cannot cross file systems.
    std::string temp = folderOf(path) + "/." + baseOf(path) + ".tmp-XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        r.reason = "cannot write " + path + ": " + std::strerror(errno);
        return r;
    }
    temp = name.data();
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        r.reason = "cannot write " + path + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(temp.c_str());
        return r;
    }
    std::string reason;
    bool ok = false;
    try {
        ok = write(f, reason);
    } catch (...) {
        std::fclose(f);
        ::unlink(temp.c_str());
        throw;
    }
    // fflush comes first because fsync covers only what has left the stdio buffer. All three must
    // succeed before the rename gives the file its final name.
    if (ok && (std::fflush(f) != 0 || ::fsync(fd) != 0 || ::fchmod(fd, mode) != 0)) {
        ok = false;
        reason = std::strerror(errno);
    }
    // fclose runs in either case, but its error counts only if nothing failed earlier, which keeps
    // the first reason.
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        reason = std::strerror(errno);
    }
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        reason = std::strerror(errno);
    }
    if (!ok) {
        ::unlink(temp.c_str());
        r.reason = "cannot write " + path + (reason.empty() ? "" : ": " + reason) + " (nothing written)";
        return r;
    }
    r.ok = true;
    return r;
}

WriteResult writeBytesAtomically(const std::string& path, const unsigned char* data, size_t size) {
    return writeFileAtomically(path, [&](std::FILE* f, std::string& reason) {
        // With size 0 nothing is written and the result is an empty file, not a failure.
        if (size > 0 && std::fwrite(data, 1, size, f) != size) {
            reason = std::strerror(errno);
            return false;
        }
        return true;
    });
}

bool samePlace(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    // Device and inode also match hard links and symbolic links. When either file cannot be
    // examined, the resolved paths are compared instead.
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) {
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }
    return canonicalPlace(a) == canonicalPlace(b);
}

std::string pathClash(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs) {
    for (size_t i = 0; i < outputs.size(); ++i) {
        for (const std::string& in : inputs) {
            if (samePlace(outputs[i], in)) return "the output " + outputs[i] + " is the input " + in;
        }
        for (size_t j = 0; j < i; ++j) {
            if (samePlace(outputs[i], outputs[j])) {
                return "the outputs " + outputs[j] + " and " + outputs[i] + " are the same file";
            }
        }
    }
    return "";
}

std::string notRegularFile(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return "cannot open " + path + ": " + std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return path + " is " + kindOf(st.st_mode) + ", not a regular file";
    return "";
}
