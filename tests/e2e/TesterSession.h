#ifndef QAX_TESTS_E2E_TESTERSESSION_H
#define QAX_TESTS_E2E_TESTERSESSION_H

#include <gtest/gtest.h>

#include <string>

#include "e2e/ServerProcess.h"
#include "support/client/TestClient.h"

// A test case against a real server of its own, on the seed, with the client logged in
// as the seed account "tester" (no character selected).
class TesterSessionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(ServerProcess::LoadSeed(error)) << error;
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

    ServerProcess server;
    TestClient client;
};

#endif
