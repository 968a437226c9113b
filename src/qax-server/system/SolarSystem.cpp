/*
 * Loads a solar system as an inventory item and keeps its static data in the object. Loading runs
 * in steps: the celestial data, then the solar system data, then the sun's type. Construction
 * happens only when all of them are there; a step that fails yields an empty RefPtr instead.
 */
#include "qax-server/system/SolarSystem.h"

#include "common/log/logsys.h"
#include "common/utils/Assert.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-common/python/PyRep.h"

SolarSystem::SolarSystem(ItemFactory& factory, uint32_t solarSystemID, const ItemType& type, const ItemData& data,
                         const CelestialObjectData& celestialData, const ItemType& sunType,
                         const SolarSystemData& ssData)
    : CelestialObject(factory, solarSystemID, type, data, celestialData),
      m_minPosition(ssData.minPosition),
      m_maxPosition(ssData.maxPosition),
      m_luminosity(ssData.luminosity),
      m_border(ssData.border),
      m_fringe(ssData.fringe),
      m_corridor(ssData.corridor),
      m_hub(ssData.hub),
      m_international(ssData.international),
      m_regional(ssData.regional),
      m_constellation(ssData.constellation),
      m_security(ssData.security),
      m_factionID(ssData.factionID),
      m_radius(ssData.radius),
      m_sunType(sunType),
      m_securityClass(ssData.securityClass)
{
    // Holds for objects made by _LoadSolarSystem, which looks sunType up by this same
    // ssData.sunTypeID. Another creator has to pass a matching pair.
    QAX_ASSERT(sunType.id() == ssData.sunTypeID && "_sunType.id() == _ssData.sunTypeID");
}

PyRep* SolarSystem::GetItem() const { return new PyNone(); }

RefPtr<SolarSystem> SolarSystem::Load(ItemFactory& factory, uint32_t solarSystemID)
{
    return InventoryItem::Load<SolarSystem>(factory, solarSystemID);
}

RefPtr<SolarSystem> SolarSystem::_Load(ItemFactory& factory, uint32_t solarSystemID, const ItemType& type,
                                       const ItemData& data)
{
    CelestialObjectData celestialData;
    if (!CelestialObject::_LoadCelestial(factory, solarSystemID, type, celestialData))
        return RefPtr<SolarSystem>();
    return _LoadSolarSystem(factory, solarSystemID, type, data, celestialData);
}

RefPtr<SolarSystem> SolarSystem::_LoadSolarSystem(ItemFactory& factory, uint32_t solarSystemID, const ItemType& type,
                                                  const ItemData& data, const CelestialObjectData& celestialData)
{
    // Tested before the database is asked, so an item of another group costs no query. This is the
    // one refusal that is logged here.
    if (type.groupID() != 5) {
        QLOG(ITEM__ERROR, "Trying to load %s %u as Solar system.", type.name().c_str(), solarSystemID);
        return RefPtr<SolarSystem>();
    }
    SolarSystemData ssData;
    if (!factory.db().GetSolarSystem(solarSystemID, ssData))
        return RefPtr<SolarSystem>();
    // Has to follow GetSolarSystem, which fills in sunTypeID. The null test must come before the
    // constructor call, which dereferences the pointer.
    const ItemType* sunType = factory.GetType(ssData.sunTypeID);
    if (sunType == nullptr)
        return RefPtr<SolarSystem>();
    return RefPtr<SolarSystem>(
        new SolarSystem(factory, solarSystemID, type, data, celestialData, *sunType, ssData));
}
