/*
 * Accepts TCP connections for the image server on the port one above the configured net.port. The
 * constructor opens the acceptor and starts the first accept; after that a completed accept,
 * unless cancelled, arms the next one, at once or through mRetryTimer after an error, so one
 * accept is pending at a time. A failed setup is logged and leaves the object alive with nothing
 * pending.
 */
#include "qax-server/imageserver/ImageServerConnection.h"
#include "qax-server/imageserver/ImageServerListener.h"

#include "common/log/LogNew.h"
#include "qax-server/core/QAXServerConfig.h"

ImageServerListener::ImageServerListener(asio::io_context& ioContext, ImageServer& server)
    : mIoContext(ioContext), mServer(server), mAcceptor(ioContext), mRetryTimer(ioContext)
{
    // A configured port of 65535 gives 65536 here, which the range check rejects before the
    // narrowing cast below could turn it into port 0.
    const unsigned int port = Singleton<QAXServerConfig>::get()->net.port + 1u;
    if (port > 0xFFFF) {
        sLog.Error("image server", "unable to listen on port %u: not a port number", port);
        return;
    }

    const asio::ip::tcp::endpoint endpoint(asio::ip::tcp::v4(), static_cast<unsigned short>(port));
    // Each step runs only while error is clear, so the first failure is the one logged.
    std::error_code error;
    mAcceptor.open(endpoint.protocol(), error);
    if (!error)
        mAcceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), error);
    if (!error)
        mAcceptor.bind(endpoint, error);
    if (!error)
        mAcceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        sLog.Error("image server", "unable to listen on port %u: %s", port, error.message().c_str());
        std::error_code ignored;
        mAcceptor.close(ignored);
        return;
    }

    sLog.Log("image server", "listening on port %i", static_cast<int>(port));
    StartAccept();
}

ImageServerListener::~ImageServerListener() = default;

void ImageServerListener::StartAccept()
{
    // The handler holds a shared_ptr to the connection, so the socket being accepted into outlives
    // this function.
    std::shared_ptr<ImageServerConnection> connection = ImageServerConnection::create(mIoContext, mServer);
    mAcceptor.async_accept(connection->socket(), [this, connection](const std::error_code& error) {
        HandleAccept(connection, error);
    });
}

void ImageServerListener::HandleAccept(const std::shared_ptr<ImageServerConnection>& connection,
                                       const std::error_code& error)
{
    // A cancelled accept ends the loop; arming another here would keep it going during shutdown.
    if (error == asio::error::operation_aborted)
        return;
    if (error) {
        // Retrying at once would spin while the cause (out of descriptors) lasts.
        sLog.Error("image server", "accept failed: %s", error.message().c_str());
        mRetryTimer.expires_after(kAcceptRetryDelay);
        mRetryTimer.async_wait([this](const std::error_code& waitError) {
            if (!waitError)
                StartAccept();
        });
        return;
    }
    // Past the cap the newcomer is closed unanswered; the ones open go on.
    if (ImageServerConnection::OpenCount() > ImageServerConnection::kMaxOpen) {
        std::error_code ignored;
        connection->socket().close(ignored);
    } else {
        connection->Process();
    }
    StartAccept();
}
