// The server process: start-up, the main loop and shutdown.

#include <algorithm>
#include <csignal>
#include <memory>

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "common/network/Socket.h"
#include "common/platform/Platform.h"
#include "common/time/Timer.h"
#include "qax-common/QAXVersion.h"
#include "qax-common/network/QAXTCPServer.h"
#include "qax-server/admin/CommandDispatcher.h"
#include "qax-server/assembly/ServerAssembly.h"
#include "qax-server/cache/ObjCacheService.h"
#include "qax-server/core/EntityList.h"
#include "qax-server/core/LoginWorker.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/core/QAXServerConfig.h"
#include "qax-server/imageserver/ImageServer.h"
#include "qax-server/inventory/DgmTypeAttrMgr.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/player/Player.h"

namespace {

const char* const kConfigPath = "../etc/qax-server.xml";
const uint32_t kNodeID = 888444;
// Longest pass of the main loop that is followed by a sleep.
const uint32_t kPassMs = 10;

// 1 while the main loop runs; CatchSignal clears it.
volatile sig_atomic_t gRunLoops = 1;
// The signal that stopped the loop; the main thread logs it.
volatile sig_atomic_t gCaughtSignal = 0;

}  // namespace

// Records the signal and stops the main loop. It may run on any thread, so it
// touches nothing but the two flags; the main loop writes the log line.
void CatchSignal(int sig_num)
{
    gCaughtSignal = sig_num;
    gRunLoops = 0;
}

void SetupSignals()
{
    for (size_t i = 0; i < Platform::kStopSignalCount; ++i)
        if (!Platform::SetSignalHandler(Platform::kStopSignals[i], CatchSignal))
            sLog.Warning("server init", "Unable to install the handler of signal %d.", Platform::kStopSignals[i]);
}

