#ifndef QAX_SERVER_IMAGESERVER_IMAGESERVERLISTENER_H
#define QAX_SERVER_IMAGESERVER_IMAGESERVERLISTENER_H

#include <chrono>
#include <memory>
#include <system_error>

#include <asio.hpp>

class ImageServer;
class ImageServerConnection;

// Accepts the image server's connections on the game port + 1; always keeps one
// accept pending while it listens.
class ImageServerListener
{
public:
    // Wait before accepting again after a failed accept (no descriptors left, ...).
    static constexpr std::chrono::milliseconds kAcceptRetryDelay{500};

    // Opens the port and starts accepting; a port that cannot be opened is
    // logged and leaves the listener idle, so the I/O service runs out of work.
    ImageServerListener(asio::io_context& ioContext, ImageServer& server);
    ~ImageServerListener();

    bool IsListening() const { return mAcceptor.is_open(); }

protected:
    void StartAccept();
    void HandleAccept(const std::shared_ptr<ImageServerConnection>& connection, const std::error_code& error);

    asio::io_context& mIoContext;
    ImageServer& mServer;
    asio::ip::tcp::acceptor mAcceptor;
    asio::steady_timer mRetryTimer;
};

#endif
