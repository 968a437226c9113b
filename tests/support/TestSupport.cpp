#include "support/TestSupport.h"

#include <gtest/gtest.h>

std::string TestFileName(const char* extension)
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name() + extension;
}
