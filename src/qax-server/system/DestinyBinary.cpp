/*
 * Writes balls into the packed binary stream of a destiny state and decodes such a stream into
 * trace lines. WriteHeader goes first, then one Ball::Write per ball; they append to the same
 * Buffer, so the order of calls is the order of bytes. DumpDestinyBinary walks that layout through
 * DumpDestinyBall, which counts bytes with a BallReader and returns how far to advance. A ball
 * carries no length of its own, so Ball::Write, kModeBlockSizes and DumpModeBlock have to agree on
 * the layout to the byte.
 */
#include "qax-server/system/DestinyBinary.h"

#include <cinttypes>
#include <cstring>
#include <iterator>

#include <utf8.h>

#include "common/utils/Buffer.h"

namespace Destiny {

namespace {

// Indexed by ball mode, as is kModeBlockSizes; a mode's entries must sit at the same place in both
// tables.
const char* const kModeNames[] = {"GOTO",     "FOLLOW", "STOP",     "WARP",  "ORBIT", "MISSILE",  "MUSHROOM",
                                  "BOID",     "TROLL",  "MINIBALL", "FIELD", "RIGID", "FORMATION"};

// Bytes in each mode block, with the formation ID byte counted in. GOTO has 1 + 3 * 8 = 25 and
// WARP 1 + 24 + 4 + 8 + 8 + 8 = 53, matching the reads in DumpModeBlock. The two zeros are BOID
// and MINIBALL, which the decoder refuses.
const uint32_t kModeBlockSizes[] = {25, 13, 1, 53, 13, 49, 25, 0, 5, 0, 1, 1, 17};

}  // namespace

const char* BallModeName(uint32_t mode)
{
    return mode <= MAX_BALL_MODE ? kModeNames[mode] : "UNKNOWN";
}

uint32_t ModeBlockSize(uint32_t mode)
{
    return mode <= MAX_BALL_MODE ? kModeBlockSizes[mode] : 0;
}

void WriteHeader(Buffer& into, uint32_t stamp)
{
    DestinyBinaryHeader head;
    head.packet_type = 0;
    head.stamp = stamp;
    into.Append(head);
}

// Writes a count byte and then that many UTF-16 units, so "Abc" takes 1 + 2 * 3 = 7 bytes and an
// empty name is a single 0 byte.
void WriteName(Buffer& into, const std::string& utf8)
{
    std::u16string units;
    bool ascii = true;
    for (char c : utf8)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // An ASCII character is one byte in UTF-8 and one unit in UTF-16 with the same value, so a
    // plain copy is enough.
    if (ascii) {
        units.assign(utf8.begin(), utf8.end());
    } else {
        std::string valid;
        // utf8to16 throws on malformed input, so bad sequences are replaced before the conversion.
        utf8::replace_invalid(utf8.begin(), utf8.end(), std::back_inserter(valid));
        utf8::utf8to16(valid.begin(), valid.end(), std::back_inserter(units));
    }
    size_t count = units.size();
    // The count has to fit the single length byte, so longer names are cut. The limit is in UTF-16
    // units, and a character outside the basic plane uses two of them.
    if (count > kMaxNameUnits) {
        count = kMaxNameUnits;
        // A high surrogate whose partner is cut off goes as well.
        if (units[count - 1] >= 0xD800 && units[count - 1] <= 0xDBFF)
            --count;
    }
    // The length byte, then the units as they lie in memory (little-endian, as the stream).
    const uint32_t at = into.size();
    into.Resize<uint8_t>(at + 1 + static_cast<uint32_t>(2 * count));
    // Taken only after the resize, so that it points into the grown buffer.
    uint8_t* p = into.data() + at;
    p[0] = static_cast<uint8_t>(count);
    if (count > 0)
        std::memcpy(p + 1, units.data(), 2 * count);
}

// Appends the sectors in a fixed order: header, mass, movement, mode block, mini balls, name.
// Which optional ones are present follows from mode and flags alone, and the decoder makes the
// same tests, so a change here needs the same change in DumpDestinyBall.
void Ball::Write(Buffer& into) const
{
    BallHeader head;
    head.entityID = entityID;
    head.mode = mode;
    head.radius = radius;
    head.x = position.x;
    head.y = position.y;
    head.z = position.z;
    head.flags = flags;
    into.Append(head);

    if (mode != RIGID) {
        MassSector massBlock;
        massBlock.mass = mass;
        massBlock.cloak = cloak;
        massBlock.allianceID = allianceID;
        massBlock.corporationID = corporationID;
        massBlock.harmonic = harmonic;
        into.Append(massBlock);
    }
    if ((flags & kFlagMovement) != 0) {
        MovementSector movement;
        movement.maxSpeed = maxSpeed;
        movement.velX = velocity.x;
        movement.velY = velocity.y;
        movement.velZ = velocity.z;
        movement.agility = agility;
        movement.speedFraction = speedFraction;
        into.Append(movement);
    }
    // The formation ID is the first byte of the mode block, so the loop starts at 1 and fills the
    // rest with zeros. An ORBIT ball gets 12 of them, which read back as orbit ID 0 and distance
    // 0.
    into.Append(formationID);
    for (uint32_t i = 1; i < ModeBlockSize(mode); ++i)
        into.Append(static_cast<uint8_t>(0));
    if (HasMiniBalls(flags)) {
        into.Append(static_cast<uint16_t>(miniBalls.size()));
        for (const MiniBall& miniBall : miniBalls)
            into.Append(miniBall);
    }
    WriteName(into, name);
}

}  // namespace Destiny

