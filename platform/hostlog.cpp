// Host stand-in for the Android log library; see hostlog.h for the contract.
#include "platform/hostlog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// The handler and its user pointer; the mutex is held while a handler runs, so clearing it
// waits for running calls to end.
std::mutex g_handlerMutex;
hostlog_handler g_handler = nullptr;
void* g_handlerUser = nullptr;

bool formatMessage(std::string& out, const char* fmt, va_list args) {
    va_list probe;
    va_copy(probe, args);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, fmt, probe);
    va_end(probe);
    if (n < 0) return false;
    if (static_cast<size_t>(n) < sizeof small) {
        out.assign(small, static_cast<size_t>(n));
        return true;
    }
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(&out[0], out.size(), fmt, args);
    out.resize(static_cast<size_t>(n));
    return true;
}

// Writes the whole buffer with as few write calls as the descriptor allows.
void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void deliverToDestination(const char* tag, const std::string& message) {
    const char* dest = std::getenv("TAVREL_LOG");
    if (dest == nullptr || dest[0] == '\0') return;
    std::string line = "V/";
    line += tag != nullptr ? tag : "";
    line += ": ";
    line += message;
    if (line.empty() || line.back() != '\n') line += '\n';
    if (std::strcmp(dest, "stderr") == 0) {
        writeAll(STDERR_FILENO, line.data(), line.size());
        return;
    }
    int fd = ::open(dest, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    writeAll(fd, line.data(), line.size());
    ::close(fd);
}

}  // namespace

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
    std::string message;
    va_list args;
    va_start(args, fmt);
    bool ok = fmt != nullptr && formatMessage(message, fmt, args);
    va_end(args);
    if (!ok) return -1;
    deliverToDestination(tag, message);
    {
        std::lock_guard<std::mutex> lock(g_handlerMutex);
        if (g_handler != nullptr) g_handler(prio, tag != nullptr ? tag : "", message.c_str(), g_handlerUser);
    }
    return static_cast<int>(message.size());
}

extern "C" void hostlog_set_handler(hostlog_handler handler, void* user) {
    std::lock_guard<std::mutex> lock(g_handlerMutex);
    g_handler = handler;
    g_handlerUser = user;
}

extern "C" void hostlog_clear_handler(void) {
    std::lock_guard<std::mutex> lock(g_handlerMutex);
    g_handler = nullptr;
    g_handlerUser = nullptr;
}
