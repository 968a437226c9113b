/*
 * Answers one HTTP request per connection with an image, a redirect or a 404, and then closes.
 * Process reads the headers, ProcessHeaders picks the answer, and each finished write calls the
 * next step until Close. Every pending handler holds a shared pointer to the connection, which
 * keeps it alive without another owner. A timer closes connections that take too long, so steps
 * check mClosed or rely on writes to a closed socket failing.
 */
#include "qax-server/imageserver/ImageServerConnection.h"

#include <cstdlib>
#include <cstring>

namespace {

const char kFoundHeader[] = "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n\r\n";
const char kNotFound[] = "HTTP/1.0 404 Not Found\r\n\r\n";
const char kRedirectHead[] = "HTTP/1.0 301 Moved Permanently\r\nLocation: ";
const char kRedirectEnd[] = "\r\n\r\n";

// The bytes of a literal without its terminating zero.
template <size_t N>
asio::const_buffer LiteralBuffer(const char (&text)[N])
{
    // The buffer only points at the text, so it must be given constants that outlive the write.
    return asio::buffer(text, N - 1);
}

// atoi as the C library has it: leading blanks, a sign, digits; 0 without digits.
int32_t ParseNumber(const std::string& text)
{
    return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

}  // namespace

const char ImageServerConnection::kRedirectBase[] = "http://images.qax.invalid/";
// Counts living objects, not open sockets: it drops in the destructor, which may come some time
// after Close.
std::atomic<uint32_t> ImageServerConnection::sOpen{0};

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// shared_from_this works only on an object already held by a shared pointer, which is what this
// function provides.
std::shared_ptr<ImageServerConnection> ImageServerConnection::create(asio::io_context& ioContext, ImageServer& server)
{
    return std::shared_ptr<ImageServerConnection>(new ImageServerConnection(ioContext, server));
}

// The size limit on mRequest makes the read end with not_found when no blank line arrives within
// it.
ImageServerConnection::ImageServerConnection(asio::io_context& ioContext, ImageServer& server)
    : mID(0),
      mSize(0),
      mRequest(kMaxRequestSize),
      mSocket(ioContext),
      mServer(server),
      mTimer(ioContext),
      mClosed(false)
{
    ++sOpen;
}

ImageServerConnection::~ImageServerConnection() { --sOpen; }

void ImageServerConnection::Process()
{
    _StartTimer(kRequestTimeout);
    std::shared_ptr<ImageServerConnection> self = shared_from_this();
    asio::async_read_until(mSocket, mRequest, "\r\n\r\n",
                           [self](const std::error_code& error, size_t) { self->ProcessHeaders(error); });
}

void ImageServerConnection::ProcessHeaders(const std::error_code& error)
{
    // Closed by the time limit, or the request outgrew the buffer: no answer.
    if (mClosed)
        return;
    if (error == asio::error::not_found) {
        Close();
        return;
    }

    // A failed read (the client closed its side) still gets an answer to what arrived.
    const std::string data(asio::buffers_begin(mRequest.data()), asio::buffers_end(mRequest.data()));
    // One limit covers the whole answer, because SendImage does not restart it for each piece.
    _StartTimer(kAnswerTimeout);
    // Only the first line matters. Without a '\r' find returns npos and the whole text is taken.
    if (!_ParseRequestLine(data.substr(0, data.find('\r')))) {
        NotFound();
        return;
    }

    // The category comes from the fixed table and the id is written back as an
    // unsigned number, so the path always stays inside the image folder.
    mImage = mServer.GetImage(mCategory, static_cast<uint32_t>(mID), static_cast<uint32_t>(mSize));
    if (!mImage) {
        Redirect();
        return;
    }
    _Write(LiteralBuffer(kFoundHeader), &ImageServerConnection::SendImage);
}

// Splits "GET /Character/42_128.jpg HTTP/1.0" into category Character, mID 42 and mSize 128.
// Number parsing stops at the dot, so the extension is not looked at.
bool ImageServerConnection::_ParseRequestLine(const std::string& line)
{
    if (!StartsWith(line, "GET /"))
        return false;
    std::string rest = line.substr(5);

    // Cleared first, so that an empty category after the loop means no entry matched.
    mCategory.clear();
    for (size_t i = 0; i < ImageServer::CategoryCount; ++i) {
        if (StartsWith(rest, ImageServer::Categories[i])) {
            mCategory = ImageServer::Categories[i];
            break;
        }
    }
    if (mCategory.empty())
        return false;
    rest.erase(0, mCategory.size());

    if (!StartsWith(rest, "/"))
        return false;
    rest.erase(0, 1);

    const size_t underscore = rest.find('_');
    if (underscore == std::string::npos)
        return false;
    mID = ParseNumber(rest.substr(0, underscore));
    mSize = ParseNumber(rest.substr(underscore + 1));
    return true;
}

void ImageServerConnection::SendImage()
{
    if (mClosed)
        return;
    // The piece is a member because the write still reads from it after this method returns. The
    // next piece is loaded only once that write is done.
    mChunk.resize(kChunkSize);
    const size_t n = mImage->Read(mChunk.data(), mChunk.size());
    // The header gives no length, so closing the connection is what tells the client that the
    // image is complete.
    if (n == 0) {
        Close();
        return;
    }
    // A client that is gone takes no more pieces.
    _Write(asio::buffer(mChunk.data(), n), &ImageServerConnection::SendImage, true);
}

void ImageServerConnection::NotFound()
{
    _Write(LiteralBuffer(kNotFound), &ImageServerConnection::Close);
}

void ImageServerConnection::Redirect()
{
    _Write(LiteralBuffer(kRedirectHead), &ImageServerConnection::RedirectUriPart);
}

void ImageServerConnection::RedirectUriPart()
{
    // Kept in a member so the text survives until the write ends. It repeats the size that was
    // asked for, so Render 7 at 48 ends in "Render/7_48.png".
    mRedirectLocation = std::string(kRedirectBase) + mCategory + "/" + std::to_string(static_cast<uint32_t>(mID)) +
                        "_" + std::to_string(static_cast<uint32_t>(mSize)) + "." +
                        ImageServer::GetExtension(mCategory);
    _Write(asio::buffer(mRedirectLocation), &ImageServerConnection::RedirectFinalize);
}

void ImageServerConnection::RedirectFinalize()
{
    _Write(LiteralBuffer(kRedirectEnd), &ImageServerConnection::Close);
}

void ImageServerConnection::Close()
{
    if (mClosed)
        return;
    // Set before the socket is touched, so a second call does nothing. The error codes keep
    // shutdown on a lost connection from throwing.
    mClosed = true;
    std::error_code ignored;
    mSocket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    mSocket.close(ignored);
    // The waiting timer handler holds a shared pointer; cancelling lets the object go now and not
    // at the time limit.
    mTimer.cancel();
}

// Sends the buffer and then calls next. Without stopOnError next runs even after a failed write,
// so the short answers still work their way to Close.
void ImageServerConnection::_Write(const asio::const_buffer& buffer, void (ImageServerConnection::*next)(),
                                   bool stopOnError)
{
    std::shared_ptr<ImageServerConnection> self = shared_from_this();
    asio::async_write(mSocket, buffer, [self, next, stopOnError](const std::error_code& error, size_t) {
        if (error && stopOnError)
            self->Close();
        else
            ((*self).*next)();
    });
}

void ImageServerConnection::_StartTimer(std::chrono::seconds timeout)
{
    // Setting a new expiry cancels the earlier wait, whose handler then sees the abort.
    mTimer.expires_after(timeout);
    std::shared_ptr<ImageServerConnection> self = shared_from_this();
    mTimer.async_wait([self](const std::error_code& error) {
        // A cancelled wait arrives with an error set, so only a limit that really ran out closes
        // the connection.
        if (!error)
            self->Close();
    });
}
