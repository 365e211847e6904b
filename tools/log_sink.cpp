// Log capture of the tavrel tool through the host log stand-in's handler.
#include "tools/log_sink.h"

#include <cstdio>
#include <cstring>

#include "platform/hostlog.h"

// Registers itself as the host log's handler for its lifetime and stores each message it receives,
// so that since can copy out those after a mark.
LogSink::LogSink(bool echo) : echo_(echo) { hostlog_set_handler(&LogSink::receive, this); }

LogSink::~LogSink() { hostlog_clear_handler(); }

std::vector<std::string> LogSink::since(size_t mark) const {
    // A mark equal to the count means nothing new has arrived.
    if (mark >= lines_.size()) return {};
    return std::vector<std::string>(lines_.begin() + static_cast<long>(mark), lines_.end());
}

void LogSink::receive(int, const char*, const char* message, void* user) {
    auto* self = static_cast<LogSink*>(user);
    self->lines_.emplace_back(message);
    if (self->echo_) {
        size_t n = std::strlen(message);
        std::fprintf(stderr, "V/native: %s%s", message, (n > 0 && message[n - 1] == '\n') ? "" : "\n");
    }
}
