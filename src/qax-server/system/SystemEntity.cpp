/*
 * Implements what objects in space have in common: identity, position, damage state and the binary
 * ball sent to clients. The classes build on each other: SystemEntity holds targets and the
 * current bubble, ItemSystemEntity answers from an inventory item, and DynamicSystemEntity adds a
 * DestinyManager that takes over position and velocity. The free helpers build a ball through the
 * virtual getters, so a subclass changes its ball by overriding those. With no item or no
 * DestinyManager, most getters fall back to neutral values.
 */
#include "qax-server/system/SystemEntity.h"

#include <cmath>

#include "common/log/logsys.h"
#include "common/utils/Buffer.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-common/packets/DestinyEffects.h"
#include "common/time/Timer.h"
#include "qax-server/system/DestinyBinary.h"
#include "qax-server/system/SystemBubble.h"
#include "qax-server/system/DestinyManager.h"
#include "qax-server/system/SystemDB.h"

namespace {

const double kDamageTau = 100000.0;

// A ball of the entity where it is, in the mode, with its name.
Destiny::Ball EntityBall(const SystemEntity& entity, uint8_t mode, uint8_t flags)
{
    Destiny::Ball ball;
    ball.entityID = entity.GetID();
    ball.mode = mode;
    ball.radius = static_cast<float>(entity.GetRadius());
    ball.position = entity.GetPosition();
    ball.flags = flags;
    ball.name = entity.GetName();
    return ball;
}

// A STOP ball of the entity with its ship values, at zero velocity and speed fraction.
Destiny::Ball StopBall(const DynamicSystemEntity& entity, uint8_t flags)
{
    Destiny::Ball ball = EntityBall(entity, Destiny::STOP, flags);
    ball.mass = entity.GetMass();
    ball.allianceID = entity.GetAllianceID();
    ball.corporationID = entity.GetCorporationID();
    ball.maxSpeed = static_cast<float>(entity.GetMaxVelocity());
    ball.agility = static_cast<float>(entity.GetAgility());
    return ball;
}

}  // namespace

// Divides one attribute by another and gives 0.0 whenever the result would be meaningless:
// denominator missing, zero, negative, NaN or infinite, or numerator not finite. With 300 over 400
// it returns 0.75. The result is not clamped, so a numerator above the denominator gives more than
// 1.
double ItemDamageRatio(const InventoryItem& item, uint32_t numeratorAttr, uint32_t denominatorAttr)
{
    if (!item.HasAttribute(denominatorAttr))
        return 0.0;
    const double denominator = item.GetAttribute(denominatorAttr).get_float();
    // Written as a negated comparison because NaN > 0.0 is false, so NaN is rejected here too.
    if (!(denominator > 0.0) || !std::isfinite(denominator))
        return 0.0;
    const double numerator = item.AttributeOrZero(numeratorAttr).get_float();
    if (!std::isfinite(numerator))
        return 0.0;
    return numerator / denominator;
}

/************************************************************************/
/* SystemEntity                                                         */
/************************************************************************/
SystemEntity::SystemEntity() : m_targets(this), m_bubble(nullptr) {}

SystemEntity::~SystemEntity()
{
    // Whatever path ended it, no bubble keeps it.
    if (m_bubble != nullptr)
        m_bubble->Forget(this);
}

void SystemEntity::Process() { m_targets.Process(); }

// A null entity is looked up as ID 0.
bool SystemEntity::CheckEntity(const SystemEntity* other) const
{
    return SystemDB().CheckEntity(other != nullptr ? other->GetID() : 0) != 0;
}

// Skips the square root, so the result must be compared with a squared range: 5000 m is 25000000
// here.
double SystemEntity::DistanceSquaredTo(const SystemEntity& other) const
{
    return (other.GetPosition() - GetPosition()).LengthSquared();
}

PyTuple* SystemEntity::MakeDamageState() const
{
    DoDestinyDamageState state;
    GetDamageState(state);
    return state.Encode();
}

/************************************************************************/
/* InanimateSystemEntity                                                */
/************************************************************************/
RefPtr<InventoryItem> InanimateSystemEntity::Item() const { return RefPtr<InventoryItem>(); }

/************************************************************************/
/* ItemSystemEntity                                                     */
/************************************************************************/
ItemSystemEntity::ItemSystemEntity(const RefPtr<InventoryItem>& self)
{
    if (self)
        _SetSelf(self);
}

ItemSystemEntity::~ItemSystemEntity() {}

// A null item is refused and the current one kept, so once an item is set this method cannot clear
// it. The constructor tests for null itself, which lets an entity start without an item and
// without logging an error.
void ItemSystemEntity::_SetSelf(const RefPtr<InventoryItem>& self)
{
    if (!self) {
        QLOG_FN(ITEM__ERROR, "Tried to set self to NULL!");
        return;
    }
    m_self = self;
}

RefPtr<InventoryItem> ItemSystemEntity::Item() const { return m_self; }

uint32_t ItemSystemEntity::GetID() const { return m_self ? m_self->itemID() : 0; }

