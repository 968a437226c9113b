/*
 * Runs the image server inside the test process and talks to it as a client would, through raw
 * loopback sockets and through curl. The fixture gives each test a fresh configuration, a free
 * port and an image directory of its own; Start runs the server, Store puts a file where the
 * server looks for it, and Exchange, Get or Curl fetch the answer, which is compared byte for byte
 * with kFound, kNotFound or Redirect. The settings have to be in place before the server is made,
 * and files can be stored once it exists, because its constructor creates the category folders.
 * Other tests hand portraits to the server directly, or put it under stress with slow clients,
 * full connection tables, a taken port and a lack of descriptors.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "FreshSingleton.h"
#include "qax-server/core/QAXServerConfig.h"
#include "qax-server/imageserver/ImageServer.h"
#include "qax-server/imageserver/ImageServerConnection.h"
#include "qax-server/imageserver/ImageServerListener.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The whole header of a hit, 45 bytes with the blank line, so that a test can compare header and
// body as one string. The type is image/jpeg for the categories stored as .png too.
const std::string kFound("HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n\r\n");
const std::string kNotFound("HTTP/1.0 404 Not Found\r\n\r\n");

// The location is a path without its leading slash, such as Character/8_64.jpg. The answer ends
// with its header, so a redirect has no body to compare.
std::string Redirect(const std::string& location)
{
    return "HTTP/1.0 301 Moved Permanently\r\nLocation: http://images.qax.invalid/" + location + "\r\n\r\n";
}

// A port nobody listens on right now.
uint16_t FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The braces leave the port at zero, which asks the kernel to pick an unused one; getsockname
    // then reads back the number it chose.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    EXPECT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    // The socket goes before the number is returned, since the server has to bind the same port
    // itself.
    close(fd);
    return ntohs(addr.sin_port);
}

// Gives a connected descriptor that the caller must close, or -1 when nobody listens. Start polls
// on that -1 and StopWithOpenConnections expects it after a stop.
int Connect(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    // A server that keeps silent ends ReadAll with an errno after 15 seconds instead of hanging
    // the test run. The slow client test needs this to be longer than kRequestTimeout, because it
    // expects to see the server's close and not this limit.
    timeval tv{15, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    return fd;
}

void SendAll(int fd, const std::string& data)
{
    size_t sent = 0;
    while (sent < data.size()) {
        // send may take a part of the data, hence the loop. MSG_NOSIGNAL turns a connection closed
        // by the peer into an error return; without it SIGPIPE would end the whole test process.
        const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        // A fatal assertion returns from this function alone, so the caller carries on and reads
        // whatever answer there is.
        ASSERT_GT(n, 0);
        sent += static_cast<size_t>(n);
    }
}

// Everything the peer sends until it closes; end is 0 for a close, else the errno.
std::string ReadAll(int fd, int* end = nullptr)
{
    std::string data;
    char buf[4096];
    for (;;) {
        const ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n > 0) {
            data.append(buf, static_cast<size_t>(n));
            continue;
        }
        // What arrived before an error is returned as well. A caller that passes no end sees a
        // timeout or a reset just as a short answer.
        if (end != nullptr)
            *end = n == 0 ? 0 : errno;
        return data;
    }
}

// A file that cannot be opened reads as an empty string, so tests that expect an empty file check
// fs::exists too.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& data)
{
    // The temporary stream closes at the end of the statement, so the bytes have reached the file
    // before a request asks for them.
    std::ofstream(path, std::ios::binary) << data;
}

std::shared_ptr<ImageData> Bytes(const std::string& text)
{
    // Copies by the string's length, so zero bytes inside the text are kept.
    return std::make_shared<ImageData>(text.begin(), text.end());
}

class ImageServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Leftovers of an earlier run that ended early would otherwise count as stored images.
        fs::remove_all(dir);
        fs::create_directory(dir);
        config = FreshSingleton<QAXServerConfig>::Make();
        port = FreePort();
        // The image server listens one port above the configured one: 26001 in the configuration
        // gives 26002 in its URL. Setting port - 1 therefore puts it on the port that was found
        // free.
        config->net.port = static_cast<uint16_t>(port - 1);
        config->files.imageDir = dir + "/";
    }
    void TearDown() override
    {
        // The server goes first, so that its thread has ended before the configuration and the
        // directory disappear.
        FreshSingleton<ImageServer>::Drop();
        FreshSingleton<QAXServerConfig>::Drop();
        fs::remove_all(dir);
    }

    // A new image server on the configured port, accepting connections.
    ImageServer* Start()
    {
        server = FreshSingleton<ImageServer>::Make();
        server->Run();
        // Waits up to about two seconds, 200 tries of 10 ms, for the listener to come up. Each
        // probe closes without sending a request. If the port stays shut the server is returned
        // all the same, and the test's own Connect fails.
        for (int i = 0; i < 200; ++i) {
            const int fd = Connect(port);
            if (fd >= 0) {
                close(fd);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return server;
    }

    // One raw exchange: send the request, optionally close our side, read to the end.
    std::string Exchange(const std::string& request, bool closeSend = false)
    {
        const int fd = Connect(port);
        // A fatal assertion is not possible in a function that returns a value, so the failure is
        // recorded here and an empty answer handed back.
        EXPECT_GE(fd, 0);
        if (fd < 0)
            return "";
        SendAll(fd, request);
        // Shuts the sending side alone: the server sees the end of the input, while its answer can
        // still be read on the same descriptor.
        if (closeSend)
            shutdown(fd, SHUT_WR);
        // There is no length in the header, so the answer is complete when the server closes the
        // connection.
        const std::string answer = ReadAll(fd);
        close(fd);
        return answer;
    }

    // The path goes out as written. Curl would resolve dot segments such as ../.. before sending,
    // so paths of that kind have to be tested through this method.
    std::string Get(const std::string& path) { return Exchange("GET /" + path + " HTTP/1.0\r\n\r\n"); }

    // Runs curl (never following redirects); its -w output.
    std::string Curl(const std::string& path, const std::string& format, const std::string& body = "/dev/null",
                     const std::string& head = "/dev/null")
    {
        // The arguments stand in single quotes for the shell, so none of them may contain one. The
        // body goes to its own file with -o, which leaves the -w text as the output read back from
        // the pipe.
        const std::string command = "/usr/bin/curl -s --max-time 10 -o '" + body + "' -D '" + head + "' -w '" +
                                    format + "' 'http://127.0.0.1:" + std::to_string(port) + "/" + path + "'";
        FILE* p = popen(command.c_str(), "r");
        std::string out;
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
            out.append(buf, n);
        pclose(p);
        return out;
    }

    // The stored file of a category and id, with bytes that differ per category.
    std::string Store(const std::string& category, uint32_t id)
    {
        // The lengths are given because the pieces contain zero bytes, at which a plain C string
        // would end.
        const std::string data = std::string("\xff\xd8\x00", 3) + category + std::string("\x00\x01", 2);
        // The name has 512 in it whatever size a test asks for later. The category folder must
        // exist already, which means a server has been made before this call.
        WriteFile(dir + "/" + category + "/" + std::to_string(id) + "_512." + ImageServer::GetExtension(category),
                  data);
        return data;
    }

    const std::string dir = TestFileName(".images");
    QAXServerConfig* config = nullptr;
    ImageServer* server = nullptr;
    uint16_t port = 0;
};

TEST_F(ImageServerTest, UrlFoldersAndLog)
{
    // Neither a trailing slash nor an existing folder: the server has to add the one and create
    // the other, as the log line and the directory checks show.
    config->files.imageDir = dir + "/base";
    config->net.imageServer = "img.example";
    // The URL and the base folder are logged while the server is constructed, so the capture has
    // to surround Make.
    testing::internal::CaptureStdout();
    ImageServer* s = FreshSingleton<ImageServer>::Make();
    const std::string log = testing::internal::GetCapturedStdout();

    EXPECT_EQ("http://img.example:" + std::to_string(port) + "/", s->url());
    EXPECT_NE(std::string::npos, log.find("our URL: http://img.example:" + std::to_string(port) + "/")) << log;
    EXPECT_NE(std::string::npos, log.find("our base: " + dir + "/base/\n")) << log;
    for (const char* category : {"Alliance", "Corporation", "Character", "InventoryType", "Render"})
        EXPECT_TRUE(fs::is_directory(dir + "/base/" + category)) << category;
    // The requested size, 64 here, does not enter the file name: one stored 512 file stands for
    // all sizes of an id.
    EXPECT_EQ(dir + "/base/Character/12_512.jpg", s->GetFilePath("Character", 12, 64));
    EXPECT_EQ(dir + "/base/Render/12_512.png", s->GetFilePath("Render", 12, 32));

    // The URL follows from the configuration at construction, so the new values need a new server.
    // The pointer s is not used after this.
    config->net.port = 26001;
    config->net.imageServer = "localhost";
    EXPECT_EQ("http://localhost:26002/", FreshSingleton<ImageServer>::Make()->url());
}

// An empty folder setting is the current folder, not the file system root.
TEST_F(ImageServerTest, EmptyFolderIsCurrentFolder)
{
    // The working directory belongs to the whole process and has to be put back before TearDown.
    // Nothing in between may return early, so the checks are EXPECT and not ASSERT.
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    config->files.imageDir = "";
    ImageServer* s = FreshSingleton<ImageServer>::Make();
    EXPECT_EQ("./Character/5_512.jpg", s->GetFilePath("Character", 5, 512));
    EXPECT_TRUE(fs::is_directory("Character"));
    fs::current_path(cwd);
}

TEST_F(ImageServerTest, ServesEveryValidSize)
{
    Start();
    const std::vector<std::pair<std::string, std::vector<int>>> sizes = {
        {"Alliance", {32, 64, 128}},
        {"Corporation", {32, 64, 128, 256}},
        {"Character", {32, 64, 128, 256, 512}},
        {"InventoryType", {32, 64}},
        {"Render", {32, 64, 128, 256, 512}},
    };
    for (const auto& entry : sizes) {
        // One file for each category serves all its sizes, so every size must give these same
        // bytes; no scaling takes place.
        const std::string data = Store(entry.first, 1001);
        for (int size : entry.second) {
            const std::string path = entry.first + "/1001_" + std::to_string(size) + "." +
                                     ImageServer::GetExtension(entry.first);
            EXPECT_EQ(kFound + data, Get(path)) << path;
        }
    }
    EXPECT_EQ(45u, kFound.size());
}

TEST_F(ImageServerTest, RedirectsMissingFilesAndInvalidSizes)
{
    Start();
    // Id 7 has a file in every category, so that the redirects of the first group of cases come
    // from the size and not from a missing file.
    for (const char* category : {"Alliance", "Corporation", "Character", "InventoryType", "Render"})
        Store(category, 7);
    Store("Character", 0);
    // Several paths below are read as id 0. A stored file of that id would turn their redirects
    // into hits.
    fs::remove(dir + "/Character/0_512.jpg");

    // Each pair is the path asked for and the location answered. The location is built anew from
    // the parsed values: 7_abc becomes 7_0 because the size reads as 0, ../../7 becomes id 0
    // because reading stops at the first character that is no digit, and -1 wraps round to
    // 4294967295 in 32 bits.
    const std::pair<std::string, std::string> cases[] = {
        // invalid sizes, the file being there
        {"Alliance/7_256.png", "Alliance/7_256.png"},
        {"Corporation/7_512.png", "Corporation/7_512.png"},
        {"Character/7_1024.jpg", "Character/7_1024.jpg"},
        {"InventoryType/7_128.png", "InventoryType/7_128.png"},
        {"Render/7_16.png", "Render/7_16.png"},
        {"Character/7_abc.jpg", "Character/7_0.jpg"},
        // no file
        {"Alliance/8_32.png", "Alliance/8_32.png"},
        {"Corporation/8_256.png", "Corporation/8_256.png"},
        {"Character/1001_64.jpg", "Character/1001_64.jpg"},
        {"InventoryType/587_64.png", "InventoryType/587_64.png"},
        {"Render/8_512.png", "Render/8_512.png"},
        // the extension follows the category, not the request
        {"Character/8_64.png", "Character/8_64.jpg"},
        // the id is read as a number: no text of the path reaches the file name
        {"Character/abc_64.jpg", "Character/0_64.jpg"},
        {"Character/../../7_64.jpg", "Character/0_64.jpg"},
        {"Character/-1_64.jpg", "Character/4294967295_64.jpg"},
        {"Character/%2e%2e_64.jpg", "Character/0_64.jpg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Redirect(c.second), Get(c.first)) << c.first;
}

TEST_F(ImageServerTest, MalformedRequestsGetNotFound)
{
    Start();
    // With this file present a well-formed request for 1_64.jpg is a hit, so each 404 below comes
    // from the form of its request line.
    Store("Character", 1);
    const char* requests[] = {
        "POST /Character/1_64.jpg HTTP/1.0\r\n\r\n",
        "GET /Nothing/1_64.jpg HTTP/1.0\r\n\r\n",
        "GET /Character1_64.jpg HTTP/1.0\r\n\r\n",
        "GET /Character/164.jpg HTTP/1.0\r\n\r\n",
        "GET /Characters/1_64.jpg HTTP/1.0\r\n\r\n",
        "GET /character/1_64.jpg HTTP/1.0\r\n\r\n",
        "get /Character/1_64.jpg HTTP/1.0\r\n\r\n",
        "GET  /Character/1_64.jpg HTTP/1.0\r\n\r\n",
        "GET /\r\n\r\n",
        "\r\n\r\n",
    };
    for (const char* request : requests)
        EXPECT_EQ(kNotFound, Exchange(request)) << request;
    EXPECT_EQ(26u, kNotFound.size());

    // The underscore is searched on the whole line, the version included.
    EXPECT_EQ(Redirect("Character/164_1.jpg"), Exchange("GET /Character/164.jpg HTTP_1.0\r\n\r\n"));
}

TEST_F(ImageServerTest, CurlSeesTheThreeAnswers)
{
    Start();
    const std::string data = Store("Character", 1001);
    const std::string body = dir + "/body", head = dir + "/head";

    EXPECT_EQ("200", Curl("Character/1001_64.jpg", "%{http_code}", body, head));
    EXPECT_EQ(kFound, ReadFile(head));
    EXPECT_EQ(data, ReadFile(body));

    // Curl reports where it would go without going there, so the .invalid host is not looked up.
    EXPECT_EQ("301 http://images.qax.invalid/Character/1002_128.jpg",
              Curl("Character/1002_128.jpg", "%{http_code} %{redirect_url}", body, head));
    EXPECT_EQ(Redirect("Character/1002_128.jpg"), ReadFile(head));

    EXPECT_EQ("404", Curl("Nothing/1_64.jpg", "%{http_code}", body, head));
    EXPECT_EQ(kNotFound, ReadFile(head));
}

TEST_F(ImageServerTest, OneAnswerPerConnection)
{
    Start();
    const std::string data = Store("Character", 1001);
    const std::string request = "GET /Character/1001_64.jpg HTTP/1.0\r\nHost: x\r\n\r\n";
    // Two complete requests arrive together. The first is answered and the connection closed, so
    // the answer holds the image once.
    EXPECT_EQ(kFound + data, Exchange(request + request));

    // Lines ending in a line feed alone: answered once the client closes its side.
    EXPECT_EQ(kFound + data, Exchange("GET /Character/1001_64.jpg HTTP/1.0\n\n", true));

    // A long header block within the limit is still answered.
    const std::string fields = "X: " + std::string(ImageServerConnection::kMaxRequestSize - 200, 'a') + "\r\n";
    // The request line takes 37 bytes, the field's name and the line ends another 7, and the
    // filler is 200 short of the limit. The request is thus 156 bytes below kMaxRequestSize.
    EXPECT_EQ(kFound + data, Exchange("GET /Character/1001_64.jpg HTTP/1.0\r\n" + fields + "\r\n"));
}

TEST_F(ImageServerTest, SlowClientTimesOutWithoutDelayingOthers)
{
    Start();
    const std::string data = Store("Character", 1001);

    const Clock::time_point start = Clock::now();
    const int slow = Connect(port);
    ASSERT_GE(slow, 0);
    // The blank line that ends a request is missing, so the server has to go on waiting for this
    // client.
    SendAll(slow, "GET /Character/1001_64.jpg HTTP/1.0\r\n");

    EXPECT_EQ(kFound + data, Get("Character/1001_64.jpg"));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));

    int end = -1;
    // No answer is sent to the late client. An end of 0 means that the server closed the
    // connection; the client's own 15 second limit would have left an errno.
    EXPECT_EQ("", ReadAll(slow, &end));
    EXPECT_EQ(0, end);
    const Clock::duration waited = Clock::now() - start;
    // The lower bound shows that the connection lived until the timeout and was not dropped early.
    EXPECT_GE(waited, ImageServerConnection::kRequestTimeout - std::chrono::milliseconds(100));
    EXPECT_LT(waited, ImageServerConnection::kRequestTimeout + std::chrono::seconds(3));
    close(slow);
}

TEST_F(ImageServerTest, LargeImagesAreStreamedWhole)
{
    Start();
    // Several pieces and a short last one; bytes that tell any reordering.
    std::string big(3 * ImageServerConnection::kChunkSize + 1234, '\0');
    // i * 7 alone repeats every 256 bytes, and pieces of such a length could change places
    // unnoticed. The second term shifts the pattern: byte 0 is 0, while byte 256 is 1792 + 1,
    // which leaves 1.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 251);
    WriteFile(dir + "/Render/7_512.png", big);
    EXPECT_EQ(kFound + big, Get("Render/7_512.png"));
    // An empty file is the header alone.
    WriteFile(dir + "/Render/8_512.png", "");
    EXPECT_EQ(kFound, Get("Render/8_512.png"));
}

TEST_F(ImageServerTest, ConnectionsPastTheCapAreClosed)
{
    Start();
    Store("Character", 1001);
    // Held open without a request; one more than the cap is closed at once.
    std::vector<int> held;
    for (uint32_t i = 0; i < ImageServerConnection::kMaxOpen; ++i) {
        const int fd = Connect(port);
        ASSERT_GE(fd, 0);
        held.push_back(fd);
    }
    // connect succeeds as soon as the kernel has queued the connection, before the server accepts
    // it. The test has to wait for the server's own count, or the next connection might not be the
    // one past the cap.
    ASSERT_TRUE(WaitFor([] { return ImageServerConnection::OpenCount() >= ImageServerConnection::kMaxOpen; }));
    const int over = Connect(port);
    ASSERT_GE(over, 0);
    int end = -1;
    EXPECT_EQ("", ReadAll(over, &end));
    // The server closes at once, which the client sees as an orderly end or as a reset, depending
    // on what was still under way.
    EXPECT_TRUE(end == 0 || end == ECONNRESET) << end;
    close(over);
    // Once some go, requests are answered again.
    for (int i = 0; i < 8; ++i) {
        close(held.back());
        held.pop_back();
    }
    std::string answer;
    // The server notices the closed clients in its own time, so the request is repeated for up to
    // five seconds. A refused try gives an empty or short answer, which does not begin with
    // kFound.
    EXPECT_TRUE(WaitFor([&] { return (answer = Get("Character/1001_64.jpg")).compare(0, kFound.size(), kFound) == 0; },
                        5000))
        << answer;
    for (int fd : held)
        close(fd);
}

TEST_F(ImageServerTest, OversizeRequestIsClosed)
{
    Start();
    Store("Character", 1001);
    const Clock::time_point start = Clock::now();
    const int fd = Connect(port);
    ASSERT_GE(fd, 0);
    SendAll(fd, "GET /Character/1001_64.jpg HTTP/1.0\r\nX: " +
                    std::string(ImageServerConnection::kMaxRequestSize, 'a'));
    int end = -1;
    EXPECT_EQ("", ReadAll(fd, &end));
    // Closing a socket with unread input makes TCP send a reset, so both endings are accepted as
    // long as no answer came.
    EXPECT_TRUE(end == 0 || end == ECONNRESET) << end;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    close(fd);
}

TEST_F(ImageServerTest, UploadedPortraitIsSavedAtCharacterCreation)
{
    Start();
    // The length of 15 takes in the zero byte, which shows that the upload is stored by size and
    // not as text.
    const std::string second("second\0portrait", 15);
    server->ReportNewImage(5, Bytes("first"));
    // A second upload for the same account replaces the first, and the file written later holds
    // this one.
    server->ReportNewImage(5, Bytes(second));

    testing::internal::CaptureStdout();
    server->ReportNewCharacter(5, 90000001);
    std::string log = testing::internal::GetCapturedStdout();
    const std::string path = dir + "/Character/90000001_512.jpg";
    EXPECT_NE(std::string::npos, log.find("saved image from 5 as " + path + "\n")) << log;
    EXPECT_EQ(second, ReadFile(path));
    EXPECT_EQ(kFound + second, Get("Character/90000001_256.jpg"));

    // The upload is used up; an account without an upload gets no file and no log line.
    testing::internal::CaptureStdout();
    server->ReportNewCharacter(5, 90000002);
    server->ReportNewCharacter(6, 90000003);
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    EXPECT_FALSE(fs::exists(dir + "/Character/90000002_512.jpg"));
    EXPECT_FALSE(fs::exists(dir + "/Character/90000003_512.jpg"));

    // An empty upload gives an empty file and an answer of the header alone.
    server->ReportNewImage(7, Bytes(""));
    testing::internal::CaptureStdout();
    server->ReportNewCharacter(7, 90000004);
    testing::internal::GetCapturedStdout();
    // ReadFile gives an empty string for a missing file too, so the file's existence is checked by
    // itself.
    EXPECT_TRUE(fs::exists(dir + "/Character/90000004_512.jpg"));
    EXPECT_EQ(kFound, Get("Character/90000004_512.jpg"));
}

TEST_F(ImageServerTest, UnwritablePortraitIsLoggedAndDropped)
{
    ImageServer* s = FreshSingleton<ImageServer>::Make();
    // Without its folder the file cannot be opened, which makes the save fail. The server does not
    // run here, as saving needs no listener.
    fs::remove_all(dir + "/Character");
    s->ReportNewImage(5, Bytes("x"));
    testing::internal::CaptureStdout();
    s->ReportNewCharacter(5, 90000001);
    // The second call could write its file now. That none appears shows that the upload was
    // dropped by the failed save.
    fs::create_directory(dir + "/Character");
    s->ReportNewCharacter(5, 90000001);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, log.find("unable to save image from 5 as " + dir + "/Character/90000001_512.jpg"))
        << log;
    // The failure message says "save image from", without the d, so this search does not find it
    // by mistake.
    EXPECT_EQ(std::string::npos, log.find("saved image from")) << log;
    EXPECT_FALSE(fs::exists(dir + "/Character/90000001_512.jpg"));
}

TEST_F(ImageServerTest, PortInUseIsLoggedAndServerGoesOn)
{
    // Someone else listens on the image port.
    const int other = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(0, bind(other, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
    ASSERT_EQ(0, listen(other, 4));

    server = FreshSingleton<ImageServer>::Make();
    testing::internal::CaptureStdout();
    server->Run();
    // Run and Stop both have to return although there is no listener. The log is read after Stop,
    // when the server has nothing more to add.
    server->Stop();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, log.find("unable to listen on port " + std::to_string(port) + ": ")) << log;
    EXPECT_EQ(std::string::npos, log.find("listening on port")) << log;

    // The rest of the image server still works.
    server->ReportNewImage(1, Bytes("x"));
    testing::internal::CaptureStdout();
    server->ReportNewCharacter(1, 2);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ("x", ReadFile(dir + "/Character/2_512.jpg"));
    close(other);
}

// Out of descriptors: the failed accept is logged and retried after a pause,
// and the waiting client is served once descriptors are free again.
TEST_F(ImageServerTest, FailedAcceptBacksOff)
{
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer runtime opens descriptors of its own for its checks, so it
    // reports false faults in a process that has none left.
    GTEST_SKIP() << "needs a process without free descriptors";
#endif
    Start();
    const std::string data = Store("Character", 1001);
    // The client's socket is made while descriptors are still to be had. connect needs no new one
    // later.
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(client, 0);

    rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
    rlimit low = saved;
    // Lowers the soft limit alone; the hard limit stays, so the process may raise its own limit
    // again. It also keeps the number of fillers small.
    low.rlim_cur = 256;
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &low));
    // The capture opens a file of its own, so it has to begin before the last descriptor is taken.
    testing::internal::CaptureStdout();
    std::vector<int> fillers;
    for (int fd; (fd = dup(0)) >= 0;)
        fillers.push_back(fd);

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel completes the connection from the listener's queue, so this succeeds while the
    // server's accept is failing.
    ASSERT_EQ(0, connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
    const std::chrono::milliseconds pause = ImageServerListener::kAcceptRetryDelay * 3;
    std::this_thread::sleep_for(pause);

    // The descriptors have to be free before the server can accept the client and before the
    // captured log can be opened for reading.
    for (int fd : fillers)
        close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
    SendAll(client, "GET /Character/1001_64.jpg HTTP/1.0\r\n\r\n");
    timeval tv{15, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    EXPECT_EQ(kFound + data, ReadAll(client));
    close(client);

    const std::string log = testing::internal::GetCapturedStdout();
    size_t failures = 0;
    for (size_t at = log.find("accept failed: "); at != std::string::npos; at = log.find("accept failed: ", at + 1))
        ++failures;
    // Three retry delays leave room for about four attempts, at 0, 1, 2 and 3 delays. A loop that
    // did not pause would log far more than five.
    EXPECT_GE(failures, 1u) << log;
    EXPECT_LE(failures, 5u) << log;
}

// Stopping with a connection still waiting for its request, and destroying a
// running server without Stop, both end the thread and free everything.
TEST_F(ImageServerTest, StopWithOpenConnections)
{
    Start();
    const int fd = Connect(port);
    ASSERT_GE(fd, 0);
    SendAll(fd, "GET /Char");
    // Gives the server time to accept the connection and read the unfinished request, so that Stop
    // meets it half way.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    server->Stop();
    // A second Stop has to be harmless.
    server->Stop();
    int end = -1;
    EXPECT_EQ("", ReadAll(fd, &end));
    close(fd);
    EXPECT_LT(Connect(port), 0);

    // The same port is used again within the same test, so the first listener must have let go of
    // it.
    Start();
    const int fd2 = Connect(port);
    ASSERT_GE(fd2, 0);
    FreshSingleton<ImageServer>::Drop();
    EXPECT_EQ("", ReadAll(fd2));
    close(fd2);
}

}  // namespace

// A process that exits with the image server still running ends cleanly: the
// instance's destructor stops and joins the thread.
TEST(ImageServerExitTest, ExitWhileRunning)
{
    const std::string dir = TestFileName(".images");
    // The block runs in a child process, so its singletons and settings do not reach the other
    // tests. std::exit runs the destructors of static objects, which is the very path under test.
    EXPECT_EXIT(
        {
            QAXServerConfig* config = Singleton<QAXServerConfig>::get();
            config->net.port = static_cast<uint16_t>(FreePort() - 1);
            config->files.imageDir = dir;
            Singleton<ImageServer>::get()->Run();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    // The folders were created by the child process, which leaves them behind.
    fs::remove_all(dir);
}
