#ifndef QAX_QAXSERVER_SYSTEM_DESTINYBINARY_H
#define QAX_QAXSERVER_SYSTEM_DESTINYBINARY_H

#include <cstdint>
#include <string>
#include <vector>

#include "common/log/logsys.h"
#include "vektal/VkTypes.h"

class Buffer;

// The ball stream: the packed little-endian description of balls that the set state and
// the add-balls messages carry. A header (packet type, stamp), then balls back to back.
namespace Destiny {

// Ball modes, shared with the movement engine.
enum BallMode : uint8_t {
    GOTO = 0,
    FOLLOW = 1,
    STOP = 2,
    WARP = 3,
    ORBIT = 4,
    MISSILE = 5,
    MUSHROOM = 6,
    BOID = 7,
    TROLL = 8,
    MINIBALL = 9,
    FIELD = 10,
    RIGID = 11,
    FORMATION = 12,
    MAX_BALL_MODE = FORMATION
};

// "GOTO" ... "FORMATION"; "UNKNOWN" above 12.
const char* BallModeName(uint32_t mode);

// Flag bit 0: a movement block follows the mass block.
const uint8_t kFlagMovement = 0x01;
// A flags byte of exactly one of these: a miniball list follows the mode block.
const uint8_t kFlagMiniBalls = 0x40;
const uint8_t kFlagMiniBallsRigid = 0x42;
inline bool HasMiniBalls(uint8_t flags) { return flags == kFlagMiniBalls || flags == kFlagMiniBallsRigid; }

// The formation id every writer puts in the mode block.
const uint8_t kNoFormation = 0xFF;
// Longest name in UTF-16 units.
const uint32_t kMaxNameUnits = 255;

#pragma pack(push, 1)
struct DestinyBinaryHeader {
    uint8_t packet_type;
    uint32_t stamp;
};

struct BallHeader {
    uint64_t entityID;
    uint8_t mode;
    float radius;
    double x;
    double y;
    double z;
    uint8_t flags;
};

struct MassSector {
    double mass;
    uint8_t cloak;
    uint64_t allianceID;
    uint32_t corporationID;
    float harmonic;
};

struct MovementSector {
    float maxSpeed;
    double velX;
    double velY;
    double velZ;
    float agility;
    float speedFraction;
};

struct MiniBall {
    double x;
    double y;
    double z;
    float radius;
};
#pragma pack(pop)

static_assert(sizeof(DestinyBinaryHeader) == 5, "packed header");
static_assert(sizeof(BallHeader) == 38, "packed ball head");
static_assert(sizeof(MassSector) == 25, "packed mass block");
static_assert(sizeof(MovementSector) == 36, "packed movement block");
static_assert(sizeof(MiniBall) == 28, "packed miniball");

// Size of a mode's block, formation id included; 0 for the modes not allowed in a stream
// (BOID, MINIBALL) and above 12.
uint32_t ModeBlockSize(uint32_t mode);

// One ball as a writer describes it. Write follows the layout: the head; the mass block
// unless RIGID; the movement block when flags bit 0 is set; the mode block (formation id,
// the rest zero); the miniballs when the flags byte is 0x40 or 0x42; the name.
struct Ball {
    uint32_t entityID = 0;
    uint8_t mode = STOP;
    float radius = 0.0f;
    GPoint position;
    uint8_t flags = 0;

    double mass = 0.0;
    uint8_t cloak = 0;
    uint32_t allianceID = 0;
    uint32_t corporationID = 0;
    float harmonic = -1.0f;

    float maxSpeed = 0.0f;
    GPoint velocity;
    float agility = 0.0f;
    float speedFraction = 0.0f;

    uint8_t formationID = kNoFormation;
    std::vector<MiniBall> miniBalls;
    // UTF-8.
    std::string name;

    void Write(Buffer& into) const;
};

// The miniball every station and stargate ball carries.
const MiniBall kStationMiniBall = {-7701.181, 8060.06, 27878.9, 1639.241f};

// Starts a stream: packet type 0 and the stamp.
void WriteHeader(Buffer& into, uint32_t stamp);
// The name's length byte and UTF-16LE units: invalid UTF-8 is replaced, a name of more
// than 255 units is cut before the 256th (never inside a surrogate pair).
void WriteName(Buffer& into, const std::string& utf8);

}  // namespace Destiny

// Trace decoder of a whole stream (header line, then ball by ball) and of one ball,
// which answers the bytes it took, or 0 to stop. Lines go to the log type only while it
// is on; the walk never reads outside the given bytes.
void DumpDestinyBinary(LogType type, const uint8_t* data, uint32_t length);
uint32_t DumpDestinyBall(LogType type, const uint8_t* data, uint32_t length);

#endif
