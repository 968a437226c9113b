/*
 * Runs GM command lines against a seeded database and compares the answers and refusals, flattened
 * to text, with exact strings. The fixture fills one command table and hands it to the LSC and
 * slash services, so a line can go straight to the dispatcher through Run or over the player's
 * connection through Call. Both reduce their result through Outcome, which gives refusals a
 * "refused: " prefix. The tests then check side effects in the database, in loaded items and
 * characters, or in the packets the client received.
 */
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ItemTestSupport.h"
#include "common/time/Timer.h"
#include "common/utils/StrUtils.h"
#include "qax-common/python/PyTraceLog.h"
#include "qax-server/admin/AlertService.h"
#include "qax-server/admin/CommandDB.h"
#include "qax-server/admin/CommandDispatcher.h"
#include "qax-server/admin/SlashService.h"
#include "qax-server/character/Character.h"
#include "qax-server/character/Skill.h"
#include "qax-server/chat/LSCService.h"
#include "qax-server/manufacturing/Blueprint.h"

namespace {

// Two bits are joined here: 0x20, which each registered command requires, and 0x8, which satisfies
// the slash service. RoleGates shows that either bit alone fails on the slash route.
const int64_t kGMRole = 0x28;

// A keyword of a user error (an ObjectEx whose header is (type, (message, keywords), ...)), or null.
const PyRep* Keyword(const PyRep* error, const char* name)
{
    // Anything that isn't shaped like a user error gives null rather than a test failure, so
    // Outcome can probe any value and fall back to its repr.
    if (error == nullptr || !error->IsObjectEx() || !error->AsObjectEx()->header()->IsTuple())
        return nullptr;
    const PyTuple* header = error->AsObjectEx()->header()->AsTuple();
    // The sizes are tested before the items are read, and the order of the conditions matters:
    // each one makes the next access valid.
    if (header->size() < 2 || !header->GetItem(1)->IsTuple() || header->GetItem(1)->AsTuple()->size() < 2 ||
        !header->GetItem(1)->AsTuple()->GetItem(1)->IsDict())
        return nullptr;
    // The returned value still belongs to the error and no reference is added, so a caller must
    // finish with it before releasing the error.
    for (const auto& entry : *header->GetItem(1)->AsTuple()->GetItem(1)->AsDict())
        if (entry.first->IsString() && entry.first->AsString()->content() == name)
            return entry.second;
    return nullptr;
}

// What a command line or a call came to: the answer's repr, or "refused: " and the
// refusal's text (a custom error's "error", the command list's "reason").
std::string Outcome(PyRep* value, bool refused)
{
    if (!refused)
        return qaxtest::Repr(value);
    // "error" is tried before "reason", so an error carrying both shows its "error" text.
    const PyRep* text = Keyword(value, "error");
    if (text == nullptr)
        text = Keyword(value, "reason");
    // A refusal with neither keyword, or with one that isn't a string, shows its whole repr, so an
    // unexpected kind of error is readable in the failed comparison.
    return "refused: " + (text != nullptr && text->IsString() ? text->AsString()->content() : qaxtest::Repr(value));
}

// The GM commands run for a player of the seed character (docked, with a real
// character) whose account role is the GM's.
class AdminTest : public ItemTest
{
protected:
    void SetUp() override
    {
        ItemTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function. Without this check
        // the lines below would go on to use a factory, services or client that may not have been
        // set up.
        if (HasFatalFailure())
            return;
        RegisterCharacterClasses(factory->classes());
        RegisterBlueprintClasses(factory->classes());
        commands.reset(new CommandDispatcher(*services));
        RegisterAllCommands(*commands);
        // The service is both stored in lsc_service and registered. It and the slash service get
        // the same raw dispatcher pointer, so a line sent either way meets the same commands.
        services->lsc_service = new LSCService(services.get(), commands.get());
        services->RegisterService(services->lsc_service);
        services->RegisterService(new SlashService(services.get(), commands.get()));
        BindCharacter(client);
        client->SetInSpace(false);
        // Tests that need another role set it themselves; RoleGates overwrites this value for each
        // of its cases.
        client->SetSessionLong("role", kGMRole);
        client->Clear();
    }
    void TearDown() override
    {
        // The base teardown comes first because the services were given a raw pointer to the
        // dispatcher, which must stay valid for as long as they might use it.
        ItemTest::TearDown();
        commands.reset();
    }

