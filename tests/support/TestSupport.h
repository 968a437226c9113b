#ifndef QAX_TESTS_SUPPORT_TESTSUPPORT_H
#define QAX_TESTS_SUPPORT_TESTSUPPORT_H

#include <string>

// A file name unique to the running test, so tests run in parallel never share files.
std::string TestFileName(const char* extension);

#endif
