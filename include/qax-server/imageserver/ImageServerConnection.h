#ifndef QAX_SERVER_IMAGESERVER_IMAGESERVERCONNECTION_H
#define QAX_SERVER_IMAGESERVER_IMAGESERVERCONNECTION_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <asio.hpp>

#include "qax-server/imageserver/ImageServer.h"

// True when text begins with prefix.
bool StartsWith(const std::string& text, const char* prefix);

// One HTTP request and its answer (the image, a redirect or 404), then close.
// Owned by the handlers of its pending operations.
class ImageServerConnection : public std::enable_shared_from_this<ImageServerConnection>
{
public:
    // A request longer than this before its blank line is dropped without answer.
    static constexpr size_t kMaxRequestSize = 8192;
    // Time a client has from the accept to the end of its request.
    static constexpr std::chrono::seconds kRequestTimeout{5};
    // Time the answer may take to leave before the connection is dropped.
    static constexpr std::chrono::seconds kAnswerTimeout{30};
    // An image is read and sent in pieces of this many bytes.
    static constexpr size_t kChunkSize = 65536;
    // Connections open at once; one more is closed as soon as it is accepted.
    static constexpr uint32_t kMaxOpen = 256;
    // The connections open now (accepted or waiting for an accept).
    static uint32_t OpenCount() { return sOpen.load(); }

    // Where redirected requests are sent; the category, id and size follow.
    static const char kRedirectBase[];

    static std::shared_ptr<ImageServerConnection> create(asio::io_context& ioContext, ImageServer& server);
    ~ImageServerConnection();

    asio::ip::tcp::socket& socket() { return mSocket; }

    // Reads the request up to its blank line and answers it.
    void Process();

protected:
    ImageServerConnection(asio::io_context& ioContext, ImageServer& server);

    void ProcessHeaders(const std::error_code& error);
    void SendImage();
    void NotFound();
    void Redirect();
    void RedirectUriPart();
    void RedirectFinalize();
    void Close();

    // Parses the request line; false when it is malformed.
    bool _ParseRequestLine(const std::string& line);
    // Writes the whole buffer, then runs next (write errors end in the close of
    // the chain, or at once with stopOnError).
    void _Write(const asio::const_buffer& buffer, void (ImageServerConnection::*next)(), bool stopOnError = false);
    void _StartTimer(std::chrono::seconds timeout);

    std::string mCategory;
    int32_t mID;
    int32_t mSize;
    std::string mRedirectLocation;
    asio::streambuf mRequest;
    asio::ip::tcp::socket mSocket;
    std::unique_ptr<ImageFile> mImage;
    // The piece of the image being sent.
    std::vector<uint8_t> mChunk;

    ImageServer& mServer;
    asio::steady_timer mTimer;
    // Set once the socket is closed: nothing more is read or answered.
    bool mClosed;

    // Changed on the image server's thread only.
    static std::atomic<uint32_t> sOpen;
};

#endif
