/*
 * Gives space tests an entity that keeps what it is sent, and decoders that turn those kept
 * updates back into ids. Update and event tuples handed to the entity's queue methods move into
 * its lists, where a test can read the command names or pass a single tuple to the add-balls or
 * remove-balls decoder. The add-balls decoder hands its binary part on to a walker of the ball
 * stream. Decoding works on a copy of the tuple, so the entity still owns what it recorded and
 * releases it later.
 */
#ifndef QAX_TESTS_QAXSERVER_SPACETESTSUPPORT_H
#define QAX_TESTS_QAXSERVER_SPACETESTSUPPORT_H

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/utils/Buffer.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-common/packets/DestinyCommands.h"
#include "qax-common/packets/DestinyEffects.h"
#include "qax-common/packets/DestinyState.h"
#include "qax-common/python/PyRep.h"
#include "qax-server/system/DestinyBinary.h"
#include "qax-server/system/SystemEntity.h"

// A stand-in entity that records what bubbles hand it: without an item, placed and moved
// by the test, dynamic unless told otherwise.
class RecordingEntity : public SystemEntity
{
public:
    RecordingEntity(uint32_t id, const GPoint& position, bool isStatic = false, bool visibleSystemWide = false)
        : id(id), position(position), isStatic(isStatic), visibleSystemWide(visibleSystemWide), name("Entity")
    {
    }
    // Releases the tuples taken over by the two queue methods; pointers a test borrowed from the
    // lists must not be used after this.
    ~RecordingEntity() override
    {
        for (PyTuple* t : updates)
            PyDecRef(t);
        for (PyTuple* t : events)
            PyDecRef(t);
    }

    void ProcessDestiny() override { ++destinySteps; }
    void Process() override
    {
        ++steps;
        // The step is counted before the callback runs, so a callback that reads steps on the
        // first call sees 1.
        if (onProcess)
            onProcess(this);
    }
    bool IsStaticEntity() const override { return isStatic; }
    bool IsVisibleSystemWide() const override { return visibleSystemWide; }
    // Taking the update means storing the pointer and nulling the caller's, which passes on its
    // reference. With records off the pointer stays as it was and the caller still has to release
    // it.
    void QueueDestinyUpdate(PyTuple** update) override
    {
        if (!records)
            return;
        updates.push_back(*update);
        *update = nullptr;
    }
    void QueueDestinyEvent(PyTuple** event) override
    {
        if (!records)
            return;
        events.push_back(*event);
        *event = nullptr;
    }
    uint32_t GetID() const override { return id; }
    GPoint GetPosition() const override { return position; }
    GPoint GetVelocity() const override { return velocity; }
    const char* GetName() const override { return name.c_str(); }
    double GetRadius() const override { return 10.0; }
    RefPtr<InventoryItem> Item() const override;
    SystemManager* System() const override { return nullptr; }
    void EncodeDestiny(Buffer& into) const override
    {
        Destiny::Ball ball;
        ball.entityID = id;
        ball.position = position;
        // Bit 0 of 0x0D is set, so BallIDs skips the 36-byte block for this ball.
        ball.flags = 0x0D;
        ball.name = name;
        ball.Write(into);
    }
    PyDict* MakeSlimItem() const override
    {
        PyDict* slim = new PyDict();
        slim->SetItemString("itemID", new PyInt(static_cast<int32_t>(id)));
        return slim;
    }
    void GetDamageState(DoDestinyDamageState& into) const override
    {
        into.shield = 1.0;
        into.tau = 100000.0;
        into.timestamp = 0;
        into.armor = 1.0;
        into.structure = 1.0;
    }

    // The command names of the recorded updates ("AddBalls", ...), in order.
    std::vector<std::string> UpdateNames() const
    {
        std::vector<std::string> names;
        for (const PyTuple* t : updates)
            names.push_back(t->GetItem(0)->AsString()->content());
        return names;
    }
    // Drops the recorded updates only: events and the step counters keep what they have gathered
    // so far.
    void Forget()
    {
        for (PyTuple* t : updates)
            PyDecRef(t);
        updates.clear();
    }

