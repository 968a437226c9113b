#ifndef QAX_TESTS_QAXSERVER_UNIVERSETESTSUPPORT_H
#define QAX_TESTS_QAXSERVER_UNIVERSETESTSUPPORT_H

#include <memory>
#include <string>

#include "ItemTestSupport.h"
#include "qax-common/marshal/QAXUnmarshal.h"
#include "qax-common/packets/ObjectCache.h"
#include "qax-server/cache/ObjCacheService.h"
#include "qax-server/character/Character.h"

// The station and universe services against the seed, called by logged-in players over
// their connections: the seed character docked in its station, and more players made
// as a test needs them.
class UniverseTest : public ItemTest
{
protected:
    void SetUp() override
    {
        ItemTest::SetUp();
        if (HasFatalFailure())
            return;
        RegisterCharacterClasses(factory->classes());
        services->cache_service = new ObjCacheService(services.get(), "");
        services->RegisterService(services->cache_service);
        character = factory->GetCharacter(seed::kCharacter);
        ASSERT_TRUE(character);
        client->SetChar(character);
        client->SetInSpace(false);
    }
    void TearDown() override
    {
        character = RefPtr<Character>();
        ItemTest::TearDown();
    }

    // The answer as text; an error reply shows the thrown object's header (its texts).
    std::string Call(const std::string& service, const char* method, PyTuple* args,
                     TestPlayer* caller = nullptr)
    {
        std::unique_ptr<PyPacket> reply = (caller != nullptr ? caller : client)->Call(service, method, args);
        if (reply == nullptr)
            return "no reply";
        if (reply->type_string == "macho.CallRsp") {
            PyRep* value = TestClient::CallResult(*reply);
            const std::string text = qaxtest::Repr(value);
            PyDecRef(value);
            return text;
        }
        PyRep* error = TestClient::ErrorValue(*reply);
        const std::string text =
            "error " + qaxtest::Repr(error != nullptr && error->IsObjectEx() ? error->AsObjectEx()->header() : error);
        PyDecRef(error);
        return text;
    }
    // The bind string of a bind of service with the bind argument (taken over), or "".
    std::string Bind(const std::string& service, PyRep* bindArgs, TestPlayer* caller = nullptr)
    {
        std::unique_ptr<PyPacket> reply =
            (caller != nullptr ? caller : client)->Call(service, "MachoBindObject", qaxtest::T({bindArgs, qaxtest::N()}));
        return BindStr(reply.get());
    }
    // Another logged-in player with the session of a character docked in stationID (0: in space).
    TestPlayer* Player(uint32_t charID, uint32_t stationID)
    {
        TestPlayer* p = NewPlayer();
        if (p != nullptr) {
            p->SetCharacter(charID, seed::kCorporation, stationID, 0);
            if (stationID == 0)
                p->SetSessionInt("locationid", static_cast<int32_t>(seed::kSystem));
        }
        return p;
    }

    // What a cached method-call answer stands for, fetched from the object cache as the
    // game client does ("NULL" when that fails).
    std::string CachedCall(const std::string& service, const char* method, PyTuple* args,
                           TestPlayer* caller = nullptr)
    {
        std::unique_ptr<PyPacket> reply = (caller != nullptr ? caller : client)->Call(service, method, args);
        PyRep* answer = reply != nullptr ? TestClient::CallResult(*reply) : nullptr;
        std::string text = "NULL";
        if (answer != nullptr && answer->IsObject() &&
            answer->AsObject()->GetType()->content() == "objectCaching.CachedMethodCallResult") {
            objectCaching_CachedObject_spec hint;
            if (hint.Decode(answer->AsObject()->GetArgs()->AsTuple()->GetItem(1))) {
                PyIncRef(hint.objectID);
                PyTuple* version = qaxtest::T({qaxtest::Lg(0), qaxtest::I(0)});
                std::unique_ptr<PyPacket> fetched = client->Call(
                    "objectCaching", "GetCachableObject",
                    qaxtest::T({qaxtest::B(false), hint.objectID, version, qaxtest::I(888444)}));
                PyRep* cached = fetched != nullptr ? TestClient::CallResult(*fetched) : nullptr;
                objectCaching_CachedObject obj;
                if (cached != nullptr && obj.Decode(&cached) && obj.pickle != nullptr) {
                    Buffer stream(obj.pickle->content());
                    PyRep* contents = obj.compressed ? InflateUnmarshal(stream) : Unmarshal(stream);
                    text = qaxtest::Repr(contents);
                    PyDecRef(contents);
                }
            }
        } else {
            ADD_FAILURE() << service << "::" << method << " answered " << qaxtest::Repr(answer);
        }
        PyDecRef(answer);
        return text;
    }

    // RENAME TABLE from TO to.
    static void Rename(const char* from, const char* to)
    {
        ASSERT_TRUE(TestDatabase::Exec(std::string("RENAME TABLE ") + from + " TO " + to));
    }

    RefPtr<Character> character;
};

#endif