/************************************************************************/
/* Trace decoder                                                        */
/************************************************************************/
namespace {

// Reads packed values off a byte range; a read past the end fails and leaves the value.
class BallReader
{
public:
    BallReader(const uint8_t* data, uint32_t length) : mData(data), mLength(length), mUsed(0), mShort(false) {}

    // T must be trivially copyable. The memcpy allows for values that are not aligned in the
    // packed data.
    template <typename T>
    bool Read(T& value)
    {
        // mShort is tested first: after a failed read mUsed is past mLength, and the unsigned
        // subtraction would wrap to a huge number. With 3 bytes left, a read of 8 fails but still
        // counts 8, and later reads fail as well.
        if (mShort || mLength - mUsed < sizeof(T)) {
            mShort = true;
            mUsed += sizeof(T);
            return false;
        }
        std::memcpy(&value, mData + mUsed, sizeof(T));
        mUsed += sizeof(T);
        return true;
    }
    // Counts bytes without reading them.
    bool Skip(uint32_t count)
    {
        if (mShort || mLength - mUsed < count) {
            mShort = true;
            mUsed += count;
            return false;
        }
        mUsed += count;
        return true;
    }
    // After a failure this is more than the given length, because it includes the bytes that were
    // asked for but not there.
    uint32_t used() const { return mUsed; }
    bool isShort() const { return mShort; }

private:
    const uint8_t* mData;
    uint32_t mLength;
    uint32_t mUsed;
    bool mShort;
};

// The mode block after the formation id: reads it, then traces it.
bool DumpModeBlock(LogType type, BallReader& in, uint8_t mode, uint8_t formationID)
{
    const int form = formationID;
    switch (mode) {
    case Destiny::GOTO: {
        double x = 0, y = 0, z = 0;
        // The chain stops at the first short read, so a block is traced only when it was there in
        // full. A short one still returns true, and DumpDestinyBall reports it through isShort.
        if (in.Read(x) && in.Read(y) && in.Read(z))
            QLOG(type, "       formID=%d, Goto=(%.3f, %.3f, %.3f)", form, x, y, z);
        break;
    }
    case Destiny::FOLLOW: {
        uint64_t followID = 0;
        float range = 0;
        if (in.Read(followID) && in.Read(range))
            QLOG(type, "       formID=%d, followID=%" PRIu64 ", distance=%.1f", form, followID, range);
        break;
    }
    case Destiny::STOP:
    case Destiny::FIELD:
    case Destiny::RIGID:
        QLOG(type, "       formID=%d ", form);
        break;
    case Destiny::WARP: {
        double x = 0, y = 0, z = 0, followRange = 0;
        uint32_t effectStamp = 0;
        uint64_t followID = 0, ownerID = 0;
        if (in.Read(x) && in.Read(y) && in.Read(z) && in.Read(effectStamp) && in.Read(followRange) &&
            in.Read(followID) && in.Read(ownerID)) {
            QLOG(type, "       formID=%d, To=(%.3f, %.3f, %.3f) effectStamp=%u", form, x, y, z, effectStamp);
            QLOG(type, "       followRange=%.3f, followID=%" PRIu64 ", ownerID=%" PRIu64, followRange, followID,
                 ownerID);
        }
        break;
    }
    case Destiny::ORBIT: {
        uint32_t orbitID = 0;
        double distance = 0;
        if (in.Read(orbitID) && in.Read(distance))
            QLOG(type, "       formID=%d, orbitID=%u, distance=%.1f", form, orbitID, distance);
        break;
    }
    case Destiny::MISSILE: {
        uint64_t targetID = 0, ownerID = 0;
        float followRange = 0;
        uint32_t effectStamp = 0;
        double x = 0, y = 0, z = 0;
        if (in.Read(targetID) && in.Read(followRange) && in.Read(ownerID) && in.Read(effectStamp) && in.Read(x) &&
            in.Read(y) && in.Read(z)) {
            QLOG(type, "       formID=%d, target=%" PRIu64 ", followRange?=%.1f, ownerID=%" PRIu64 ", effectStamp=%u",
                 form, targetID, followRange, ownerID, effectStamp);
            QLOG(type, "       u=(%.3f, %.3f, %.3f)", x, y, z);
        }
        break;
    }
    case Destiny::MUSHROOM: {
        float distance = 0;
        double u125 = 0;
        uint32_t effectStamp = 0;
        uint64_t ownerID = 0;
        if (in.Read(distance) && in.Read(u125) && in.Read(effectStamp) && in.Read(ownerID))
            QLOG(type, "       formID=%d, distance=%.3f, u125=%.3f, effectStamp=%u, ownerID=%" PRIu64, form, distance,
                 u125, effectStamp, ownerID);
        break;
    }
    case Destiny::TROLL: {
        uint32_t effectStamp = 0;
        if (in.Read(effectStamp))
            QLOG(type, "       formID=%d, effectStamp=%u", form, effectStamp);
        break;
    }
    case Destiny::FORMATION: {
        uint64_t followID = 0;
        float followRange = 0;
        uint32_t effectStamp = 0;
        if (in.Read(followID) && in.Read(followRange) && in.Read(effectStamp))
            QLOG(type, "       formID=%d, followID=%" PRIu64 ", followRange=%.3f, effectStamp=%u", form, followID,
                 followRange, effectStamp);
        break;
    }
    default:
        // BOID and MINIBALL.
        QLOG(type, "       NOT ALLOWED IN STREAM!");
        // These modes have no layout here, so the end of the ball cannot be found and the caller
        // has to give up on the stream.
        return false;
    }
    return true;
}

}  // namespace

