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
#include "qax-server/account/AccountService.h"
#include "qax-server/account/LoginServices.h"
#include "qax-server/admin/AlertService.h"
#include "qax-server/admin/CommandDispatcher.h"
#include "qax-server/admin/SlashService.h"
#include "qax-server/cache/BrowserLockDownService.h"
#include "qax-server/cache/ObjCacheService.h"
#include "qax-server/character/CertificateMgrService.h"
#include "qax-server/character/CharMgrService.h"
#include "qax-server/character/CharUnboundMgrService.h"
#include "qax-server/character/Character.h"
#include "qax-server/character/CharacterService.h"
#include "qax-server/character/PortraitServices.h"
#include "qax-server/character/SkillMgrService.h"
#include "qax-server/chat/LSCService.h"
#include "qax-server/chat/LookupService.h"
#include "qax-server/combat/AggressionMgrService.h"
#include "qax-server/combat/FactionWarMgrService.h"
#include "qax-server/config/ConfigService.h"
#include "qax-server/config/NetService.h"
#include "qax-server/core/EntityList.h"
#include "qax-server/core/LoginWorker.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/core/QAXServerConfig.h"
#include "qax-server/corporation/CorpRegistryService.h"
#include "qax-server/corporation/CorpStationMgrService.h"
#include "qax-server/corporation/CorporationService.h"
#include "qax-server/dogmaim/DogmaIMService.h"
#include "qax-server/imageserver/ImageServer.h"
#include "qax-server/inventory/DgmTypeAttrMgr.h"
#include "qax-server/inventory/InvBrokerService.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/manufacturing/Blueprint.h"
#include "qax-server/manufacturing/FactoryService.h"
#include "qax-server/manufacturing/RamProxyService.h"
#include "qax-server/map/MapService.h"
#include "qax-server/market/BillMgrService.h"
#include "qax-server/market/MarketProxyService.h"
#include "qax-server/mining/Asteroid.h"
#include "qax-server/mining/ReprocessingService.h"
#include "qax-server/missions/AgentMgrService.h"
#include "qax-server/npc/NPC.h"
#include "qax-server/player/Player.h"
#include "qax-server/posmgr/PosMgrService.h"
#include "qax-server/posmgr/Structure.h"
#include "qax-server/ship/InsuranceService.h"
#include "qax-server/ship/Ship.h"
#include "qax-server/ship/ShipEntity.h"
#include "qax-server/ship/ShipService.h"
#include "qax-server/ship/SolvaneService.h"
#include "qax-server/spawn/SpawnManager.h"
#include "qax-server/standing/Standing2Service.h"
#include "qax-server/station/Station.h"
#include "qax-server/station/StationService.h"
#include "qax-server/system/BookmarkService.h"
#include "qax-server/system/DungeonService.h"
#include "qax-server/system/SystemClasses.h"
#include "qax-server/system/SystemManager.h"
#include "qax-server/trade/TradeService.h"
#include "qax-server/tutorial/TutorialService.h"

namespace {

const char* const kConfigPath = "../etc/qax-server.xml";
const uint32_t kNodeID = 888444;
// Longest pass of the main loop that is followed by a sleep.
const uint32_t kPassMs = 10;

// 1 while the main loop runs; CatchSignal clears it.
volatile sig_atomic_t gRunLoops = 1;
// The signal that stopped the loop; the main thread logs it.
volatile sig_atomic_t gCaughtSignal = 0;

// Creates every service and registers it with the manager, which owns them
// from then on. One line per service, in this order; a line is enabled when
// its service exists.
void CreateServices(PyServiceMgr& services, const QAXServerConfig& config, CommandDispatcher& commands)
{
    services.RegisterService(new ClientStatsMgr(&services));
    services.RegisterService(new AgentMgrService(&services));
    services.RegisterService(new MissionMgrService(&services));
    services.RegisterService(new AccountService(&services));
    services.RegisterService(new UserService(&services));
    services.RegisterService(new AlertService(&services));
    services.RegisterService(new AuthService(&services));
    services.RegisterService(new BillMgrService(&services));
    services.RegisterService(new BookmarkService(&services));
    services.RegisterService(new BrowserLockDownService(&services));
    services.RegisterService(new CertificateMgrService(&services));
    services.RegisterService(new CharacterService(&services));
    services.RegisterService(new CharMgrService(&services));
    services.RegisterService(new ConfigService(&services));
    services.RegisterService(new LanguageService(&services));
    services.RegisterService(new CorpMgrService(&services));
    services.RegisterService(new CorpStationMgrService(&services));
    services.RegisterService(new CorporationService(&services));
    services.RegisterService(new CorpRegistryService(&services));
    services.RegisterService(new ContractProxyService(&services));
    services.RegisterService(new LPService(&services));
    services.RegisterService(new DogmaIMService(&services));
    services.RegisterService(new InvBrokerService(&services));
    services.lsc_service = new LSCService(&services, &commands);
    services.RegisterService(services.lsc_service);
    services.cache_service = new ObjCacheService(&services, config.files.cacheDir);
    services.RegisterService(services.cache_service);
    services.RegisterService(new LookupService(&services));
    services.RegisterService(new VoiceMgrService(&services));
    services.RegisterService(new ShipService(&services));
    services.RegisterService(new InsuranceService(&services));
    services.RegisterService(new SolvaneService(&services));
    services.RegisterService(new MapService(&services));
    services.RegisterService(new OnlineStatusService(&services));
    services.RegisterService(new Standing2Service(&services));
    services.RegisterService(new WarRegistryService(&services));
    services.RegisterService(new FactionWarMgrService(&services));
    // One service answers every "stationSvc" call (the station services and GetStation).
    services.RegisterService(new StationService(&services));
    services.RegisterService(new JumpCloneService(&services));
    services.RegisterService(new KeeperService(&services));
    services.RegisterService(new DungeonService(&services));
    services.RegisterService(new SkillMgrService(&services));
    services.RegisterService(new TutorialService(&services));
    services.RegisterService(new PetitionerService(&services));
    services.RegisterService(new SlashService(&services, &commands));
    services.RegisterService(new MarketProxyService(&services));
    services.RegisterService(new ContractMgrService(&services));
    services.RegisterService(new ReprocessingService(&services));
    services.RegisterService(new FactoryService(&services));
    services.RegisterService(new RamProxyService(&services));
    services.RegisterService(new PosMgrService(&services));
    services.RegisterService(new NetService(&services));
    services.RegisterService(new TradeService(&services));
    services.RegisterService(new CharUnboundMgrService(&services));
    services.RegisterService(new PaperDollService(&services));
    services.RegisterService(new PhotoUploadService(&services));
    services.RegisterService(new AggressionMgrService(&services));
}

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
    listener.SetConnectionCaps(config.net.maxConnections, config.net.maxConnectionsPerAddress);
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
    RegisterCharacterClasses(itemFactory->classes());
    RegisterBlueprintClasses(itemFactory->classes());
    RegisterSystemClasses(itemFactory->classes());
    RegisterStationClasses(itemFactory->classes(), SpaceClasses());
    RegisterStructureClasses(SpaceClasses());
    RegisterChatClasses(SpaceClasses());
    RegisterMiningClasses(SpaceClasses());
    RegisterSpawnClasses(SpaceClasses());
    RegisterNPCClasses();
    entityList.UseSystemBooter(&BootSolarSystem);
    RegisterShipClasses(itemFactory->classes());
    RegisterShipEntityClasses(SpaceClasses());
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
