/*
 * Checks that LogFunctionName cuts a full function signature down to its qualified name, and that
 * LogSourceName drops the directories of a path.
 */
#include <gtest/gtest.h>

#include "common/log/logsys.h"

TEST(LogFunctionName, QualifiedNameOutOfTheSignature)
{
    // Spaces and commas inside a return type's template arguments must not be taken for the start
    // of the name.
    const struct {
        const char* pretty;
        const char* want;
    } cases[] = {
        {"bool PyPacket::Decode(PyRep**)", "PyPacket::Decode"},
        {"const char* Foo::Name() const", "Foo::Name"},
        {"PyResult PyCallableDispatcher<T>::Dispatch(const string&, PyCallArgs&) [with T = Svc]",
         "PyCallableDispatcher<T>::Dispatch"},
        {"std::map<int, std::basic_string<char> > Cache::Load(int)", "Cache::Load"},
        {"Plain::Plain()", "Plain::Plain"},
        {"no parameter list", "no parameter list"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.want, LogFunctionName(c.pretty));
    EXPECT_STREQ("PyPacket.cpp", LogSourceName("/src/qax-common/python/PyPacket.cpp"));
    EXPECT_STREQ("x.cpp", LogSourceName("x.cpp"));
}
