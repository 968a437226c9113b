/*
 * Wires the server together in two steps: one function enters the item and space classes into
 * their registries, the other creates the services and hands them to the service manager. Both
 * only connect objects that the caller has already built, and neither starts a system or handles a
 * call. What they share is passed in by reference, apart from the space registry, which is reached
 * through SpaceClasses(). A new class family or service has to be added here to become known
 * through these functions.
 */
#include "qax-server/assembly/ServerAssembly.h"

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

// Fills two registries. Character, blueprint, system, station and ship classes go into the item
// factory's; station, structure, chat, mining, spawn and ship entity classes go into the one from
// SpaceClasses(). Stations appear in both, so their function takes both. The NPC function takes no
// registry, so what it sets up can't be seen from its arguments.
void RegisterAllClasses(ItemFactory& factory, EntityList& entityList)
{
    RegisterCharacterClasses(factory.classes());
    RegisterBlueprintClasses(factory.classes());
    RegisterSystemClasses(factory.classes());
    RegisterStationClasses(factory.classes(), SpaceClasses());
    RegisterStructureClasses(SpaceClasses());
    RegisterChatClasses(SpaceClasses());
    RegisterMiningClasses(SpaceClasses());
    RegisterSpawnClasses(SpaceClasses());
    RegisterNPCClasses();
    // Only the function's address is handed over, so no solar system is booted at this point. The
    // entity list gets its way of booting systems from here and needs no direct call to
    // BootSolarSystem.
    entityList.UseSystemBooter(&BootSolarSystem);
    // Ships are split into two calls because the item side and the space side use different
    // registries: the first feeds the item factory, the second the space classes.
    RegisterShipClasses(factory.classes());
    RegisterShipEntityClasses(SpaceClasses());
}

// Each service is created with the manager's address and then registered with that same manager.
// The manager must therefore stay at one address for as long as the services use it. The name that
// clients call is not given here: a service passes it to its PyService base, as SlashService does
// with "slash". Two services for one name would thus not stand out in this list.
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
    // Chat is one of the two services that get the command dispatcher; the slash service is the
    // other. The pointer is also stored in the manager's lsc_service, so code holding the manager
    // can reach this service directly, without a lookup by name. It is set before registration,
    // and both must refer to the same object.
    services.lsc_service = new LSCService(&services, &commands);
    services.RegisterService(services.lsc_service);
    // Kept in a typed field of the manager for the same direct access as chat. The cache directory
    // is the only setting this function reads from the configuration; the other services are built
    // without it.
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
    // SlashService stores this pointer and uses it at each command, so the dispatcher must outlive
    // the service. Chat receives the same dispatcher, so a command registered there is within
    // reach of both.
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
