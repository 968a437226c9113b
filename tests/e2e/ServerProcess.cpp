/*
 * Runs the real server as a child process inside a temporary directory and lets tests read its
 * output, log files, exit code and status. The constructor builds the directory and links the
 * binary; Start calls Launch, which writes the configuration and forks, then polls the console
 * file until the server reports that it is up. A positive mPid stands for a child not yet reaped.
 * IsRunning and WaitForExit reap it and keep its exit code for later calls. Nothing here clears
 * mError, so after a recorded failure Launch refuses to run.
 */
#include "e2e/ServerProcess.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "qax-server/core/PasswordModule.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// How long a start may take (the sanitizer build is slow to start).
const int kStartTimeoutMs = 30000;

// Binds a listening socket to port of every local address; the socket, or -1.
int Listen(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(fd, 1) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads back the port in host byte order; after Listen(0) this is the one the kernel picked.
uint16_t PortOf(int fd)
{
    sockaddr_in a = {};
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// A file that cannot be opened reads as empty, so callers may poll before it exists.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Text for an XML element.
std::string Xml(const std::string& text)
{
    // These three are enough for text between tags; quotes would matter only inside attributes.
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        default: out += c; break;
        }
    }
    return out;
}

std::string Tail(const std::string& text, size_t n = 3000)
{
    return text.size() <= n ? text : "..." + text.substr(text.size() - n);
}

}  // namespace

// Finds a port whose successor is free too. The kernel picks the first and the second is then
// tried. Both sockets are closed before returning, so another process can still take a port; Start
// tries again when that happens. Answers 0 when no pair is found.
uint16_t FreePortPair()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int fd = Listen(0);
        if (fd < 0)
            return 0;
        const uint16_t port = PortOf(fd);
        close(fd);
        // 65535 has no successor: adding 1 would wrap to 0, which asks the kernel for any port and
        // would look like success.
        if (port == 0 || port == 65535)
            continue;
        const int next = Listen(static_cast<uint16_t>(port + 1));
        if (next < 0)
            continue;
        close(next);
        return port;
    }
    return 0;
}

std::string HttpRequest(uint16_t port, const std::string& request)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        close(fd);
        return "";
    }
    // Without MSG_NOSIGNAL, a connection the server has already closed could end the test process
    // with SIGPIPE.
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buf[4096];
    ssize_t n;
    // Reads until the server closes the connection or an error occurs, so a request that keeps it
    // open would block here.
    while ((n = recv(fd, buf, sizeof(buf), 0)) > 0)
        answer.append(buf, static_cast<size_t>(n));
    close(fd);
    return answer;
}

// Uses the server's own password code, so both sides derive the hash in the same way. Any failing
// step gives an empty string.
std::string PasswordHash(const std::string& name, const std::string& password)
{
    std::u16string n, p;
    std::string hash;
    if (!PasswordModule::Widen(name, n) || !PasswordModule::Widen(password, p) ||
        !PasswordModule::GeneratePassHash(n, p, hash))
        return std::string();
    return hash;
}

ServerProcess::ServerProcess() : mPort(0), mPid(-1), mExitCode(-1)
{
    // A writable array, because mkdtemp puts the final name in place of the X characters.
    char pattern[] = "/tmp/qax-e2e-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        mError = std::string("mkdtemp failed: ") + std::strerror(errno);
        // mRoot stays empty, which makes Launch refuse and the destructor remove nothing.
        return;
    }
    mRoot = pattern;
    for (const char* dir : {"bin", "etc", "log", "images"})
        fs::create_directories(mRoot + "/" + dir);
    std::error_code ec;
    fs::create_symlink(QAX_SERVER_BINARY, mRoot + "/bin/qax-server", ec);
    if (ec)
        mError = "cannot link the server binary: " + ec.message();
    mConsole = mRoot + "/console.txt";
}

ServerProcess::~ServerProcess()
{
    // The child is killed and reaped before its directory is removed, so it cannot write there any
    // more and leaves no zombie.
    if (mPid > 0) {
        kill(mPid, SIGKILL);
        waitpid(mPid, nullptr, 0);
    }
    if (!mRoot.empty()) {
        std::error_code ec;
        fs::remove_all(mRoot, ec);
    }
}

// Points the link at another binary. It must be called before Launch, since the link is followed
// when the child executes it. The old link goes first because create_symlink fails on an existing
// name.
bool ServerProcess::UseBinary(const std::string& path)
{
    std::error_code ec;
    fs::remove(mRoot + "/bin/qax-server", ec);
    fs::create_symlink(path, mRoot + "/bin/qax-server", ec);
    if (ec)
        return _Fail("cannot link the server binary: " + ec.message());
    return true;
}

bool ServerProcess::LoadSeed(std::string& error)
{
    if (!TestDatabase::Open(error))
        return false;
    if (!TestDatabase::LoadSeed()) {
        error = "loading db/schema and db/seed failed";
        return false;
    }
    return true;
}

bool ServerProcess::_Fail(const std::string& error)
{
    mError = error;
    return false;
}

