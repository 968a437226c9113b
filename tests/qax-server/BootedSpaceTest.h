#ifndef QAX_TESTS_QAXSERVER_BOOTEDSPACETEST_H
#define QAX_TESTS_QAXSERVER_BOOTEDSPACETEST_H

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "qax-server/character/Character.h"
#include "qax-server/core/EntityList.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/inventory/DgmTypeAttrMgr.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/station/Station.h"
#include "qax-server/system/SystemClasses.h"
#include "qax-server/system/SystemManager.h"
#include "support/TestDatabase.h"

// Booted seed systems over the test database, with the item and entity classes of space;
// a test adds the space classes it needs to SpaceClasses() before it boots.
class BootedSpaceTest : public DatabaseTest
{
protected:
    static constexpr uint32_t kAldermoor = 30001407;
    static constexpr uint32_t kBrask = 30001408;
    static constexpr uint32_t kCindral = 30001409;

    void SetUp() override
    {
        DatabaseTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(TestDatabase::LoadSeed());
        cache.reset(new DgmTypeAttrMgr);
        sDgmTypeAttrMgr = cache.get();
        NewFactory();
    }
    void TearDown() override
    {
        systems.clear();
        services.reset();
        factory.reset();
        sDgmTypeAttrMgr = nullptr;
        cache.reset();
        SpaceClasses() = SpaceClassHooks();
    }

    // A fresh item factory and service manager: everything is read from the database again.
    void NewFactory()
    {
        systems.clear();
        services.reset();
        factory.reset(new ItemFactory(entities));
        RegisterCharacterClasses(factory->classes());
        RegisterSystemClasses(factory->classes());
        RegisterStationClasses(factory->classes(), SpaceClasses());
        services.reset(new PyServiceMgr(888444, &entities, factory.get()));
    }
    SystemManager* Boot(uint32_t systemID)
    {
        systems.emplace_back(new SystemManager(systemID, *services));
        EXPECT_TRUE(systems.back()->BootSystem()) << systemID;
        return systems.back().get();
    }

    EntityList entities;
    std::unique_ptr<DgmTypeAttrMgr> cache;
    std::unique_ptr<ItemFactory> factory;
    std::unique_ptr<PyServiceMgr> services;
    std::vector<std::unique_ptr<SystemManager>> systems;
};

#endif
