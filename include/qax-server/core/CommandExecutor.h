#ifndef QAX_QAXSERVER_CORE_COMMANDEXECUTOR_H
#define QAX_QAXSERVER_CORE_COMMANDEXECUTOR_H

#include "qax-server/core/PyCallable.h"

class Client;

// Runs one GM command line for a client: the text with its one-character
// prefix ('/' from the slash window, '#' from a chat line). Answers the
// command's result or throws its refusal as a PyException. The GM command
// dispatcher implements it; the services that take command lines hold it.
class CommandExecutor
{
public:
    virtual PyResult Execute(Client* caller, const char* text) = 0;

protected:
    ~CommandExecutor() {}
};

#endif
