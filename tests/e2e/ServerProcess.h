#ifndef QAX_TESTS_E2E_SERVERPROCESS_H
#define QAX_TESTS_E2E_SERVERPROCESS_H

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>

// What the configuration file of a ServerProcess says; the defaults make a
// working server.
struct ServerOptions {
    // Write etc/qax-server.xml at all.
    bool writeConfig = true;
    // The database; empty values take the test database's settings.
    std::string dbHost;
    uint16_t dbPort = 0;
    std::string dbName;
    // The game port; 0 picks a free one whose port + 1 is free too.
    uint16_t port = 0;
    // The contents of etc/log.ini; empty: no file.
    std::string logSettings;
    // More keys of the configuration, by section and key ("net" -> "maxConnections" -> "10");
    // a key named here replaces the harness's own value of it.
    std::map<std::string, std::map<std::string, std::string>> settings;
};

// The real qax-server binary, run for one test: a temporary install tree of
// its own (bin/ holding a link to the binary, etc/qax-server.xml, log/,
// images/), a configuration that points at the test process's database, free
// ports, and the running process with its console output in a file.
//
//   std::string error;
//   ASSERT_TRUE(ServerProcess::LoadSeed(error)) << error;   // schema + seed, once
//   ServerProcess server;
//   ASSERT_TRUE(server.Start()) << server.Error();          // waits for "Init done."
//   TestClient c;
//   ASSERT_TRUE(c.Connect(server.Port()) && c.Handshake("tester", PasswordHash("tester", "tester123")));
//   ...
//   EXPECT_EQ(0, server.Stop());                             // SIGTERM, the exit code
//
// The tree is removed and a process still running is killed when the object
// goes. Each test case runs in a process of its own (ctest), so every case has
// its own database, tree and ports.
class ServerProcess
{
public:
    using Options = ServerOptions;

    ServerProcess();
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Opens the test database (TestDatabase) and loads db/schema and db/seed
    // into it, once per process.
    static bool LoadSeed(std::string& error);

    // Runs the server binary at path in place of the build's own (before Start): a
    // build of other code, for figures side by side.
    bool UseBinary(const std::string& path);

    // Writes the configuration, starts the server from bin/ and waits until it
    // logs "Init done.". A picked port that another process took in between is
    // picked anew. False (Error() says why) when the server does not get there.
    bool Start(const Options& options = Options());
    // Starts the server without waiting for anything.
    bool Launch(const Options& options = Options());

    // Waits at most ms for the console output to hold text.
    bool WaitForOutput(const std::string& text, int ms = 10000) const;
    // The console output so far.
    std::string Output() const;
    // Everything under log/ (the typed log file and the dated console logs).
    std::string LogFiles() const;

    bool IsRunning();
    bool Signal(int signal);
    // Waits at most ms for the process to end: its exit code, 128 + the signal
    // that killed it, or -1 on time-out (the process is then killed).
    int WaitForExit(int ms = 10000);
    // SIGTERM and WaitForExit.
    int Stop(int ms = 10000);

    // A number of the running process's /proc status ("Threads", "VmRSS" in KiB, ...); -1 without.
    long Status(const std::string& field) const;

    uint16_t Port() const { return mPort; }
    const std::string& Root() const { return mRoot; }
    const std::string& Error() const { return mError; }
    pid_t Pid() const { return mPid; }

private:
    bool _WriteConfig(const Options& options, uint16_t port);
    bool _Fail(const std::string& error);

    std::string mRoot;
    std::string mConsole;
    uint16_t mPort;
    pid_t mPid;
    int mExitCode;
    std::string mError;
};

// The whole answer of one raw HTTP request to the loopback port (the image server).
std::string HttpRequest(uint16_t port, const std::string& request);

// The 20 raw bytes of the password hash the game client sends for an account.
std::string PasswordHash(const std::string& name, const std::string& password);

// A TCP port of the loopback that nothing listens on, whose next port is free
// as well; 0 when none was found.
uint16_t FreePortPair();

#endif
