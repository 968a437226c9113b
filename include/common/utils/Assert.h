#ifndef QAX_COMMON_UTILS_ASSERT_H
#define QAX_COMMON_UTILS_ASSERT_H

// Contract checks: a failed check is a programming error and stops the process
// with the condition text, the file and the line. Always on, in every build.
[[noreturn]] void QaxAssertFailed(const char* cond, const char* file, int line);

#define QAX_ASSERT(cond) ((cond) ? (void)0 : QaxAssertFailed(#cond, __FILE__, __LINE__))

#endif
