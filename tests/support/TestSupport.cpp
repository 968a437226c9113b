#include "support/TestSupport.h"

#include <unistd.h>

#include <gtest/gtest.h>

std::string TestFileName(const char* extension)
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    // Outside a test (a benchmark using the fixtures) the process names the file.
    if (info == nullptr)
        return "process" + std::to_string(getpid()) + extension;
    return std::string(info->test_suite_name()) + "." + info->name() + extension;
}
