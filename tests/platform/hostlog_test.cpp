// The host stand-in for the Android log: formatting, destinations and the in-process hook.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/tavrel_log.h"
#include "testsupport/files.h"
#include "testsupport/log_capture.h"

namespace {

// The process id keeps test processes that run at once from sharing a file.
std::string tempPath(const char* stem) {
    return std::string(::testing::TempDir()) + stem + std::to_string(::getpid()) + ".log";
}

class HostLogTest : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so a destination set by one test does not reach the next.
    void TearDown() override { ::unsetenv("TAVREL_LOG"); }
};

TEST_F(HostLogTest, HookReceivesFormattedRecordWithTagAndPriority) {
    LogCapture capture;
    LOGV("a=%d b=%s %c\n", 42, "x", 'z');
    ASSERT_EQ(capture.lines(), std::vector<std::string>{"a=42 b=x z\n"});
    EXPECT_EQ(capture.records()[0].first, 2);
    EXPECT_EQ(capture.records()[0].second, "native");
}

TEST_F(HostLogTest, MessageFarLongerThanAnyFixedBufferArrivesWhole) {
    LogCapture capture;
    std::string big(100000, 'q');
    big += "END";
    LOGV("%s|%d", big.c_str(), 7);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0], big + "|7");
}

TEST_F(HostLogTest, ClearedHookReceivesNothing) {
    LogCapture capture;
    // The capture has to exist before this call, which detaches it while the object is still there
    // to be asked.
    hostlog_clear_handler();
    LOGV("gone");
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(HostLogTest, FileDestinationAppendsOneLinePerRecord) {
    std::string path = tempPath("hostlog_file");
    // The log appends, so a file left by an earlier run would add its lines to the expected ones.
    std::remove(path.c_str());
    ::setenv("TAVREL_LOG", path.c_str(), 1);
    LOGV("first %d", 1);
    LOGV("second\n");
    // An empty message still makes a record of its own, ended by a newline like the others.
    LOGV("%s", "");
    EXPECT_EQ(readFile(path), "V/native: first 1\nV/native: second\nV/native: \n");
    std::remove(path.c_str());
}

TEST_F(HostLogTest, FileDestinationKeepsRecordsOfThreadsWhole) {
    std::string path = tempPath("hostlog_threads");
    std::remove(path.c_str());
    ::setenv("TAVREL_LOG", path.c_str(), 1);
    std::string payload(5000, 'p');
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is copied because the loop changes it; the payload can be shared by
        // reference, as the threads are joined before it is destroyed.
        threads.emplace_back([&payload, t] {
            for (int i = 0; i < 50; ++i) LOGV("%d:%s", t, payload.c_str());
        });
    }
    for (std::thread& th : threads) th.join();
    std::istringstream lines(readFile(path));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        // Thread numbers have one digit, so whole records share one length, 12 + 5000 characters.
        // A split record, or two run together, would not match it.
        ASSERT_EQ(line.size(), std::string("V/native: 0:").size() + payload.size()) << "record torn at line " << count;
    }
    // 8 threads times 50 records: this catches records lost whole, which the length test cannot
    // see.
    EXPECT_EQ(count, 400);
    std::remove(path.c_str());
}

TEST_F(HostLogTest, StderrDestinationWritesTaggedLines) {
    ::setenv("TAVREL_LOG", "stderr", 1);
    ::testing::internal::CaptureStderr();
    LOGV("to stderr %d", 3);
    LOGV("done\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "V/native: to stderr 3\nV/native: done\n");
}

TEST_F(HostLogTest, UnsetOrEmptyDestinationDiscards) {
    // The null entry means an unset variable; its cast gives the list a single element type.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        if (value) ::setenv("TAVREL_LOG", value, 1); else ::unsetenv("TAVREL_LOG");
        ::testing::internal::CaptureStderr();
        LOGV("nowhere");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
}

}  // namespace
