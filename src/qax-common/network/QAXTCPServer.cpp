#include "qax-common/network/QAXTCPServer.h"

QAXTCPServer::~QAXTCPServer()
{
    // The accept thread calls CreateNewConnection; it goes first.
    Close();
    WaitForThread();
}

void QAXTCPServer::CreateNewConnection(Socket* sock, uint32_t rIP, uint16_t rPort)
{
    QAXTCPConnection* connection = new QAXTCPConnection(sock, rIP, rPort);
    // A connection whose thread does not start is closed already (and logged).
    if (!connection->Start()) {
        delete connection;
        return;
    }
    AddConnection(connection);
}
