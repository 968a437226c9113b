/*
 * Checks a creation request, gathers the starting data from the database, then spawns the
 * character, its skills, items, clone and ship inside one transaction. Lookups that can fail come
 * before the transaction, so their early returns have nothing to undo. After that each spawned
 * item goes through Made, which lists it for the final attribute save and ties its removal from
 * memory to a rollback. The name joins the shared name set after the commit. CreateNewCharacter
 * does not look at the account's limit; that is a separate question, answered by
 * AccountHasRoomForCharacter.
 */
#include "CharacterCreation.h"

#include <vector>

#include "common/database/dbcore.h"
#include "common/log/logsys.h"
#include "common/time/Timer.h"
#include "qax-server/character/Character.h"
#include "qax-server/character/CharacterDB.h"
#include "qax-server/character/Skill.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/QAXServerConfig.h"
#include "qax-server/imageserver/ImageServer.h"
#include "qax-server/inventory/InventoryDB.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/inventory/ItemFlags.h"

namespace {

const uint32_t kCareer = 11;
const uint32_t kStartStation = 60004420;
const uint32_t kStartSystem = 30001407;
const uint32_t kStartConstellation = 20000206;
const uint32_t kStartRegion = 10000016;
const uint32_t kSystemOwner = 1;
const uint32_t kCloneType = 164;
// The two starting items, one of each.
const uint32_t kStartingItems[2] = {2046, 34};

// A new item of the creation: kept in the list, and forgotten again when the creation's
// transaction rolls back.
void Made(std::vector<RefPtr<InventoryItem>>& made, RefPtr<InventoryItem> item)
{
    // The lambda below holds its own RefPtr, so the item is still alive when the hook runs, even
    // if the list and the caller's pointer are already gone.
    made.push_back(item);
    DBcore::get()->AtRollback([item] { item->_Forget(); });
}

}  // namespace