    // Gives a logged-in player the seed character, both in its session and as a loaded object.
    // SetUp uses it for the default client and the ban test for a fresh login. The assertion
    // inside only ends this function, so a caller carries on after a failure.
    void BindCharacter(TestPlayer* who)
    {
        who->SetCharacter(seed::kCharacter, seed::kCorporation, seed::kStation, seed::kShip);
        RefPtr<Character> character = factory->GetCharacter(seed::kCharacter);
        ASSERT_TRUE(character);
        who->SetChar(character);
        who->SetSessionString("charname", character->itemName());
    }

    // Executes the line directly, without the connection or the slash service, so only the
    // dispatcher's own role check applies. A null player means the fixture's client and a null
    // table the fixture's commands. Only PyException becomes a refusal; another exception type
    // would escape to the test framework.
    std::string Run(const std::string& line, Client* who = nullptr, CommandDispatcher* table = nullptr)
    {
        try {
            PyResult answer = (table != nullptr ? table : commands.get())->Execute(who != nullptr ? who : client,
                                                                                 line.c_str());
            return Outcome(answer.get(), false);
        } catch (PyException& e) {
            return Outcome(e.get(), true);
        }
    }
    // Sends a real service call through the player's connection, so errors arrive as reply packets
    // instead of exceptions.
    static std::string Call(TestPlayer* who, const char* service, const char* method, PyTuple* args)
    {
        std::unique_ptr<PyPacket> reply = who->Call(service, method, args);
        if (reply == nullptr)
            return "no reply";
        // Any reply type other than a call response counts as a refusal, and that choice also
        // decides which helper unpacks the value.
        const bool refused = reply->type_string != "macho.CallRsp";
        PyRep* value = refused ? TestClient::ErrorValue(*reply) : TestClient::CallResult(*reply);
        const std::string outcome = Outcome(value, refused);
        // The reference is dropped only after Outcome has copied the text, since the keyword it
        // reads lives inside this value.
        PyDecRef(value);
        return outcome;
    }
    // The newest item of a type: "location flag quantity".
    static std::string Newest(uint32_t typeID)
    {
        // The highest itemID stands for the newest item. For example "140000002 5 10" means ten
        // units with flag 5 located in item 140000002.
        return Value("SELECT CONCAT(locationID, ' ', flag, ' ', quantity) FROM entity WHERE typeID = " +
                     std::to_string(typeID) + " ORDER BY itemID DESC LIMIT 1");
    }

