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

namespace {

// The handler and its user pointer; the mutex is held while a handler runs, so clearing it
// waits for running calls to end.
std::mutex g_handlerMutex;
hostlog_handler g_handler = nullptr;
void* g_handlerUser = nullptr;

// A formatted record on the stack, or on the C heap when longer; never through operator new,
// so that logging throws nothing (as the Android log library, a C library, never does).
class Message {
public:
    Message(const char* fmt, va_list args) {
        va_list probe;
        va_copy(probe, args);
        int n = std::vsnprintf(small_, sizeof small_, fmt, probe);
        va_end(probe);
        if (n < 0) return;
        size_ = static_cast<size_t>(n);
        if (size_ >= sizeof small_) {
            text_ = static_cast<char*>(std::malloc(size_ + 1));
            if (text_ == nullptr) return;  // out of memory: the record is dropped
            std::vsnprintf(text_, size_ + 1, fmt, args);
        } else {
            text_ = small_;
        }
        ok_ = true;
    }
    ~Message() {
        if (text_ != small_) std::free(text_);
    }
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    bool ok() const { return ok_; }
    const char* c_str() const { return text_; }
    size_t size() const { return size_; }

private:
    char small_[512];
    char* text_ = nullptr;
    size_t size_ = 0;
    bool ok_ = false;
};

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

void deliverToDestination(const char* tag, const Message& message) {
    const char* dest = std::getenv("TAVREL_LOG");
    if (dest == nullptr || dest[0] == '\0') return;
    // "V/<tag>: <message>" and a line break unless the message ends in one, in one buffer so
    // that the record is one write.
    if (tag == nullptr) tag = "";
    const size_t tagSize = std::strlen(tag);
    const bool addBreak = message.size() == 0 || message.c_str()[message.size() - 1] != '\n';
    const size_t size = 2 + tagSize + 2 + message.size() + (addBreak ? 1 : 0);
    char small[1024];
    char* line = size <= sizeof small ? small : static_cast<char*>(std::malloc(size));
    if (line == nullptr) return;
    char* at = line;
    std::memcpy(at, "V/", 2);
    at += 2;
    std::memcpy(at, tag, tagSize);
    at += tagSize;
    std::memcpy(at, ": ", 2);
    at += 2;
    std::memcpy(at, message.c_str(), message.size());
    at += message.size();
    if (addBreak) *at = '\n';
    if (std::strcmp(dest, "stderr") == 0) {
        writeAll(STDERR_FILENO, line, size);
    } else {
        int fd = ::open(dest, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            writeAll(fd, line, size);
            ::close(fd);
        }
    }
    if (line != small) std::free(line);
}

}  // namespace

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
    if (fmt == nullptr) return -1;
    va_list args;
    va_start(args, fmt);
    Message message(fmt, args);
    va_end(args);
    if (!message.ok()) return -1;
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