int main(int argc, char* argv[])
{
    // The log is made here, before any thread starts.
    sLog.Log("main", "Copyright (C) the Vantrel developers.");
    sLog.Log("main", "Vantrel 0.7-experimental");
    sLog.Log("server init", "\n\tSupported Client: %s\n\tVersion %.2f\n\tBuild %d\n\tMachoNet %u", QAXProjectVersion,
             QAXVersion, QAXBuildVersion, static_cast<unsigned>(MachoNetVersion));

    // One descriptor per client connection: as many as the system allows.
    uint64_t openFiles = 0;
    if (!Platform::RaiseOpenFileLimit(openFiles))
        sLog.Warning("server init", "Unable to raise the limit of open files (%llu).",
                     static_cast<unsigned long long>(openFiles));

    UpdateMSClock();

    sLog.Log("server init", "Loading server configuration...");
    QAXServerConfig& config = *QAXServerConfig::get();
    if (!config.ParseFile(kConfigPath)) {
        sLog.Error("server init", "Loading server configuration '%s' failed.", kConfigPath);
        return 1;
    }

    if (LogTypeLoadSettings(config.files.logSettings.c_str()))
        sLog.Success("server init", "Log settings loaded from %s", config.files.logSettings.c_str());
    else
        sLog.Warning("server init", "Unable to read %s (this file is optional)", config.files.logSettings.c_str());

    if (!config.files.log.empty()) {
        if (LogTypeOpenFile(config.files.log.c_str()))
            sLog.Success("server init", "Opened log file %s", config.files.log.c_str());
        else
            sLog.Warning("server init", "Unable to open log file '%s', only logging to the screen now.",
                         config.files.log.c_str());
    }

    DBErrorInfo dbError;
    if (!DBcore::get()->Open(dbError, config.database.host.c_str(), config.database.username.c_str(),
                             config.database.password.c_str(), config.database.db.c_str(), config.database.port)) {
        sLog.Error("server init", "Unable to connect to the database: %s", dbError.c_str());
        return 1;
    }
    // Logins talk to the database on a connection and a thread of their own.
    if (!LoginWorker::get()->Start(dbError)) {
        sLog.Error("server init", "Unable to connect to the database: %s", dbError.c_str());
        return 1;
    }

    // Every type's attributes, read once; items and types are loaded from it.
    sDgmTypeAttrMgr = new DgmTypeAttrMgr();

    QAXTCPServer listener;
    listener.SetConnectionCaps(config.net.maxConnections, config.net.maxConnectionsPerAddress,
                               static_cast<uint32_t>(uint64_t(config.net.maxConnections) *
                                                     std::min<uint32_t>(config.net.handshakeShare, 100) / 100));
    // One frame of any length always fits.
    const uint32_t frameLimit = QAXTCPConnection::kPacketLimit;
    listener.SetSendQueueLimit(config.net.sendQueueLimit == 0 ? 0 : std::max(config.net.sendQueueLimit, frameLimit));
    char errbuf[kNetErrorBufferSize] = "";
    if (!listener.Open(config.net.port, errbuf)) {
        sLog.Error("server init", "Failed to start TCP listener on port %u: %s.", static_cast<unsigned>(config.net.port),
                   errbuf);
        delete sDgmTypeAttrMgr;
        sDgmTypeAttrMgr = nullptr;
        return 1;
    }
    sLog.Success("server init", "TCP listener started on port %u.", static_cast<unsigned>(config.net.port));

    EntityList& entityList = *EntityList::get();
    std::unique_ptr<ItemFactory> itemFactory(new ItemFactory(entityList));
    RegisterAllClasses(*itemFactory, entityList);
    std::unique_ptr<PyServiceMgr> serviceMgr(new PyServiceMgr(kNodeID, &entityList, itemFactory.get()));
    PyServiceMgr& services = *serviceMgr;

    // The GM command table of the slash and chat services; it outlives them.
    std::unique_ptr<CommandDispatcher> commands(new CommandDispatcher(services));
    RegisterAllCommands(*commands);

    sLog.Log("server init", "Creating services.");
    CreateServices(services, config, *commands);

    sLog.Log("server init", "Priming cached objects.");
    services.cache_service->PrimeCache();
    sLog.Log("server init", "finished priming");

    // Its own thread, on the game port + 1; a port it cannot bind is logged
    // and the game server goes on.
    ImageServer::get()->Run();

    services.serviceDB().SetServerOnlineStatus(true);
    sLog.Log("server init", "Init done.");
    SetupSignals();

    while (gRunLoops == 1) {
        UpdateMSClock();
        const uint32_t start = Platform::GetTickCount();

        while (QAXTCPConnection* connection = listener.PopConnection()) {
            Client* client = new Player(services, &connection);
            entityList.Add(&client);
        }
        entityList.Process();
        services.Process();

        const uint32_t elapsed = Platform::GetTickCount() - start;
        if (elapsed < kPassMs)
            Platform::Sleep(kPassMs - elapsed);
    }

    if (gCaughtSignal != 0)
        sLog.Log("Signal system", "Caught signal: %d", static_cast<int>(gCaughtSignal));
    sLog.Log("server shutdown", "Main loop stopped");
    listener.Close();
    sLog.Log("server shutdown", "TCP listener stopped.");
    // The clients, then the booted systems, go while the services and the database
    // they use are there; with them go the item handles they hold.
    entityList.DeleteClients();
    // Their connections flush and close on their own threads; none outlives main.
    TCPConnection::WaitForDisposed(TCPConnection::kFlushTimeout + 1000);
    entityList.DeleteSystems();
    // The logouts of the clients just gone reach their rows before every account goes offline.
    LoginWorker::get()->Stop();
    services.serviceDB().SetServerOnlineStatus(false);
    ImageServer::get()->Stop();
    // The bound objects, then the items and types, which read the attribute cache.
    serviceMgr.reset();
    itemFactory.reset();
    sLog.Log("server shutdown", "Cleanup db cache");
    delete sDgmTypeAttrMgr;
    sDgmTypeAttrMgr = nullptr;
    LogTypeCloseFile();
    return 0;
}