bool ServerProcess::_WriteConfig(const Options& options, uint16_t port)
{
    const std::string config = mRoot + "/etc/qax-server.xml";
    std::error_code ec;
    // Removes the configuration of an earlier launch, so that with writeConfig off the server
    // really finds none.
    fs::remove(config, ec);
    if (!options.logSettings.empty()) {
        std::ofstream(mRoot + "/etc/log.ini") << options.logSettings;
    }
    if (!options.writeConfig)
        return true;
    // The harness's own keys, then the test's, which win.
    std::map<std::string, std::map<std::string, std::string>> sections = {
        {"database",
         {{"host", options.dbHost.empty() ? TestDatabase::Host() : options.dbHost},
          {"port", std::to_string(options.dbPort != 0 ? options.dbPort : TestDatabase::Port())},
          {"username", TestDatabase::User()},
          {"password", TestDatabase::Password()},
          {"db", options.dbName.empty() ? TestDatabase::Name() : options.dbName}}},
        {"files", {{"log", "../log/qax-server.log"}, {"logSettings", "../etc/log.ini"}, {"imageDir", "../images/"}}},
        {"net", {{"port", std::to_string(port)}, {"imageServer", "127.0.0.1"}}},
    };
    // Merged key by key: a test that sets one key of a section keeps the others. A port set this
    // way changes the file but not mPort, so options.port is the one to use.
    for (const auto& section : options.settings)
        for (const auto& key : section.second)
            sections[section.first][key.first] = key.second;
    std::ofstream out(config);
    out << "<qax-server>\n";
    for (const auto& section : sections) {
        out << "  <" << section.first << ">\n";
        for (const auto& key : section.second)
            out << "    <" << key.first << ">" << Xml(key.second) << "</" << key.first << ">\n";
        out << "  </" << section.first << ">\n";
    }
    out << "</qax-server>\n";
    return out.good() || _Fail("cannot write " + config);
}

bool ServerProcess::Launch(const Options& options)
{
    if (mRoot.empty() || !mError.empty())
        return false;
    // Looks at mPid alone, so a server that has ended still counts as running until IsRunning or
    // WaitForExit has reaped it.
    if (mPid > 0)
        return _Fail("the server runs already");
    mPort = options.port != 0 ? options.port : FreePortPair();
    if (mPort == 0)
        return _Fail("no free port pair");
    if (!_WriteConfig(options, mPort))
        return false;

    const std::string bin = mRoot + "/bin";
    // Emptied here, so that nothing of an earlier run is read as this one's.
    std::ofstream(mConsole, std::ios::trunc).close();
    const pid_t pid = fork();
    if (pid < 0)
        return _Fail(std::string("fork failed: ") + std::strerror(errno));
    if (pid == 0) {
        // The child: from bin/, output to the console file.
        const int fd = open(mConsole.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // The relative paths in the configuration, such as ../log/, start from bin. The child
        // leaves through _exit, which skips the exit handlers and unflushed buffers copied from
        // the test process. 126 marks a failed setup, 127 a failed execl.
        if (fd < 0 || chdir(bin.c_str()) != 0)
            _exit(126);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        close(fd);
        execl("./qax-server", "qax-server", static_cast<char*>(nullptr));
        _exit(127);
    }
    mPid = pid;
    mExitCode = -1;
    return true;
}

bool ServerProcess::Start(const Options& options)
{
    // Further attempts happen only when the harness chose the port itself and the server could not
    // listen on it.
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (!Launch(options))
            return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (Output().find("Init done.") != std::string::npos)
                return true;
            // Notices a dead server at once instead of after the full timeout, and stores the exit
            // code used in the message below.
            if (!IsRunning())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (IsRunning()) {
            // A wait of 0 ms kills the server at once if it is still running.
            WaitForExit(0);
            return _Fail("the server did not start in time:\n" + Tail(Output()));
        }
        // Someone took the picked port in between: pick again.
        if (options.port == 0 && Output().find("Failed to start TCP listener") != std::string::npos)
            continue;
        return _Fail("the server stopped with " + std::to_string(mExitCode) + ":\n" + Tail(Output()));
    }
    return _Fail("no port could be listened on");
}

// Searches everything printed since the launch, so text that appeared before the call counts as
// well.
bool ServerProcess::WaitForOutput(const std::string& text, int ms) const
{
    return WaitFor([&] { return Output().find(text) != std::string::npos; }, ms);
}

std::string ServerProcess::Output() const { return ReadFile(mConsole); }

std::string ServerProcess::LogFiles() const
{
    std::string text;
    std::error_code ec;
    // Files are joined in whatever order the directory yields them. With the error code given, a
    // missing directory gives empty text instead of an exception.
    for (const auto& entry : fs::directory_iterator(mRoot + "/log", ec))
        text += ReadFile(entry.path().string());
    return text;
}

bool ServerProcess::IsRunning()
{
    if (mPid <= 0)
        return false;
    int status = 0;
    const pid_t res = waitpid(mPid, &status, WNOHANG);
    if (res == 0)
        return true;
    // A normal exit gives its own code and a signal 128 plus its number, so SIGKILL (9) reads as
    // 137.
    if (res == mPid)
        mExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Once reaped, the number may be given to another process, so it must not be signalled or
    // waited for again.
    mPid = -1;
    return false;
}

long ServerProcess::Status(const std::string& field) const
{
    std::ifstream status("/proc/" + std::to_string(mPid) + "/status");
    std::string line;
    // Including the colon makes the field name match in full, not just as a prefix. atol skips the
    // blanks and stops at a unit: "VmRSS:  5120 kB" gives 5120. A missing field or process gives
    // -1.
    while (std::getline(status, line))
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

// The check on mPid matters: kill with -1 would signal every process this user may signal.
bool ServerProcess::Signal(int signal) { return mPid > 0 && kill(mPid, signal) == 0; }

int ServerProcess::WaitForExit(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (IsRunning()) {
        if (std::chrono::steady_clock::now() >= end) {
            // Out of time: the exit code becomes -1 rather than 137, so a server that hung differs
            // from one killed by someone else.
            kill(mPid, SIGKILL);
            waitpid(mPid, nullptr, 0);
            mPid = -1;
            mExitCode = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return mExitCode;
}

int ServerProcess::Stop(int ms)
{
    // Does nothing if the server has already been reaped; WaitForExit then returns the code stored
    // earlier.
    Signal(SIGTERM);
    return WaitForExit(ms);
}
