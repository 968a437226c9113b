#ifndef QAX_TESTS_E2E_TESTERSESSION_H
#define QAX_TESTS_E2E_TESTERSESSION_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "e2e/ServerProcess.h"
#include "qax-common/python/PyPacket.h"
#include "qax-common/python/PyRep.h"
#include "support/PacketTrees.h"
#include "support/client/TestClient.h"

// A test case against a real server of its own, on the seed, with the client logged in
// as the seed account "tester" (no character selected). PrepareSeed changes the seed before
// the server starts.
class TesterSessionTest : public testing::Test
{
protected:
    virtual void PrepareSeed() {}
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(ServerProcess::LoadSeed(error)) << error;
        PrepareSeed();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(server.Start()) << server.Error();
        ASSERT_TRUE(client.Connect(server.Port())) << client.LastError();
        ASSERT_TRUE(client.Handshake("tester", PasswordHash("tester", "tester123"))) << client.LastError();
    }
    void TearDown() override
    {
        if (server.IsRunning()) {
            EXPECT_EQ(0, server.Stop()) << server.Output();
        }
    }

    // The answer of a call as text, "error ..." for an error reply.
    std::string Call(const std::string& service, const std::string& method, PyTuple* args,
                     const std::string& bindStr = "", PyDict* named = nullptr)
    {
        return CallBy(client, service, method, args, bindStr, named);
    }
    // The same over another connection.
    static std::string CallBy(TestClient& by, const std::string& service, const std::string& method, PyTuple* args,
                              const std::string& bindStr = "", PyDict* named = nullptr)
    {
        bool ok = false;
        PyRep* value = nullptr;
        if (!Reply(by, service, method, args, bindStr, named, ok, value))
            return "no reply: " + by.LastError();
        const std::string text = (ok ? "" : "error ") + qaxtest::Repr(value);
        PyDecRef(value);
        return text;
    }
    // The texts of the error a call is answered with ("" for a result), e.g. a refusal's message.
    static std::string RefusalBy(TestClient& by, const std::string& service, const std::string& method,
                                 PyTuple* args)
    {
        bool ok = false;
        PyRep* value = nullptr;
        if (!Reply(by, service, method, args, "", nullptr, ok, value))
            return "no reply: " + by.LastError();
        const std::string text = ok ? "" : qaxtest::Texts(value);
        PyDecRef(value);
        return text;
    }

    // A call and the start of the answer it gets.
    struct CallAnswer {
        const char* service;
        const char* method;
        PyTuple* args;
        const char* answer;
    };
    // Makes the calls in order; each answer starts as its row says.
    void ExpectAnswers(std::initializer_list<CallAnswer> calls)
    {
        for (const CallAnswer& c : calls) {
            const std::string answer = Call(c.service, c.method, c.args);
            EXPECT_EQ(0u, answer.find(c.answer)) << c.service << "::" << c.method << " answered " << answer;
        }
    }

    // The reply's value (a new reference), ok for a result; false when no reply came.
    static bool Reply(TestClient& by, const std::string& service, const std::string& method, PyTuple* args,
                      const std::string& bindStr, PyDict* named, bool& ok, PyRep*& value)
    {
        const uint64_t id = by.SendCall(service, method, args, named, bindStr);
        std::unique_ptr<PyPacket> rsp = id != 0 ? by.WaitForReply(id) : nullptr;
        if (rsp == nullptr)
            return false;
        ok = rsp->type == CALL_RSP;
        value = ok ? TestClient::CallResult(*rsp) : TestClient::ErrorValue(*rsp);
        return true;
    }

    ServerProcess server;
    TestClient client;
};

#endif