    // The player's connection closes within a few seconds; its peer is let go.
    static bool Closed(TestPlayer* who)
    {
        bool closed = false;
        // Polls up to 500 times with 10 ms between polls, so a connection that stays open costs
        // about five seconds before the result is false.
        for (int i = 0; i < 500 && !closed; ++i) {
            closed = !who->ProcessNet();
            if (!closed)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The peer is released whether or not the connection closed. Packets still of interest
        // must therefore be read before calling this, as the ban test does.
        who->peer.reset();
        return closed;
    }

    std::unique_ptr<CommandDispatcher> commands;
};

PyResult AnswerFirst(Client*, CommandDB*, PyServiceMgr*, const Seperator&) { return new PyString("first"); }
// Echoes the first argument after the command name, which shows both which handler ran and how the
// line was split.
PyResult AnswerLast(Client*, CommandDB*, PyServiceMgr*, const Seperator& args)
{
    return new PyString("last:" + args.arg(1));
}

TEST_F(AdminTest, CommandListAndLookup)
{
    // The names are in alphabetical order and each is followed by a comma, even the last, hence
    // the ",]" at the end. Adding or removing a command means changing this text and the count
    // below.
    const std::string list =
        "refused: Commands: ['ban','create','createitem','dogma','fit','getattr','giveisk','giveskill','giveskills',"
        "'goto','growbelt','heal','kick','location','mufflo','online','pop','repairmodules','roid','search',"
        "'setattr','setbpattr','spawn','spawnbelt','spawnn','state','syncloc','tr','translocate','unban','unload',"
        "'unspawn',]";
    EXPECT_EQ(32u, commands->commands().size());
    EXPECT_EQ(list, Run("/"));
    EXPECT_EQ(list, Run("/  \t "));
    for (const auto& entry : commands->commands())
        EXPECT_EQ(0x20u, entry.second.required_role) << entry.first;
    // Command names are case sensitive: "create" exists, yet "Create" is unknown, and the refusal
    // repeats the name as typed.
    EXPECT_EQ("refused: Unknown command 'Create'", Run("/Create 34"));

    // The last registration of a name wins; a quoted argument keeps its blank.
    CommandDispatcher table(*services);
    table.AddCommand("x", "first", 0x20, &AnswerFirst);
    table.AddCommand("x", "last", 0x20, &AnswerLast);
    // A line may start with "#" as well as "/". The name registered twice is listed once.
    EXPECT_EQ("refused: Commands: ['x',]", Run("#", client, &table));
    EXPECT_EQ("'last:two words'", Run("#x \"two words\"", client, &table));
    EXPECT_EQ("last", table.commands().at("x").description);
}

TEST_F(AdminTest, RoleGates)
{
    // On the slash route a role passes two gates: the service's, met here by 0x8 or 0x40000, then
    // the command's 0x20. So 0x8 gets past the service and is refused by the command, while 0x20
    // is stopped at the service. A chat line meets only the command's gate, so 0x20 is enough
    // there and 0x40000 is not. The values with high bits check that 64-bit roles are handled
    // whole and that those extra bits do not grant a command.
    const struct {
        int64_t role;
        bool slash;  // through the slash service, else as a chat line
        const char* outcome;
    } cases[] = {
        {0x28, true, "None"},
        {0x40020, true, "None"},
        {0x7FFFFFFF00000028, true, "None"},
        {0x8, true, "refused: Access denied to command 'mufflo'"},
        {0x4000000000000008, true, "refused: Access denied to command 'mufflo'"},
        {0x20, true, "refused: You need to have ROLE_SLASH to execute commands."},
        {0, true, "refused: You need to have ROLE_SLASH to execute commands."},
        {0x20, false, "None"},
        {0x40000, false, "refused: Access denied to command 'mufflo'"},
    };
    for (const auto& c : cases) {
        // The translator is switched off before each case; otherwise a state left on by an earlier
        // success would look like an effect of a refused command.
        client->DisableMuffloTranslator();
        client->SetSessionLong("role", c.role);
        std::string outcome;
        const std::vector<std::string> lines = qaxtest::Logged([&] {
            outcome = c.slash ? Call(client, "slash", "SlashCmd", qaxtest::T({qaxtest::W("/mufflo on")}))
                              : Run("#mufflo on");
        });
        EXPECT_EQ(c.outcome, outcome) << std::hex << c.role;
        // A refused command changes nothing.
        EXPECT_EQ(outcome == "None", client->IsMuffloTranslatorEnabled()) << std::hex << c.role;
        // This role would lose its top bit if it were cut to 32 bits, so the log line must show
        // all sixteen hex digits.
        if (c.role == 0x4000000000000008) {
            bool logged = false;
            for (const std::string& line : lines)
                logged |= line.find("Access denied to Arlen Voss for command 'mufflo', had role 0x4000000000000008,"
                                    " need role 0x20") != std::string::npos;
            EXPECT_TRUE(logged);
        }
    }
    // An argument that is no text is answered with None.
    client->SetSessionLong("role", kGMRole);
    EXPECT_EQ("None", Call(client, "slash", "SlashCmd", qaxtest::T({qaxtest::I(5)})));
}

TEST_F(AdminTest, UsageAndRefusals)
{
    const std::string dogmaUsage = "Correct Usage: /dogma [itemID] [attributeName] = [value]";
    // Numbers past what an attribute's real holds.
    const std::string pastFloat = "1" + std::string(39, '0');
    // The two values are 10^39 and 10^309. The first exceeds the largest float, about 3.4e38, but
    // fits a double; the second exceeds even the largest double, about 1.8e308. They are used for
    // /setattr and /dogma respectively.
    const std::string pastDouble = "1" + std::string(309, '0');
    // A name that exists in the database, so the oversized /dogma value cannot be refused on
    // account of the attribute's name.
    const std::string capacity = Value("SELECT attributeName FROM dgmAttributeTypes WHERE attributeID = 263");
    // Each line must be refused with exactly this text, so rewording a message means editing it
    // here. Some neighbours differ in one detail that changes the path: "Dead" consists of
    // hexadecimal digits only and "Deadly" does not, and /kick answers them differently. With two
    // arguments /fit reads the type from the second, which is why "/fit 2 x" complains about a
    // type ID.
    const struct {
        std::string line;
        std::string outcome;
    } cases[] = {
        {"/create", "Correct Usage: /create [typeID]"},
        {"/create x", "Argument 1 must be type ID."},
        {"/create 34 0", "Count must be between 1 and 2147483647."},
        {"/create 999999", "Unable to create item of type 999999."},
        {"/search", "Correct Usage: /search [text]"},
        {"/search \"\"", "Usage: /search [text]"},
        {"/search (", "Failed to query DB."},
        {"/getattr 1", "Correct Usage: /getattr [itemID] [attributeID]"},
        {"/getattr x 2", "1st argument must be itemID (got x)."},
        {"/getattr 1 y", "2nd argument must be attributeID (got y)."},
        {"/getattr 999999999 1", "Failed to load item 999999999."},
        {"/setattr 1 2", "Correct Usage: /setattr [itemID] [attributeID] [value]"},
        {"/setattr 1 2 v", "3rd argument must be value (got v)."},
        {"/setattr 140000002 264 " + pastFloat, "3rd argument must be value (got " + pastFloat + ")."},
        {"/dogma 1 x =", dogmaUsage},
        {"/dogma x a = 1", "Invalid itemID. \n " + dogmaUsage},
        {"/dogma 1000 12 = 300", "Invalid attributeName. \n " + dogmaUsage},
        {"/dogma 140000002 a = b", "Invalid attribute value. \n " + dogmaUsage},
        {"/dogma 140000002 " + capacity + " = " + pastDouble, "Invalid attribute value. \n " + dogmaUsage},
        {"/dogma 140000002 noSuchAttribute = 1", "Invalid attributeName. \n " + dogmaUsage},
        {"/fit", "Correct Usage: /fit [typeID] "},
        {"/fit 2 x", "Argument 1 must be type ID."},
        {"/fit a b c", "Unable to create item of type 0."},
        {"/fit 34", "Unable to create item of type 34."},
        {"/giveskill me 3300", "Correct Usage: /giveskill [Character Name or ID] [skillID] [desired level]"},
        {"/giveskill Nobody 3300 1", "Cannot find Character by the name of Nobody"},
        {"/giveskill me x 1", "Argument 2 must be type ID."},
        {"/giveskill me 3300 x", "Argument 3 must be level"},
        {"/giveskill me 34 1", "Unable to create item of type 34."},
        {"/giveisk 0", "Correct Usage: /giveisk [entityID (0=self)] [amount]"},
        {"/giveisk x 5", "Argument 1 should be an entity ID (0=self)"},
        {"/giveisk 0 y", "Argument 2 should be an amount of credits"},
        {"/giveisk 12345 5", "Unable to find character 12345"},
        {"/giveisk 0 -1000000000", "Operation failed: the wallet of Arlen Voss is unchanged."},
        {"/pop a b", "Correct Usage: /pop [message type] [key] [text]"},
        {"/kick", "Correct Usage: /kick [Character Name]"},
        {"/kick Dead Beef", "Unknown arguments"},
        {"/kick Deadly Beef", "Cannot find Character"},
        {"/ban 1234", "Correct Usage: /ban [Character Name]"},
        {"/ban Nobody Here", "Cannot find Character"},
        {"/unban 1234", "Correct Usage: /unban [Character Name / Character ID]"},
        {"/unban a b c", "Correct Usage: /unban [Character Name / Character ID]"},
        {"/unban Nobody", "Cannot find Character"},
        {"/mufflo", "Correct Usage: /mufflo ON/OFF On/Off on/off 1/0"},
        {"/mufflo oFF", "Correct Usage: /mufflo ON/OFF On/Off on/off 1/0"},
        {"/heal x", "Argument 1 should be a character ID"},
        {"/heal 99", "Cannot find Character by the entity 99"},
        {"/heal a b", "Correct Usage: /heal [Character ID]"},
        {"/growbelt", "Not implemented yet."},
        {"/online", "Command failed: You got the arguments all wrong!"},
        {"/online x", "Argument 1 should be an entity ID or me (me=self)"},
        {"/online 99", "Unable to find character 99"},
        {"/unload me 1 2", "Command failed: You got the arguments all wrong!"},
        {"/unload me x", "Argument 2 should be an item ID or all"},
        {"/unload 99 all", "Unable to find character 99"},
        {"/repairmodules x", "Argument 1 should be a character ID"},
        {"/repairmodules a b", "Correct Usage: /repairmodules [Character ID]"},
        {"/setbpattr 140000008 0 0 0",
         "Correct Usage: /setbpattr [blueprintID] [0 (not copy) or 1 (copy)] [material level] [productivity level] "
         "[remaining runs]"},
        {"/setbpattr 1000 2 0 0 0", "Argument 2 must be 0 (not copy) or 1 (copy). (got 2)"},
        {"/setbpattr 140000008 1 -1 0 0", "Argument 3 must be material level. (got -1)"},
        {"/setbpattr 140000008 1 0 x 0", "Argument 4 must be productivity level. (got x)"},
        {"/setbpattr 140000008 1 0 0 y", "Argument 5 must be remaining licensed production runs. (got y)"},
        {"/setbpattr 140000004 1 0 0 0", "Failed to load blueprint 140000004."},
    };
    // Balance and item count are taken before the loop and compared after it, so a command that
    // reports a refusal but has already created an item or moved money is caught.
    const std::string balance = Value("SELECT balance FROM character_ WHERE characterID = 140000001");
    const std::string items = Value("SELECT COUNT(*) FROM entity");
    for (const auto& c : cases)
        EXPECT_EQ("refused: " + c.outcome, Run(c.line)) << c.line;
    EXPECT_EQ(balance, Value("SELECT balance FROM character_ WHERE characterID = 140000001"));
    EXPECT_EQ(items, Value("SELECT COUNT(*) FROM entity"));
    // The slash counts towards the limit: with 1000 letters after it the line has 1001 characters.
    EXPECT_EQ(std::string("refused: Command too long: at most 1000 characters."), Run("/" + std::string(1000, 'x')));
    // The limit counts characters, not bytes: 999 of two bytes each follow the slash.
    std::string wide;
    for (int i = 0; i < 999; ++i)
        wide += "\xc3\xa9";
    // The line is exactly 1000 characters but 1999 bytes long, and it must get as far as the
    // command lookup. One more two-byte character makes 1001 and brings the length refusal.
    EXPECT_TRUE(Run("/" + wide) == "refused: Unknown command '" + wide + "'");
    EXPECT_EQ("refused: Command too long: at most 1000 characters.", Run("/" + wide + "\xc3\xa9"));
}

TEST_F(AdminTest, CreateAndSearch)
{
    EXPECT_EQ("'Creation successful.'", Run("/create 34"));
    EXPECT_EQ("60004420 4 1", Newest(34));
    // With no station in the session, new items go into the ship, 140000002, with flag 5 instead
    // of into the station with flag 4.
    client->SetSessionInt("stationid", 0);
    EXPECT_EQ("'Creation successful.'", Run("/createitem 34 10"));
    EXPECT_EQ("140000002 5 10", Newest(34));
    // A count that is not a number falls back to 1, unlike a count of 0, which UsageAndRefusals
    // shows being refused.
    EXPECT_EQ("'Creation successful.'", Run("/create 35 ten"));
    EXPECT_EQ("140000002 5 1", Newest(35));

    // The text is used as a regular expression, so "^" anchors the match to the start of the name.
    // A short result is answered directly, while the broad "." below is sent by mail.
    EXPECT_EQ("'1 matches found.<br>1230: Drennite<br>'", Run("/search ^Drenn"));
    // The quote must reach the query as part of the pattern: zero matches is the right answer, not
    // a failed query.
    EXPECT_EQ("'0 matches found.<br>'", Run("/search it'e"));
    const std::string mails = Value("SELECT COUNT(*) FROM qaxMail WHERE subject = 'Search results for .'");
    EXPECT_EQ("'Results sent via qaxmail.'", Run("/search ."));
    EXPECT_EQ(std::to_string(std::stoi(mails) + 1),
              Value("SELECT COUNT(*) FROM qaxMail WHERE subject = 'Search results for .'"));

    // A pattern too long for a subject: the subject is cut to the mail's limit, and stored.
    const std::string pattern = ".|" + std::string(300, 'z');
    // The first branch "." still matches plenty of types, so a mail is sent, while the 300 letters
    // make the subject far longer than 255 characters.
    EXPECT_EQ("'Results sent via qaxmail.'", Run("/search " + pattern));
    EXPECT_EQ("255", Value("SELECT CHAR_LENGTH(subject) FROM qaxMail WHERE subject LIKE 'Search results for .|zz%'"));
    // A mail that is not stored is not reported as sent.
    const std::string types = Value("SELECT COUNT(*) FROM invTypes");
    // The trigger makes every insert into the mail table fail, which is how the unsent case is
    // produced without touching the search itself.
    ASSERT_TRUE(TestDatabase::Exec("CREATE TRIGGER qax_fail BEFORE INSERT ON qaxMail FOR EACH ROW"
                                   " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'"));
    EXPECT_EQ("refused: " + types + " matches found, but the results could not be sent via qaxmail.", Run("/search ."));
    // The trigger must go, or later mail inserts in this database would fail too. The check above
    // is an EXPECT, so this line is reached even when that check fails.
    ASSERT_TRUE(TestDatabase::Exec("DROP TRIGGER qax_fail"));
}

TEST_F(AdminTest, Attributes)
{
    EXPECT_EQ("300.000000", Run("/getattr 140000002 264"));
    EXPECT_EQ("'Operation successful.'", Run("/setattr 140000002 264 0.1"));
    RefPtr<InventoryItem> ship = factory->GetItem(seed::kShip);
    ASSERT_TRUE(ship);
    // The value is kept in single precision: 0.1 comes back as about 0.10000000149, so comparing
    // with the double 0.1 would fail. The 250.5 used below is exact in both precisions.
    EXPECT_EQ(static_cast<double>(0.1f), ship->GetAttribute(264).get_float());
    const std::string name = Value("SELECT attributeName FROM dgmAttributeTypes WHERE attributeID = 263");
    EXPECT_EQ("None", Run("/dogma 140000002 " + name + " = 250.5"));
    EXPECT_EQ(250.5, ship->GetAttribute(263).get_float());

    // The arguments after the ID are the copy flag, material level 5, productivity level 3 and the
    // remaining runs. A negative run count is stored as given, whereas a material level of -1 is
    // refused.
    EXPECT_EQ("'Properties modified.'", Run("/setbpattr 140000008 1 5 3 -7"));
    EXPECT_EQ("1 5 3 -7", Value("SELECT CONCAT(copy, ' ', materialLevel, ' ', productivityLevel, ' ', "
                                "licensedProductionRunsRemaining) FROM invBlueprints WHERE blueprintID = 140000008"));
}

TEST_F(AdminTest, FitAndSkills)
{
    // With two arguments the first is ignored and the second is the type, so "x" does no harm
    // here.
    EXPECT_EQ("'Creation successful.'", Run("/fit x 484"));
    EXPECT_EQ("140000002 28 1", Newest(484));
    // The module fitted just above holds the slot this type needs, so a second one is refused.
    EXPECT_EQ("refused: There are no available slots", Run("/fit 484"));

    RefPtr<Character> character = client->GetChar();
    // Levels above 5 are brought down to 5, which attribute 280 then holds. Granting level 5 again
    // changes nothing and is reported as a failure.
    EXPECT_EQ("'Gifting skills complete'", Run("/giveskill me 3300 9"));
    EXPECT_EQ(5, character->GetSkill(3300)->GetAttribute(280).get_int());
    EXPECT_EQ("'Skill Gifting Failure'", Run("/giveskill me 3300 5"));
    // Here the character is named by ID instead of "me", and 261 is also limited to 5. The skill
    // item is then found in the character with flag 7.
    EXPECT_EQ("'Gifting skills complete'", Run("/giveskill 140000001 3301 261"));
    ASSERT_TRUE(character->GetSkill(3301));
    EXPECT_EQ(5, character->GetSkill(3301)->GetAttribute(280).get_int());
    EXPECT_EQ("140000001 7 1", Newest(3301));
    // The quotes keep the two-word name together as one argument. This command answers None rather
    // than the message /giveskill gives.
    EXPECT_EQ("None", Run("/giveskills \"Arlen Voss\" 3327 3"));
    EXPECT_EQ(3, character->GetSkill(3327)->GetAttribute(280).get_int());
}

// A grant ends the training of its skill (the next entry of the queue starts), and no
// level ever passes 5: not from a grant whose old end of training passes, not from the
// finish of a skill a GM set to 5 while it trained.
TEST_F(AdminTest, GrantsEndTrainingAndLevelsStopAtFive)
{
    const int64_t start = 133485408000000000;  // 2024-01-01
    SetFileTimeForTesting(static_cast<uint64_t>(start));
    RefPtr<Character> character = client->GetChar();
    // Packs flag, level (280), skill points (276) and end of training (1088) into one string. The
    // last two are read as zero when the skill lacks the attribute, so "7/5/256000/0" is an idle
    // level 5 skill with no training end.
    auto state = [this](uint32_t itemID) {
        RefPtr<Skill> skill = factory->GetSkill(itemID);
        return std::to_string(skill->flag()) + "/" + std::to_string(skill->GetAttribute(280).get_int()) + "/" +
               std::to_string(skill->AttributeOrZero(276).get_int()) + "/" +
               std::to_string(skill->AttributeOrZero(1088).get_int());
    };
    const uint32_t turrets = 140000007, hulls = 140000006;  // time constants 1 and 2
    character->ClearSkillQueue();
    character->AddToSkillQueue(3300, 2);
    character->AddToSkillQueue(3327, 3);
    // Starts the first queue entry, giving that skill flag 61. The second entry waits, which lets
    // the grant below show that the queue moves on.
    character->UpdateSkillQueue();
    ASSERT_EQ(61u, factory->GetSkill(turrets)->flag());

    // Granting the skill in training returns it to flag 7, clears its end of training and removes
    // its queue row. The next entry starts at once, and its row stays in the queue while it
    // trains.
    EXPECT_EQ("'Gifting skills complete'", Run("/giveskill me 3300 5"));
    EXPECT_EQ("7/5/256000/0", state(turrets));
    EXPECT_EQ(61u, factory->GetSkill(hulls)->flag());
    EXPECT_EQ("1", Value("SELECT COUNT(*) FROM chrSkillQueue WHERE characterID = 140000001 AND typeID = 3327"));
    EXPECT_EQ("0", Value("SELECT COUNT(*) FROM chrSkillQueue WHERE characterID = 140000001 AND typeID = 3300"));

    // Unlike a grant, this writes the level directly and leaves the training running. When that
    // training finishes, the level must stay at 5 and not become 6.
    EXPECT_EQ("'Operation successful.'", Run("/setattr 140000006 280 5"));
    // 36000000000 is one hour in units of 100 nanoseconds, so the clock jumps 1000 days, past both
    // the running training's end and the one the grant cancelled.
    SetFileTimeForTesting(static_cast<uint64_t>(start) + 1000ULL * 24 * 36000000000ULL);
    character->UpdateSkillQueue();
    EXPECT_EQ("7/5/256000/0", state(turrets));
    // Twice the points of the other skill at the same level, because its time constant is 2
    // instead of 1.
    EXPECT_EQ("7/5/512000/0", state(hulls));
    SetFileTimeForTesting(0);
}

TEST_F(AdminTest, WalletMessagesAndTranslator)
{
    const double before = client->GetBalance();
    EXPECT_EQ("'Operation successful.'", Run("/giveisk 0 1000.5"));
    EXPECT_DOUBLE_EQ(before + 1000.5, client->GetBalance());
    EXPECT_EQ("'Message sent.'", Run("/pop CustomNotify notify \"hello there\""));
    bool popped = false;
    // Other notifications may have arrived as well, so the list is searched for one that matches
    // in type and payload rather than checked by position.
    for (const TestPlayer::Notification& n : client->Notifications())
        popped |= n.type == "OnRemoteMessage" &&
                  qaxtest::Repr(n.payload) == "('CustomNotify', {'notify': 'hello there'})";
    EXPECT_TRUE(popped);
    // Mixed case "oN" is accepted, although "oFF" gets the usage text in UsageAndRefusals.
    EXPECT_EQ("None", Run("/mufflo oN"));
    EXPECT_TRUE(client->IsMuffloTranslatorEnabled());
    EXPECT_EQ("None", Run("/mufflo 0"));
    EXPECT_FALSE(client->IsMuffloTranslatorEnabled());
}

// The seed GM bans the seed character's account: its login is refused until the unban.
TEST_F(AdminTest, BanUnbanAndKick)
{
    // A second player gives the commands, since the ban disconnects the fixture's own client.
    TestPlayer* gm = NewPlayer("gamemaster");
    ASSERT_NE(nullptr, gm);
    EXPECT_EQ("None", Run("/ban Arlen Voss", gm));
    EXPECT_EQ("1", Value("SELECT banned FROM account WHERE accountID = 1"));
    bool told = false;
    // Reads everything waiting at the peer to find the notice. This has to come before Closed,
    // which releases the peer.
    while (std::unique_ptr<PyPacket> packet = client->peer->ReadPacket())
        told |= packet->type == NOTIFICATION && qaxtest::Repr(packet->payload).find(
                                                    "You have been banned from this server and will be disconnected "
                                                    "shortly.  You will no longer be able to log in") != std::string::npos;
    EXPECT_TRUE(told);
    EXPECT_TRUE(Closed(client));
    // The next pass takes the closed client away.
    entities.Process();
    // The pointer must not be used after the client is taken away. Run falls back to this member
    // by default, so the remaining commands name the GM explicitly.
    client = nullptr;

    std::string error;
    EXPECT_EQ(nullptr, TestPlayer::TryLogIn(*services, "tester", error));
    EXPECT_NE(std::string::npos, error.find("ACCOUNTBANNED")) << error;

    EXPECT_EQ("None", Run("/unban \"Arlen Voss\"", gm));
    EXPECT_EQ("0", Value("SELECT banned FROM account WHERE accountID = 1"));
    TestPlayer* again = NewPlayer("tester");
    ASSERT_NE(nullptr, again);
    // The new login has no character until it is bound, and the kick below looks the player up by
    // character ID.
    BindCharacter(again);
    EXPECT_EQ("None", Run("/kick 140000001", gm));
    EXPECT_TRUE(Closed(again));
}

TEST_F(AdminTest, CommandDatabase)
{
    // The percentages become running sums used as map keys: 0.5, then 0.8, then 1.0. The fourth
    // row adds 0, lands on the key 1.0 again and overwrites type 3 with 4, leaving three entries.
    ASSERT_TRUE(TestDatabase::Exec(
        "INSERT INTO roidDistribution (roidID, systemSec, percent) VALUES (1, 'Z', 0.5), (2, 'Z', 0.3), (3, 'Z', 0.2),"
        " (4, 'Z', 0.0)"));
    CommandDB db;
    std::map<double, uint32_t> roids;
    ASSERT_TRUE(db.GetRoidDist("Z", roids));
    ASSERT_EQ(3u, roids.size());
    auto it = roids.begin();
    EXPECT_DOUBLE_EQ(0.5, it->first);
    EXPECT_EQ(1u, it->second);
    EXPECT_DOUBLE_EQ(0.8, (++it)->first);
    EXPECT_DOUBLE_EQ(1.0, (++it)->first);
    // A row that adds nothing replaces the type of the sum before it.
    EXPECT_EQ(4u, it->second);
    std::map<double, uint32_t> none;
    // Taken as a plain value, this text matches no row and the result is false. If its quotes
    // ended the string, the OR would match every row.
    EXPECT_FALSE(db.GetRoidDist("Q' OR '1'='1", none));

    EXPECT_EQ(263u, db.GetAttributeID(Value("SELECT attributeName FROM dgmAttributeTypes WHERE attributeID = 263").c_str()));
    // Zero means not found, for attribute and account lookups alike.
    EXPECT_EQ(0u, db.GetAttributeID("no such attribute"));
    EXPECT_EQ(1u, db.GetAccountID("Arlen Voss"));
    EXPECT_EQ(0u, db.GetAccountID("Nobody"));
    EXPECT_EQ(0u, db.GetAccountID("x' OR '1'='1"));

    uint32_t typeID = 0, groupID = 0, categoryID = 0;
    std::string name;
    double radius = 0;
    ASSERT_TRUE(db.ItemSearch(1230, typeID, name, groupID, categoryID, radius));
    EXPECT_EQ("1230 Drennite 450 25 1", std::to_string(typeID) + " " + name + " " + std::to_string(groupID) + " " +
                                              std::to_string(categoryID) + " " + std::to_string(int(radius)));
    EXPECT_FALSE(db.ItemSearch(999999, typeID, name, groupID, categoryID, radius));
}

TEST_F(AdminTest, AlertAndPetitioner)
{
    const std::string path = TestFileName(".trace");
    // The limit of 40 is small enough to be passed within this test: the file holds 11 characters
    // when the trace of 40 letters arrives.
    services->RegisterService(new AlertService(services.get(), path, 40));
    services->RegisterService(new PetitionerService(services.get()));
    // Opens the file afresh on each call, so it shows what has been written out by then.
    auto file = [&] {
        std::ifstream in(path);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    };
    using namespace qaxtest;
    EXPECT_EQ("(None, 0)", Call(client, "alert", "BeanCount", T({S("whatever"), I(3)})));
    EXPECT_EQ("None", Call(client, "alert", "BeanDelivery", T({})));
    // Traces also go to standard output, so it is captured to check that the oversized one still
    // appears there.
    testing::internal::CaptureStdout();
    // Only the second argument is written; the third is ignored. When the second is not a string,
    // as in the next call, the answer is still None.
    EXPECT_EQ("None", Call(client, "alert", "SendClientStackTraceAlert", T({I(1), S("line one"), S("dropped")})));
    EXPECT_EQ("None", Call(client, "alert", "SendClientStackTraceAlert", T({I(1), I(2)})));
    // Past the file's limit a trace reaches the console only.
    EXPECT_EQ("None", Call(client, "alert", "SendClientStackTraceAlert", T({I(1), S(std::string(40, 'y').c_str())})));
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, console.find("line one\n"));
    EXPECT_NE(std::string::npos, console.find(std::string(40, 'y')));
    EXPECT_EQ("line one\n\n\n", file());
    // A new run starts an empty file.
    AlertService restarted(services.get(), path);
    EXPECT_EQ("", file());

    EXPECT_EQ("['Test Cat', 'Test Cat2']", Call(client, "petitioner", "GetCategories", T({})));
    EXPECT_EQ("[]", Call(client, "petitioner", "GetUnreadMessages", T({})));
}

}  // namespace
