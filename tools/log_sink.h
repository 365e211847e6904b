// Receives the library's log records while the tool runs: keeps them for the tool's own use
// (the JSON diagnostics) and, with --verbose, echoes each one to standard error as
// "V/native: <message>".
#pragma once

#include <string>
#include <vector>

class LogSink {
public:
    explicit LogSink(bool echo);
    ~LogSink();
    LogSink(const LogSink&) = delete;
    LogSink& operator=(const LogSink&) = delete;

    // Number of records received so far; a mark for records() below.
    size_t mark() const { return lines_.size(); }
    // The records received since the mark, in order.
    std::vector<std::string> since(size_t mark) const;

private:
    static void receive(int prio, const char* tag, const char* message, void* user);
    bool echo_;
    std::vector<std::string> lines_;
};