void DumpDestinyBinary(LogType type, const uint8_t* data, uint32_t length)
{
    // The zeros are what gets traced when the data is too short to hold a header.
    Destiny::DestinyBinaryHeader head = {0, 0};
    if (length >= sizeof(head))
        std::memcpy(&head, data, sizeof(head));
    QLOG(type, "AddBall: packet_type=%d, sequence=%d (len %d)", head.packet_type, static_cast<int32_t>(head.stamp),
         static_cast<int32_t>(length));
    if (length <= sizeof(head))
        return;
    uint32_t offset = sizeof(head);
    while (offset < length) {
        // The result is the step to the next ball. On 0 the start of the next ball is unknown, so
        // the rest is not decoded.
        const uint32_t used = DumpDestinyBall(type, data + offset, length - offset);
        if (used == 0)
            break;
        offset += used;
    }
}

// Returns the bytes the ball took, 0 for a mode that cannot be decoded, or the whole given length
// when the data ran out. The last value brings the caller's offset to the end and so ends its
// loop.
uint32_t DumpDestinyBall(LogType type, const uint8_t* data, uint32_t length)
{
    BallReader in(data, length);
    Destiny::BallHeader head;
    if (in.Read(head)) {
        if (head.mode > Destiny::MAX_BALL_MODE) {
            QLOG(type, "Error: Invalid ball mode %d for ball %" PRIu64, head.mode, head.entityID);
            return 0;
        }
        QLOG(type, "AddBall: entity=%" PRIu64 ", mode=%s (%d), subtype=%d", head.entityID,
             Destiny::BallModeName(head.mode), head.mode, head.flags);
        QLOG(type, "   x=%.3f, y=%.3f, z=%.3f, radius=%.2f", head.x, head.y, head.z, head.radius);

        Destiny::MassSector mass;
        // A RIGID ball has no mass sector; reading one anyway would shift the fields after it.
        if (head.mode != Destiny::RIGID && in.Read(mass))
            QLOG(type, "   mass=%.2f, cloak=%d, hardmonic=%.2f, corp=%u, alliance=0x%016" PRIx64, mass.mass,
                 mass.cloak, mass.harmonic, mass.corporationID, mass.allianceID);
        Destiny::MovementSector move;
        if ((head.flags & Destiny::kFlagMovement) != 0 && in.Read(move))
            QLOG(type, "   maxSpeed=%.2f, V=(%.3f, %.3f, %.3f) PS=%.4f, SF=%.3f", move.maxSpeed, move.velX,
                 move.velY, move.velZ, move.agility, move.speedFraction);

        uint8_t formationID = 0;
        if (in.Read(formationID)) {
            QLOG(type, "   %s:", Destiny::BallModeName(head.mode));
            if (!DumpModeBlock(type, in, head.mode, formationID))
                return 0;
        }

        uint16_t miniCount = 0;
        if (Destiny::HasMiniBalls(head.flags) && in.Read(miniCount) && miniCount > 0) {
            QLOG(type, "    MiniBall Count: %d", miniCount);
            for (uint16_t i = 0; i < miniCount; ++i) {
                Destiny::MiniBall miniBall;
                if (!in.Read(miniBall))
                    break;
                QLOG(type, "        [%d] pos (%.3f, %.3f, %.3f) radius %.2f", i, miniBall.x, miniBall.y, miniBall.z,
                     miniBall.radius);
            }
        }

        uint8_t nameLength = 0;
        if (in.Read(nameLength) && nameLength > 0) {
            std::u16string units;
            for (uint8_t i = 0; i < nameLength; ++i) {
                uint16_t unit = 0;
                if (!in.Read(unit))
                    break;
                units.push_back(static_cast<char16_t>(unit));
            }
            // A name that was cut off is not traced; the error at the end reports the missing
            // bytes.
            if (!in.isShort()) {
                std::string text;
                try {
                    // Throws on an unpaired surrogate. Catching it here keeps one bad name from
                    // ending the trace of the balls after it.
                    utf8::utf16to8(units.begin(), units.end(), std::back_inserter(text));
                } catch (const utf8::exception&) {
                    text = "<invalid UTF-16>";
                }
                QLOG(type, "   Name: len=%u", static_cast<uint32_t>(nameLength));
                QLOG(type, "     %s", text.c_str());
            }
        }
    }
    if (in.isShort()) {
        QLOG(type, "ERROR: Consumed more bytes than given: had %d, used %d", static_cast<int32_t>(length),
             static_cast<int32_t>(in.used()));
        return length;
    }
    return in.used();
}
