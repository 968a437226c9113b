#ifndef QAX_TESTS_QAXSERVER_FITTINGTESTSUPPORT_H
#define QAX_TESTS_QAXSERVER_FITTINGTESTSUPPORT_H

#include <map>
#include <string>
#include <vector>

#include "CombatTestSupport.h"
#include "qax-common/python/PyPacket.h"
#include "qax-server/core/PyBoundObject.h"
#include "qax-server/core/PyCallable.h"
#include "qax-server/dogmaim/DogmaIMService.h"
#include "qax-server/inventory/InvBrokerService.h"
#include "qax-server/ship/ModuleManager.h"
#include "qax-server/ship/ShipModule.h"
#include "qax-server/ship/ShipService.h"
#include "qax-server/system/Container.h"
#include "support/PacketTrees.h"

// The seed pilot in a real Player with the invbroker, ship and dogmaIM services, driven
// through the call framework as the game client drives them: bound inventories, the
// ship's bound object and the dogma bound object.
class FittingTest : public CombatTest
{
protected:
    static constexpr uint32_t kLowSlot = 11;
    static constexpr uint32_t kHighSlot = 27;
    static constexpr uint32_t kRigSlot = 92;
    static constexpr uint32_t kCargo = 5;
    static constexpr uint32_t kDroneBay = 87;
    static constexpr uint32_t kHangar = 4;

    void SetUp() override
    {
        CombatTest::SetUp();
        if (HasFatalFailure())
            return;
        services->RegisterService(new InvBrokerService(services.get()));
        services->RegisterService(new ShipService(services.get()));
        services->RegisterService(new DogmaIMService(services.get()));
        shipBound = Bind("ship", T({N()}));
        dogma = Bind("dogmaIM", T({N()}));
        ASSERT_NE("", shipBound);
        ASSERT_NE("", dogma);
    }

    static PyTuple* T(std::initializer_list<PyRep*> items) { return qaxtest::T(items); }
    static PyList* L(std::initializer_list<PyRep*> items) { return qaxtest::L(items); }
    static PyRep* I(int64_t v) { return qaxtest::I(static_cast<int32_t>(v)); }
    static PyRep* N() { return qaxtest::N(); }

    // A call as text: its value, "error <its texts>" for an error reply. With direct set, a
    // call to a bound object goes straight to the object's call table, without the
    // connection; otherwise it goes over the connection as the game client's does.
    std::string CallText(const std::string& service, const char* method, PyTuple* args,
                         const std::string& bindStr = "")
    {
        if (!direct || bindStr.empty())
            return player->CallText(service, method, args, bindStr);
        PyBoundObject* bound =
            services->FindBoundObject(static_cast<uint32_t>(std::stoul(bindStr.substr(bindStr.find(':') + 1))), player);
        if (bound == nullptr) {
            PyDecRef(args);
            return "no bound object";
        }
        std::string text;
        {
            PyCallArgs call(player, args, nullptr);
            try {
                PyResult result = bound->Call(method, call);
                text = qaxtest::Repr(result.get());
            } catch (PyException& e) {
                text = "error " + qaxtest::Texts(e.get());
            }
        }
        PyDecRef(args);
        return text;
    }
    std::string Bind(const std::string& service, PyTuple* bindArgs)
    {
        return TestPlayer::BindStr(player->Call(service, "MachoBindObject", T({bindArgs, N()})).get());
    }
    // The invbroker bound for an item (bound once), and inventories opened through it.
    std::string Broker(uint32_t entityID)
    {
        std::string& bound = brokers[entityID];
        if (bound.empty())
            bound = Bind("invbroker", T({I(entityID), N()}));
        return bound;
    }
    std::string InventoryOf(uint32_t inventoryID)
    {
        auto known = inventories.find(inventoryID);
        if (known != inventories.end())
            return known->second;
        const std::string bound = TestPlayer::BindStr(
            player->Call("", "GetInventoryFromId", T({I(inventoryID), I(0)}), Broker(combat::kStation)).get());
        if (!bound.empty())
            inventories[inventoryID] = bound;
        return bound;
    }
    // The inventory calls.
    std::string Add(uint32_t inventoryID, uint32_t itemID, int32_t quantity, uint32_t flag)
    {
        return CallText("", "Add", T({I(itemID), I(quantity), I(flag)}), InventoryOf(inventoryID));
    }
    std::string MultiAdd(uint32_t inventoryID, const std::vector<uint32_t>& ids, int32_t quantity, uint32_t flag)
    {
        PyList* list = new PyList();
        for (uint32_t id : ids)
            list->AddItem(I(id));
        return CallText("", "MultiAdd", T({list, I(quantity), I(flag)}), InventoryOf(inventoryID));
    }
    std::string Merge(uint32_t inventoryID, uint32_t dragged, uint32_t stationary, int32_t quantity)
    {
        return CallText("", "MultiMerge", T({L({T({I(dragged), I(stationary), I(quantity)})})}),
                        InventoryOf(inventoryID));
    }
    std::string Trash(uint32_t itemID, uint32_t locationID)
    {
        return CallText("", "TrashItems", T({L({I(itemID)}), I(locationID)}), Broker(combat::kStation));
    }
    std::string LoadCharge(uint32_t inventoryID, uint32_t flag, uint32_t chargeID, int32_t quantity)
    {
        return CallText("", "ReplaceCharges", T({I(flag), I(chargeID), I(quantity)}), InventoryOf(inventoryID));
    }
    std::string DestroyFitting(uint32_t shipID, uint32_t rigID)
    {
        return CallText("", "DestroyFitting", T({I(rigID)}), InventoryOf(shipID));
    }
    // The ship's and the dogma bound objects.
    std::string OnShip(const char* method, PyTuple* args) { return CallText("", method, args, shipBound); }
    std::string Online(uint32_t moduleID)
    {
        return CallText("", "Activate", T({I(moduleID), qaxtest::W("online"), I(0), I(0)}), dogma);
    }
    std::string Offline(uint32_t moduleID)
    {
        return CallText("", "Deactivate", T({I(moduleID), qaxtest::W("online")}), dogma);
    }

