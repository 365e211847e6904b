// The library's one logging macro: every diagnostic goes to the Android log with
// verbose priority and the tag "native". On the host, platform/hostlog.h provides
// a stand-in for the Android log library.
#pragma once

#if defined(__ANDROID__)
#include <android/log.h>
#define TAVREL_LOG_PRIORITY ANDROID_LOG_VERBOSE
#else
#include "platform/hostlog.h"
#define TAVREL_LOG_PRIORITY HOSTLOG_VERBOSE
#endif

#define TAVREL_LOG_TAG "native"

// LOGV(fmt, ...): one log record, printf-style.
#define LOGV(...) __android_log_print(TAVREL_LOG_PRIORITY, TAVREL_LOG_TAG, __VA_ARGS__)