GPoint ItemSystemEntity::GetPosition() const { return m_self ? m_self->position() : GPoint(); }

const char* ItemSystemEntity::GetName() const { return m_self ? m_self->itemName().c_str() : "NoName"; }

// Attribute 162 is the radius; SystemManager writes it from the type for stations and some
// celestials before they are used.
double ItemSystemEntity::GetRadius() const
{
    return m_self ? m_self->GetAttribute(162).get_float() : 1.0;
}

// Needs an item, since it has no fallback like the getters above.
PyDict* ItemSystemEntity::MakeSlimItem() const
{
    PyDict* slim = new PyDict();
    slim->SetItemString("itemID", new PyInt(static_cast<int32_t>(m_self->itemID())));
    slim->SetItemString("typeID", new PyInt(static_cast<int32_t>(m_self->typeID())));
    slim->SetItemString("ownerID", new PyInt(static_cast<int32_t>(m_self->ownerID())));
    return slim;
}

void ItemSystemEntity::GetDamageState(DoDestinyDamageState& into) const
{
    // Shield is sent as the fraction left, while 266 and 3 count damage taken and are therefore
    // subtracted from 1. Armor damage of 100 out of 400 gives 1 - 0.25 = 0.75. If the maximum is
    // missing the ratio is 0, which shows as an empty shield but as full armor and structure.
    into.shield = ItemDamageRatio(*m_self, 264, 263);
    into.tau = kDamageTau;
    into.timestamp = GetFileTimeNow();
    into.armor = 1.0 - ItemDamageRatio(*m_self, 266, 265);
    into.structure = 1.0 - ItemDamageRatio(*m_self, 3, 9);
}

/************************************************************************/
/* DynamicSystemEntity                                                  */
/************************************************************************/
DynamicSystemEntity::DynamicSystemEntity(DestinyManager* destiny, const RefPtr<InventoryItem>& self)
    : ItemSystemEntity(self), m_destiny(destiny)
{
}

DynamicSystemEntity::~DynamicSystemEntity()
{
    // The entity owns the DestinyManager passed to its constructor, so nobody else may delete it.
    delete m_destiny;
    m_destiny = nullptr;
}

void DynamicSystemEntity::ProcessDestiny()
{
    if (m_destiny != nullptr)
        m_destiny->Process();
}

// While a DestinyManager exists its position counts, and the item's stored position is only the
// fallback. The two can therefore differ.
GPoint DynamicSystemEntity::GetPosition() const
{
    return m_destiny != nullptr ? m_destiny->GetPosition() : ItemSystemEntity::GetPosition();
}

GPoint DynamicSystemEntity::GetVelocity() const
{
    return m_destiny != nullptr ? m_destiny->GetVelocity() : GPoint();
}

double DynamicSystemEntity::GetMass() const
{
    RefPtr<InventoryItem> item = Item();
    return item ? item->GetAttribute(4).get_float() : 0.0;
}

double DynamicSystemEntity::GetMaxVelocity() const
{
    RefPtr<InventoryItem> item = Item();
    return item ? item->GetAttribute(37).get_float() : 0.0;
}

double DynamicSystemEntity::GetAgility() const
{
    RefPtr<InventoryItem> item = Item();
    return item ? item->GetAttribute(70).get_float() : 0.0;
}

void DynamicSystemEntity::EncodeDestiny(Buffer& into) const
{
    // The ball starts in STOP mode at rest, then takes the current velocity and speed fraction.
    // Without a DestinyManager both stay zero.
    Destiny::Ball ball = StopBall(*this, 0x0D);
    ball.velocity = GetVelocity();
    ball.speedFraction = m_destiny != nullptr ? static_cast<float>(m_destiny->GetSpeedFraction()) : 0.0f;
    ball.Write(into);
}

// Leaves out velocity and speed fraction even if the entity is moving, and uses different flags
// from EncodeDestiny.
void EncodeStoppedBall(const DynamicSystemEntity& entity, Buffer& into) { StopBall(entity, 0x05).Write(into); }

DestinyManager* _NewDestiny(DynamicSystemEntity* self, SystemManager* system)
{
    return new DestinyManager(self, system);
}

// Needs an entity that has a DestinyManager, as the pointer is used without a test.
void _ForcedSetPosition(DynamicSystemEntity* self, const GPoint& position)
{
    self->Destiny()->SetPosition(position, false);
}

void EncodeRigidBall(const SystemEntity& entity, Buffer& into, uint8_t flags)
{
    Destiny::Ball ball = EntityBall(entity, Destiny::RIGID, flags);
    // The flags tell whether mini balls follow, so one is added exactly when they say so;
    // otherwise flags and contents would disagree.
    if (Destiny::HasMiniBalls(flags))
        ball.miniBalls.push_back(Destiny::kStationMiniBall);
    ball.Write(into);
}

/************************************************************************/
/* CelestialDynamicSystemEntity                                         */
/************************************************************************/
void CelestialDynamicSystemEntity::EncodeDestiny(Buffer& into) const { EncodeRigidBall(*this, into, 0x06); }
