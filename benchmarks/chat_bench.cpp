// Chat, run by hand: one chat line to a channel of n members.
//
// BM_ChatLineToChannel: each member a player logged in over loopback, so the cost per
// member is the whole one: the shared notification packed, marshalled and handed to the
// member's connection. Needs the private MariaDB (scripts/db.sh start) for the 1,000
// logins (a few minutes); skipped without it.
// BM_ChatLineFanOut: members whose connection never logged in, so the server core sends
// them nothing: what is left is the chat's own work (the members' translator flags, the
// recipient sets, the one encode per group, the entity list's pass).
// The line is encoded once per recipient group, never per member.
//
//   QAX_DB_PORT=<port> build/benchmarks/chat_bench >/dev/null

#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "TestPlayer.h"
#include "common/platform/Platform.h"
#include "qax-common/packets/Chat.h"
#include "qax-server/chat/LSCChannel.h"
#include "qax-server/chat/LSCService.h"
#include "qax-server/core/EntityList.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/player/Player.h"
#include "support/TestDatabase.h"

namespace {

const size_t kMostMembers = 1000;

// Players of accounts bench1.., each with a character id of its own, in one entity list.
struct World {
    EntityList entities;
    std::unique_ptr<PyServiceMgr> services;
    std::unique_ptr<LSCService> chat;
    std::vector<TestPlayer*> players;
    std::string error;

    World()
    {
        uint64_t files = 0;
        Platform::RaiseOpenFileLimit(files);
        if (!TestDatabase::Open(error) || !TestDatabase::LoadSeed())
            return;
        std::string accounts = "INSERT INTO account (accountID, accountName, password, role) VALUES ";
        for (size_t i = 1; i <= kMostMembers; ++i)
            accounts += (i > 1 ? "," : "") + std::string("(") + std::to_string(1000 + i) + ", 'bench" +
                        std::to_string(i) + "', 'tester123', 4611686018427387904)";
        if (!TestDatabase::Exec("DELETE FROM account WHERE accountID > 1000;" + accounts)) {
            error = "the accounts could not be made";
            return;
        }
        services.reset(new PyServiceMgr(888444, &entities, nullptr));
        chat.reset(new LSCService(services.get(), nullptr));
        for (size_t i = 1; i <= kMostMembers; ++i) {
            TestPlayer* player = TestPlayer::LogIn(*services, "bench" + std::to_string(i));
            if (player == nullptr) {
                error = "login " + std::to_string(i) + " failed";
                return;
            }
            player->SetCharacter(static_cast<uint32_t>(150000000 + i), 1000044, 60004420, 0);
            Client* added = player;
            entities.Add(&added);
            players.push_back(player);
        }
    }
    ~World()
    {
        entities.DeleteClients();
        chat.reset();
        services.reset();
    }
};

World& TheWorld()
{
    static World world;
    return world;
}

// One line from the first member to a channel of n members.
void BM_ChatLineToChannel(benchmark::State& state)
{
    World& world = TheWorld();
    if (!world.error.empty() || world.players.size() < kMostMembers) {
        state.SkipWithError(("no players: " + world.error).c_str());
        return;
    }
    const size_t n = static_cast<size_t>(state.range(0));
    LSCChannel channel(world.chat.get(), 200000000, LSCChannel::normal, 1, "Bench", "", "", false, "", false, 1, 0,
                       2950);
    for (size_t i = 0; i < n; ++i)
        channel.JoinChannel(world.players[i]);
    const std::string line = "Fleet forming up at the Aldermoor gate, x up in this channel.";
    for (auto _ : state)
        channel.SendMessage(world.players[0], line);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
    state.counters["members"] = static_cast<double>(n);
    for (size_t i = 0; i < n; ++i)
        world.players[i]->ChannelLeft(&channel);
}
BENCHMARK(BM_ChatLineToChannel)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The chat's own share: n members (of n clients) that are never sent anything.
void BM_ChatLineFanOut(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    EntityList entities;
    PyServiceMgr services(888444, &entities, nullptr);
    LSCService chat(&services, nullptr);
    LSCChannel channel(&chat, 200000000, LSCChannel::normal, 1, "Bench", "", "", false, "", false, 1, 0, 2950);
    std::vector<Client*> members;
    for (size_t i = 0; i < n; ++i) {
        QAXTCPConnection* idle = new QAXTCPConnection();
        Client* member = new Player(services, &idle);
        member->SetSessionInt("charid", static_cast<int32_t>(150000000 + i));
        members.push_back(member);
        entities.Add(&member);
    }
    for (Client* member : members)
        channel.JoinChannel(member);
    const std::string line = "Fleet forming up at the Aldermoor gate, x up in this channel.";
    for (auto _ : state)
        channel.SendMessage(members[0], line);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
    for (Client* member : members)
        member->ChannelLeft(&channel);
    entities.DeleteClients();
}
BENCHMARK(BM_ChatLineFanOut)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// What the line costs to encode, which happens once per line and group.
void BM_EncodeChatLine(benchmark::State& state)
{
    for (auto _ : state) {
        OnLSC_SendMessage line;
        line.channelID = new PyInt(200000000);
        line.member_count = 1001;
        line.sender = new OnLSC_SenderInfo();
        line.sender->senderName = "Arlen Voss";
        line.message = "Fleet forming up at the Aldermoor gate, x up in this channel.";
        PyTuple* payload = line.Encode();
        benchmark::DoNotOptimize(payload);
        PyDecRef(payload);
    }
}
BENCHMARK(BM_EncodeChatLine)->Unit(benchmark::kMicrosecond);

}  // namespace