    // A new item of the pilot.
    uint32_t NewItem(uint32_t typeID, uint32_t locationID, uint32_t flag, int32_t quantity = 1)
    {
        ItemData data(typeID, combat::kCharacter, locationID, flag, quantity);
        RefPtr<InventoryItem> item = factory->SpawnItem(data);
        EXPECT_TRUE(item) << typeID;
        return item ? item->itemID() : 0;
    }
    // The pilot learns a skill at a level (the autocannon needs Light Turrets, 3301).
    void GrantSkill(uint32_t typeID, int32_t level)
    {
        const uint32_t skill = NewItem(typeID, combat::kCharacter, 7);
        SetAttr(skill, 280, level);
    }
    uint32_t NewShip(const char* name)
    {
        ItemData data(601, combat::kCharacter, combat::kStation, kHangar, name);
        RefPtr<Ship> ship = factory->SpawnShip<Ship>(data);
        EXPECT_TRUE(ship);
        return ship ? ship->itemID() : 0;
    }

    // The ship's cpu and power loads as "cpu/power".
    std::string Loads(uint32_t shipID = combat::kShip)
    {
        return Num(Attr(shipID, 49)) + "/" + Num(Attr(shipID, 15));
    }
    static std::string Num(double v) { return std::to_string(static_cast<long long>(v)); }
    // "location,flag,quantity" of an item's row, "gone" without one.
    static std::string Row(uint32_t itemID)
    {
        return Value("SELECT IFNULL((SELECT CONCAT_WS(',', locationID, flag, quantity) FROM entity WHERE itemID = " +
                     std::to_string(itemID) + "), 'gone')");
    }
    // Every row of the pilot's items and their stored attributes, to compare before and after.
    static std::string Rows()
    {
        return Value("SELECT CONCAT((SELECT GROUP_CONCAT(CONCAT_WS(',', itemID, typeID, ownerID, locationID, flag,"
                     " singleton, quantity) ORDER BY itemID SEPARATOR ';') FROM entity WHERE itemID >= 140000000),"
                     " '|', IFNULL((SELECT GROUP_CONCAT(CONCAT_WS(',', itemID, attributeID, IFNULL(valueInt, ''),"
                     " IFNULL(valueFloat, '')) ORDER BY itemID, attributeID SEPARATOR ';') FROM entity_attributes"
                     " WHERE itemID >= 140000000 AND attributeID IN (2, 15, 37, 49, 1152)), ''))");
    }
    ModuleManager& Modules() { return *player->GetModuleManager(); }

    bool direct = false;
    std::map<uint32_t, std::string> brokers;
    std::map<uint32_t, std::string> inventories;
    std::string shipBound;
    std::string dogma;
};

#endif
