#ifndef QAX_TESTS_TOOLS_LOAD_COMMON_H
#define QAX_TESTS_TOOLS_LOAD_COMMON_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "e2e/ServerProcess.h"
#include "support/client/TestClient.h"

// What every load mode does first: reads the server's configuration keys given
// on its command line into options, one "section.key=value" an argument from
// argv[from] on, and loads the seed. 0, or the mode's exit code: 2 (the bad
// argument printed), 1 (the database's error printed).
int PrepareLoad(int argc, char* argv[], int from, ServerOptions& options);

// A new client logged in as the account name (password "pw"), waiting up to a
// minute for each answer; null when it is not, what went wrong then kept in
// firstError (under lock) unless it holds an earlier failure.
std::unique_ptr<TestClient> LoggedInClient(uint16_t port, const std::string& name, std::mutex& lock,
                                           std::string& firstError);

#endif
