// Captures the library's log records in-process for the lifetime of the object.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/hostlog.h"

class LogCapture {
public:
    LogCapture() { hostlog_set_handler(&LogCapture::receive, this); }
    ~LogCapture() { hostlog_clear_handler(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Messages in the order they were logged.
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    // All messages concatenated.
    std::string text() const {
        std::string all;
        for (const std::string& l : lines()) all += l;
        return all;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }
    // Tags and priorities of every record, for tests of the logging contract.
    std::vector<std::pair<int, std::string>> records() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_;
    }

private:
    static void receive(int prio, const char* tag, const char* message, void* user) {
        auto* self = static_cast<LogCapture*>(user);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->lines_.emplace_back(message);
        self->records_.emplace_back(prio, tag);
    }
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<std::pair<int, std::string>> records_;
};