    uint32_t id;
    GPoint position;
    GPoint velocity;
    bool isStatic;
    bool visibleSystemWide;
    // A client takes what it is given; other entities leave it.
    bool records = true;
    std::string name;
    std::vector<PyTuple*> updates;
    std::vector<PyTuple*> events;
    int steps = 0;
    int destinySteps = 0;
    // A plain function pointer, so a lambda given here cannot capture; the entity argument is its
    // way to the state.
    void (*onProcess)(RecordingEntity*) = nullptr;
};

inline RefPtr<InventoryItem> RecordingEntity::Item() const { return RefPtr<InventoryItem>(); }

// The ids of the balls in an add-balls update, from its slims and its damage states
// (which must agree) and from its ball stream.
struct DecodedAddBalls {
    std::vector<uint32_t> slimIDs;
    std::vector<uint32_t> damageIDs;
    std::vector<uint32_t> ballIDs;
    uint32_t stamp = 0;
};

// Walks a ball stream by the layout, independently of the writer; fails the test on a
// stream that does not parse to its end.
inline std::vector<uint32_t> BallIDs(const Buffer& stream, uint32_t* stamp = nullptr)
{
    std::vector<uint32_t> ids;
    const uint8_t* p = stream.data();
    const uint32_t n = stream.size();
    EXPECT_GE(n, 5u);
    // EXPECT_GE does not leave the function, so this return keeps the header reads below inside
    // the buffer.
    if (n < 5)
        return ids;
    EXPECT_EQ(0, p[0]);
    if (stamp != nullptr)
        std::memcpy(stamp, p + 1, 4);
    // The header is one zero byte and a four-byte stamp, so the first ball starts at offset 5.
    uint32_t at = 5;
    while (at < n) {
        uint64_t id;
        // Copied bytewise because balls have varying lengths and a ball may start at an unaligned
        // offset.
        std::memcpy(&id, p + at, 8);
        const uint8_t mode = p[at + 8];
        const uint8_t flags = p[at + 37];
        at += 38;
        if (mode != Destiny::RIGID)
            at += 25;
        if (flags & 1)
            at += 36;
        at += Destiny::ModeBlockSize(mode);
        // These two flag values are matched whole, not as bits. The block is a two-byte count and
        // 28 bytes per entry: a count of 2 skips 58 bytes.
        if (flags == 0x40 || flags == 0x42) {
            uint16_t count;
            std::memcpy(&count, p + at, 2);
            at += 2 + 28u * count;
        }
        // The name closes each ball as a length byte and two bytes per character, so "Entity"
        // takes 1 + 12 = 13 bytes.
        at += 1 + 2u * p[at];
        ids.push_back(static_cast<uint32_t>(id));
    }
    EXPECT_EQ(n, at) << "the stream does not end with a ball";
    return ids;
}

inline DecodedAddBalls DecodeAddBalls(const PyTuple* update)
{
    DecodedAddBalls out;
    PyTuple* copy = new PyTuple(*update);
    DoDestiny_AddBalls balls;
    EXPECT_TRUE(balls.Decode(&copy));
    for (const auto& d : balls.damages)
        out.damageIDs.push_back(static_cast<uint32_t>(d.first));
    // An update without slims leaves slimIDs empty, and one without a ball stream leaves ballIDs
    // empty and stamp 0. The lists are filled separately, and comparing them is left to the
    // caller.
    if (balls.slims != nullptr)
        for (const PyRep* slim : *balls.slims) {
            const PyDict* dict = slim->AsObject()->GetArgs()->AsDict();
            out.slimIDs.push_back(static_cast<uint32_t>(dict->GetItemString("itemID")->AsInt()->value()));
        }
    if (balls.destiny_binary != nullptr)
        out.ballIDs = BallIDs(balls.destiny_binary->content(), &out.stamp);
    return out;
}

inline std::vector<uint32_t> DecodeRemoveBalls(const PyTuple* update)
{
    PyTuple* copy = new PyTuple(*update);
    DoDestiny_RemoveBalls balls;
    EXPECT_TRUE(balls.Decode(&copy));
    return std::vector<uint32_t>(balls.balls.begin(), balls.balls.end());
}

#endif