uint32_t CreateNewCharacter(ItemFactory& factory, CharacterDB& db, Client* client, NewCharacterRequest& request)
{
    if (!CharacterNameSet::get()->IsValid(request.name)) {
        QLOG_FN(CLIENT__ERROR, "Refusing the name '%s': invalid or taken.", request.name.c_str());
        return 0;
    }

    factory.SetUsingClient(client);
    const CharacterType* type = factory.GetCharacterTypeByBloodline(request.bloodlineID);
    if (type == nullptr)
        return 0;

    // The location is not known here; it is set to the start station further down, before the
    // spawn.
    ItemData itemData(request.name, type->id(), kSystemOwner, 0, 0, false, true, 1);
    CharacterData charData;
    charData.accountID = client->GetAccountID();
    // Any nonzero genderID counts as true.
    charData.gender = request.genderID != 0;
    charData.ancestryID = request.ancestryID;
    charData.careerID = kCareer;
    charData.careerSpecialityID = kCareer;
    CorpMemberInfo corpData;

    // These start as the bloodline's values, and GetAttributesFromAncestry adds the ancestry's to
    // them in place: a bloodline value of 7 and an ancestry value of 3 leave 10.
    uint8_t intelligence = type->intelligence();
    uint8_t charisma = type->charisma();
    uint8_t perception = type->perception();
    uint8_t memory = type->memory();
    uint8_t willpower = type->willpower();
    // The career lookup reads charData.careerID, so that field must be set before this call.
    if (!db.GetLocationCorporationByCareer(charData) ||
        !db.GetAttributesFromAncestry(request.ancestryID, intelligence, charisma, perception, memory, willpower)) {
        QLOG_FN(CLIENT__ERROR, "Failed to load char create details. Bloodline %u, ancestry %u.",
                static_cast<unsigned>(type->bloodlineID()), request.ancestryID);
        return 0;
    }

    // The career lookup has also filled in a station, system, constellation and region. These
    // assignments replace them and so must stay after it; the corporation, school and alliance it
    // found are kept.
    itemData.locationID = kStartStation;
    charData.stationID = kStartStation;
    charData.solarSystemID = kStartSystem;
    charData.constellationID = kStartConstellation;
    charData.regionID = kStartRegion;
    charData.bounty = 0.0;
    charData.balance = QAXServerConfig::get()->character.startBalance;
    charData.securityRating = 0.0;
    charData.logonMinutes = 0;
    charData.title = "No Title";
    // One clock reading serves all three dates, so they are exactly equal.
    charData.startDateTime = charData.createDateTime = charData.corporationDateTime = GetFileTimeNow();

    CharacterDB::SkillMap skills;
    if (!db.GetSkillsByRace(type->raceID(), skills)) {
        QLOG_FN(CLIENT__ERROR, "Failed to load char create skills. Bloodline %u, Ancestry %u.",
                static_cast<unsigned>(type->bloodlineID()), request.ancestryID);
        return 0;
    }

    // Everything below is written together or not at all.
    DBTransaction transaction;
    if (!transaction.Begun())
        return 0;
    std::vector<RefPtr<InventoryItem>> made;

    RefPtr<Character> character =
        factory.SpawnCharacter(itemData, charData, request.appearance, corpData);
    if (!character) {
        QLOG_FN(CLIENT__ERROR, "Failed to create character '%s'", request.name.c_str());
        return 0;
    }
    // The character is the first entry, so its attributes are also the first to be saved at the
    // end.
    Made(made, RefPtr<InventoryItem>(character.get()));
    const uint32_t charID = character->itemID();
    const char* charName = character->itemName().c_str();

    // The attribute ids do not follow the order of the variables: 164 takes charisma and 165
    // intelligence, 166 memory and 167 perception. Keep each pair together when editing.
    character->SetAttribute(165, static_cast<uint32_t>(intelligence), true);
    character->SetAttribute(164, static_cast<uint32_t>(charisma), true);
    character->SetAttribute(167, static_cast<uint32_t>(perception), true);
    character->SetAttribute(166, static_cast<uint32_t>(memory), true);
    character->SetAttribute(168, static_cast<uint32_t>(willpower), true);

    // From here on a failure clears this flag and the later steps skip themselves, so these
    // failures share the exit before the commit.
    bool ok = true;
    for (const auto& entry : skills) {
        ItemData skillData(entry.first, charID, charID, kFlagSkill, "");
        RefPtr<Skill> skill = factory.SpawnSkill(skillData);
        if (!skill) {
            QLOG(CLIENT__ERROR, "Failed to add skill %u to char %s (%u) during char create.", entry.first, charName,
                 charID);
            ok = false;
            break;
        }
        Made(made, RefPtr<InventoryItem>(skill.get()));
        // The map's value is the skill's level, at most 5. Attribute 280 takes the level itself
        // and 276 the points that GetSPForLevel gives for it, so the two must be set from the same
        // value.
        skill->SetAttribute(280, entry.second, true);
        skill->SetAttribute(276, skill->GetSPForLevel(EvilNumber(entry.second)).get_float(), true);
        skill->SaveAttributes();
    }

    // Rounds 0 and 1 put the starting items in the hangar; round 2 makes the clone. Its text
    // "active" is the value that CharacterDB::GetActiveClone looks for in customInfo.
    for (size_t i = 0; ok && i < 3; ++i) {
        ItemData data = i < 2 ? ItemData(kStartingItems[i], charID, kStartStation, kFlagHangar, 1)
                              : ItemData(kCloneType, charID, kStartStation, kFlagClone, 1, "active");
        RefPtr<InventoryItem> item = factory.SpawnItem(data);
        if (!item) {
            QLOG_FN(CLIENT__ERROR, "%s: Failed to spawn a starting item", charName);
            ok = false;
            break;
        }
        Made(made, item);
    }

    if (ok) {
        ItemData shipData(type->shipTypeID(), charID, kStartStation, kFlagHangar, request.name + "'s Ship");
        // A ship type spawns as a ship.
        RefPtr<InventoryItem> ship = factory.SpawnItem(shipData);
        if (ship)
            Made(made, ship);
        // The ship is already in the list at this point, so one that fails the category test or
        // the move is still forgotten on rollback. The null test must come first because the other
        // two use the pointer.
        if (!ship || ship->categoryID() != 6 || !character->Move(ship->itemID(), kFlagPilot, false)) {
            QLOG_FN(CLIENT__ERROR, "%s: Failed to spawn a starting item", charName);
            ok = false;
        }
    }

    // Every attribute row is written, or the creation fails.
    for (size_t i = 0; ok && i < made.size(); ++i)
        ok = made[i]->SaveAttributes();
    // A failure rolls everything back, and the new items leave memory with it.
    if (!ok || !character->SaveItem() || !transaction.Commit())
        return 0;

    // Recorded after the commit, so a creation that was rolled back does not leave its name marked
    // as taken.
    db.add_name_validation_set(request.name, charID);
    QLOG(CLIENT__MESSAGE, "Sending char create ID %u as reply", charID);
    if (request.withPortrait)
        ImageServer::get()->ReportNewCharacter(client->GetAccountID(), charID);
    return charID;
}

bool AccountHasRoomForCharacter(CharacterDB& db, const Client* client)
{
    const uint32_t most = QAXServerConfig::get()->account.maxCharacters;
    // A limit of 0 means no limit, and the characters are not even counted.
    if (most == 0)
        return true;
    uint32_t count = 0;
    // An account whose characters cannot be counted is refused.
    if (!db.CountCharacters(client->GetAccountID(), count))
        return false;
    // With a limit of 3, counts 0 to 2 pass and a count of 3 is refused.
    if (count < most)
        return true;
    QLOG_FN(CLIENT__ERROR, "Account %u has %u characters (at most %u); no new one.", client->GetAccountID(), count,
            most);
    return false;
}

std::string AccountFullText()
{
    // The limit is read at the time of the call: a setting of 3 gives "An account has at most 3
    // characters."
    return "An account has at most " + std::to_string(QAXServerConfig::get()->account.maxCharacters) +
           " characters.";
}
