// Host stand-in for the Android log library (built as liblog.so on the host only).
//
// __android_log_print formats the whole message (no length limit) and delivers it as one
// record; like the C library it stands in for, it throws nothing (it allocates with malloc only and
// drops the record when even that fails). The environment variable TAVREL_LOG picks where records go:
//   unset or empty  records are discarded;
//   "stderr"        each record is written to standard error as "V/<tag>: <message>",
//                   with a line break added when the message has none;
//   anything else   a file path; the same lines are appended to it, one write per record,
//                   so records of different threads or processes never interleave.
// In-process, a handler installed with hostlog_set_handler also receives every record.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Priority of the library's records (the only one it uses).
enum { HOSTLOG_VERBOSE = 2 };

// Formats and delivers one record; returns the number of message bytes, or a negative value
// when formatting failed.
int __android_log_print(int prio, const char* tag, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// Receives (priority, tag, message, user) for every record, on the logging thread. Calls are
// serialised; a handler must not log itself.
typedef void (*hostlog_handler)(int prio, const char* tag, const char* message, void* user);

// Installs the handler (replacing any earlier one); thread-safe. Once this returns, no call
// of a previously installed handler is still running.
void hostlog_set_handler(hostlog_handler handler, void* user);

// Removes the handler; once this returns, the handler is never called again. Thread-safe.
void hostlog_clear_handler(void);

#ifdef __cplusplus
}
#endif
