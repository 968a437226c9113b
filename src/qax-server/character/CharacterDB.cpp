/*
 * Runs the SQL for characters: the names in use, lists and details for the client, owned items and
 * clones, the creation tables and the notes. Queries follow one path: run, log and give up on an
 * error, then either copy row values into the caller's variables or turn the result into a Python
 * object. A failed query leaves the caller's variables as they were. CharacterNameSet differs in
 * that it loads the names once, when constructed, and then answers from memory, so code that
 * creates or deletes characters has to keep it in step through Add and Remove.
 */
#include "qax-server/character/CharacterDB.h"

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "common/utils/StrUtils.h"
#include "qax-common/database/QAXDBUtils.h"
#include "qax-common/python/classes/PyDatabase.h"
#include "qax-common/python/PyRep.h"
#include "qax-server/inventory/CharacterRecords.h"

namespace {

// The 37 appearance columns, in the order every appearance query lists them.
#define QAX_APPEARANCE_COLUMNS                                                                                 \
    "accessoryID, beardID, costumeID, decoID, eyebrowsID, eyesID, hairID, lipstickID, makeupID, skinID,"      \
    " backgroundID, lightID, headRotation1, headRotation2, headRotation3, eyeRotation1, eyeRotation2,"        \
    " eyeRotation3, camPos1, camPos2, camPos3, morph1e, morph1n, morph1s, morph1w, morph2e, morph2n, morph2s," \
    " morph2w, morph3e, morph3n, morph3s, morph3w, morph4e, morph4n, morph4s, morph4w"

// The ids of column 0, appended; false (logged with the id) on a query error.
bool QueryIDs(std::vector<uint32_t>& into, const char* failure, uint32_t characterID, const char* query)
{
    // The failure text is itself a format string and must take a %u for the character and then a
    // %s for the database's error. The query must take exactly one %u, the character's id.
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, query, characterID)) {
        QLOG(DATABASE__ERROR, failure, characterID, res.error.c_str());
        return false;
    }
    // Ids are added behind whatever the vector already holds. No rows at all is still a success.
    DBRowView row;
    while (res.GetRow(row))
        into.push_back(row.GetUInt(0));
    return true;
}

}  // namespace

/************************************************************************/
/* CharacterNameSet                                                     */
/************************************************************************/
CharacterNameSet::CharacterNameSet()
{
    // The inner join leaves out characters without an entity row. A query error is logged and
    // leaves the set empty.
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, "SELECT characterID, itemName AS characterName FROM character_"
                                      " JOIN entity ON characterID = itemID")) {
        QLOG_FN(SERVICE__ERROR, "Error in query for %s", res.error.c_str());
        return;
    }
    DBRowView row;
    while (res.GetRow(row)) {
        // A NULL name becomes an empty string, which Add refuses, so that character gets no entry.
        const char* name = row.GetText(1);
        Add(name != nullptr ? name : "", row.GetUInt(0));
    }
}

// Measured with Utf8Length instead of size(), which would count bytes.
size_t CharacterNameSet::Length(const std::string& name) { return Utf8Length(name); }

// A name of exactly kMaxNameLength still passes. The answer holds for this moment only; nothing
// reserves the name until Add is called.
bool CharacterNameSet::IsValid(const std::string& name) const
{
    if (name.empty() || Length(name) > kMaxNameLength)
        return false;
    return !IsTaken(name);
}

// Two maps are kept in step: mNames gives the name of each id, and mTaken counts how many ids
// carry a name. The count matters when loaded names repeat: if ids 1 and 2 are both "Bob", the
// count is 2, and removing id 1 leaves the name taken until id 2 goes too.
bool CharacterNameSet::Add(const std::string& name, uint32_t characterID)
{
    // emplace does not overwrite, so an id that is already present keeps its old name and the
    // count is not raised. To change a name, call Remove first and then Add.
    if (name.empty() || !mNames.emplace(characterID, name).second)
        return false;
    ++mTaken[name];
    return true;
}

bool CharacterNameSet::Remove(uint32_t characterID)
{
    auto it = mNames.find(characterID);
    if (it == mNames.end())
        return false;
    // The count must be lowered before the mNames entry is erased, because the name used for the
    // search lives in that entry.
    auto taken = mTaken.find(it->second);
    // The entry goes away when its count reaches 0, so mTaken holds no names with a count of zero.
    if (taken != mTaken.end() && --taken->second == 0)
        mTaken.erase(taken);
    mNames.erase(it);
    return true;
}

/************************************************************************/
/* Character lists and data                                             */
/************************************************************************/
CRowSet* CharacterDB::GetCharacterList(uint32_t accountID)
{
    DBResultSet res;
    // The appearance columns are joined into the query by literal concatenation, so the text
    // before the macro must end in a comma and the text after it must begin with a space. The left
    // join keeps a character that has no entity row, with a NULL name.
    if (!DBcore::get()->RunQuery(res,
                                 "SELECT characterID, itemName AS characterName, 0 AS deletePrepareDateTime, gender, "
                                 QAX_APPEARANCE_COLUMNS
                                 " FROM character_ LEFT JOIN entity ON characterID = itemID WHERE accountID = %u",
                                 accountID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    return DBResultToCRowset(res);
}

CRowSet* CharacterDB::GetCharSelectInfo(uint32_t characterID)
{
    DBResultSet res;
    // Many columns are constants and not stored data, among them the ship's name and type, the
    // skill points, the mail and event counts and the days left. The bloodline is not stored with
    // the character here; it is found from the entity's type through bloodlineTypes.
    if (!DBcore::get()->RunQuery(
            res,
            "SELECT itemName AS shortName, bloodlineID, gender, bounty, character_.corporationID, allianceID, title,"
            " startDateTime, createDateTime, securityRating, character_.balance, character_.stationID,"
            " solarSystemID, constellationID, regionID, petitionMessage, logonMinutes, tickerName,"
            " 0 AS worldSpaceID, 'Filler' AS shipName, 606 AS shipTypeID, 0 AS unreadMailCount,"
            " 0 AS upcomingEventCount, 0 AS unprocessedNotifications, 14 AS daysLeft, 23 AS userType,"
            " 0 AS paperDollState, 0 AS newPaperdollState, 0 AS oldPaperdollState, 1337 AS skillPoints,"
            " 0 AS skillQueueEndTime, 0 AS allianceMemberStartDate, 0 AS startDate"
            " FROM character_ LEFT JOIN entity ON characterID = itemID"
            " LEFT JOIN corporation USING (corporationID) LEFT JOIN bloodlineTypes USING (typeID)"
            " WHERE characterID = %u",
            characterID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    return DBResultToCRowset(res);
}

PyObject* CharacterDB::GetCharPublicInfo(uint32_t characterID)
{
    DBResultSet res;
    // The race is reached in steps: the entity's type gives the bloodline, and the bloodline gives
    // the race. The left joins keep the character's row even if one of those steps finds nothing.
    if (!DBcore::get()->RunQuery(
            res,
            "SELECT entity.typeID, character_.corporationID, chrBloodlines.raceID, bloodlineTypes.bloodlineID,"
            " character_.ancestryID, character_.careerID, character_.schoolID, character_.careerSpecialityID,"
            " entity.itemName AS characterName, 0 AS age, character_.createDateTime, character_.gender,"
            " character_.characterID, character_.description, character_.corporationDateTime"
            " FROM character_ LEFT JOIN entity ON characterID = itemID"
            " LEFT JOIN bloodlineTypes USING (typeID) LEFT JOIN chrBloodlines USING (bloodlineID)"
            " WHERE characterID = %u",
            characterID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    DBRowView row;
    // One row becomes one key-value object, so a missing character has to be an error here.
    // GetCharPublicInfo3 hands over a whole rowset instead and does not check for a row.
    if (!res.GetRow(row)) {
        QLOG(SERVICE__ERROR, "Error in GetCharPublicInfo query: no data for char %d", static_cast<int>(characterID));
        return nullptr;
    }
    return DBRowToKeyVal(row);
}

PyObject* CharacterDB::GetCharPublicInfo3(uint32_t characterID)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res,
                                 "SELECT bounty, title, startDateTime, description, corporationID"
                                 " FROM character_ WHERE characterID = %u",
                                 characterID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    return DBResultToRowset(res);
}

PyObject* CharacterDB::GetCharacterAppearance(uint32_t characterID)
{
    DBResultSet res;
    // Sharing the column macro with GetCharacterList keeps the names and order of the columns the
    // same in both results.
    if (!DBcore::get()->RunQuery(res, "SELECT " QAX_APPEARANCE_COLUMNS " FROM character_ WHERE characterID = %u",
                                 characterID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    return DBResultToRowset(res);
}

// There is no return value: after a query error or a missing character the map is simply left
// unchanged, so a caller has to check whether the keys it needs are there.
void CharacterDB::GetCharacterData(uint32_t characterID, CharacterDataMap& into)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(
            res,
            "SELECT character_.corporationID, character_.stationID, character_.solarSystemID,"
            " character_.constellationID, character_.regionID, corporation.stationID, character_.corpRole,"
            " character_.rolesAtAll, character_.rolesAtBase, character_.rolesAtHQ, character_.rolesAtOther,"
            " entity.locationID"
            " FROM character_ LEFT JOIN corporation USING (corporationID)"
            " LEFT JOIN entity ON entity.itemID = character_.characterID"
            " WHERE character_.characterID = %u",
            characterID)) {
        sLog.Error("CharacterDB::GetCharPublicInfo2()", "Failed to query HQ of character's %u corporation: %s.",
                   characterID, res.error.c_str());
        return;
    }
    DBRowView row;
    if (!res.GetRow(row)) {
        sLog.Error("CharacterDB::GetCharacterData()", "No valid rows were returned by the database query.");
        return;
    }
    // The keys match the selected columns by position, so the two lists must change together.
    // Names would not do, because stationID is selected twice: column 1 is the character's own and
    // is stored as "stationID", while column 5 is the corporation's and is stored as
    // "corporationHQ".
    static const char* const kKeys[12] = {"corporationID", "stationID",  "solarSystemID", "constellationID",
                                          "regionID",      "corporationHQ", "corpRole",   "rolesAtAll",
                                          "rolesAtBase",   "rolesAtHQ",  "rolesAtOther",  "locationID"};
    for (uint32_t i = 0; i < 12; ++i)
        into[kKeys[i]] = row.GetUInt64(i);
}

bool CharacterDB::GetAccountID(uint32_t characterID, uint32_t& accountID)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, "SELECT accountID FROM character_ WHERE characterID = %u", characterID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return false;
    }
    DBRowView row;
    // A character that does not exist gives false without a log line, and accountID is not
    // touched.
    if (!res.GetRow(row))
        return false;
    accountID = row.GetUInt(0);
    return true;
}

bool CharacterDB::GetDescription(uint32_t characterID, std::string& description)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, "SELECT description FROM character_ WHERE characterID = %u", characterID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return false;
    }
    DBRowView row;
    if (!res.GetRow(row))
        return false;
    // A NULL description is reported as an empty text with true; false means a failed query or no
    // such character.
    const char* text = row.GetText(0);
    description = text != nullptr ? text : "";
    return true;
}

/************************************************************************/
/* Items and clones                                                     */
/************************************************************************/
bool CharacterDB::GetCharItems(uint32_t characterID, std::vector<uint32_t>& into)
{
    // The owner is the sole condition, so clones and skills come back along with ordinary items.
    return QueryIDs(into, "Failed to query items of char %u: %s.", characterID,
                    "SELECT itemID FROM entity WHERE ownerID = %u");
}

bool CharacterDB::GetCharClones(uint32_t characterID, std::vector<uint32_t>& into)
{
    // Flag 400 marks the clones, and both active and inactive ones are returned.
    return QueryIDs(into, "Failed to query clones of char %u: %s.", characterID,
                    "SELECT itemID FROM entity WHERE ownerID = %u AND flag = 400");
}

bool CharacterDB::GetActiveClone(uint32_t characterID, uint32_t& itemID)
{
    std::vector<uint32_t> ids;
    // Having no active clone gives false just like a query error, but only the error is logged. If
    // several rows match, the first one returned is used, and the query sets no order.
    if (!QueryIDs(ids, "Failed to query active clone of char %u: %s.", characterID,
                  "SELECT itemID FROM entity WHERE ownerID = %u AND flag = 400 AND customInfo = 'active'") ||
        ids.empty())
        return false;
    itemID = ids.front();
    return true;
}

bool CharacterDB::GetActiveCloneType(uint32_t characterID, uint32_t& typeID)
{
    std::vector<uint32_t> ids;
    // QueryIDs merely collects column 0, so it serves for type ids as well as item ids.
    if (!QueryIDs(ids, "Failed to query active clone of char %u: %s.", characterID,
                  "SELECT typeID FROM entity WHERE ownerID = %u AND flag = 400 AND customInfo = 'active'") ||
        ids.empty())
        return false;
    typeID = ids.front();
    return true;
}

/************************************************************************/
/* Creation tables                                                      */
/************************************************************************/
bool CharacterDB::GetAttributesFromAncestry(uint32_t ancestryID, uint8_t& intelligence, uint8_t& charisma,
                                            uint8_t& perception, uint8_t& memory, uint8_t& willpower)
{
    DBResultSet res;
    // The five columns are read by position below, in the same order as the parameters.
    if (!DBcore::get()->RunQuery(res,
                                 "SELECT intelligence, charisma, perception, memory, willpower"
                                 " FROM chrAncestries WHERE ancestryID = %u",
                                 ancestryID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return false;
    }
    DBRowView row;
    if (!res.GetRow(row)) {
        QLOG_FN(SERVICE__ERROR, "Failed to find ancestry information for ancestry %u", ancestryID);
        return false;
    }
    // The parameters are both input and output: the caller passes the base values, and a second
    // call would add the ancestry again. Each sum is cut to 8 bits, so it has to stay within 255;
    // 250 plus 10 would come out as 4.
    intelligence = static_cast<uint8_t>(intelligence + row.GetUInt(0));
    charisma = static_cast<uint8_t>(charisma + row.GetUInt(1));
    perception = static_cast<uint8_t>(perception + row.GetUInt(2));
    memory = static_cast<uint8_t>(memory + row.GetUInt(3));
    willpower = static_cast<uint8_t>(willpower + row.GetUInt(4));
    return true;
}

bool CharacterDB::GetLocationCorporationByCareer(CharacterData& data)
{
    DBResultSet res;
    // The search starts from the stations, but the condition on careers.careerID drops the rows in
    // which a left join found nothing. A result therefore needs the whole chain from career to
    // school to corporation to station.
    if (!DBcore::get()->RunQuery(
            res,
            "SELECT chrSchools.corporationID, chrSchools.schoolID, corporation.allianceID, corporation.stationID,"
            " staStations.solarSystemID, staStations.constellationID, staStations.regionID"
            " FROM staStations"
            " LEFT JOIN corporation ON corporation.stationID = staStations.stationID"
            " LEFT JOIN chrSchools ON corporation.corporationID = chrSchools.corporationID"
            " LEFT JOIN careers ON chrSchools.schoolID = careers.schoolID"
            " WHERE careers.careerID = %u",
            data.careerID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return false;
    }
    DBRowView row;
    // Only the first row is used if a career leads to several stations. Without a row the data
    // stays unchanged.
    if (!res.GetRow(row)) {
        QLOG_FN(SERVICE__ERROR, "Failed to find career %u", data.careerID);
        return false;
    }
    // careerID is the only input; the seven fields below are overwritten, including any location
    // set earlier, so a caller with its own location sets it after this call.
    data.corporationID = row.GetUInt(0);
    data.schoolID = row.GetUInt(1);
    data.allianceID = row.GetUInt(2);
    data.stationID = row.GetUInt(3);
    data.solarSystemID = row.GetUInt(4);
    data.constellationID = row.GetUInt(5);
    data.regionID = row.GetUInt(6);
    return true;
}

bool CharacterDB::_GetSkills(const char* table, const char* idColumn, uint32_t id, SkillMap& into)
{
    DBResultSet res;
    // The table and column names go into the SQL as they are, so they must be fixed names from the
    // code, as in the three callers below, and not outside input.
    if (!DBcore::get()->RunQuery(res, "SELECT skillTypeID, levels FROM %s WHERE %s = %u", table, idColumn, id)) {
        QLOG(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return false;
    }
    DBRowView row;
    while (res.GetRow(row)) {
        // A skill seen for the first time starts at level 0. Levels add up within a table and also
        // across calls on the same map: 3 from the race and 3 from the career make 6, which is cut
        // to 5.
        uint32_t& level = into[row.GetUInt(0)];
        level += row.GetUInt(1);
        if (level > 5)
            level = 5;
    }
    return true;
}

bool CharacterDB::GetSkillsByRace(uint32_t raceID, SkillMap& into)
{
    // The map is not cleared first, here or in the two methods below, so their results can be
    // combined in one map.
    return _GetSkills("raceSkills", "raceID", raceID, into);
}

bool CharacterDB::GetSkillsByCareer(uint32_t careerID, SkillMap& into)
{
    return _GetSkills("careerSkills", "careerID", careerID, into);
}

bool CharacterDB::GetSkillsBySpeciality(uint32_t specialityID, SkillMap& into)
{
    return _GetSkills("specialitySkills", "specialityID", specialityID, into);
}

/************************************************************************/
/* Notes                                                                */
/************************************************************************/
PyString* CharacterDB::GetNote(uint32_t ownerID, uint32_t itemID)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, "SELECT note FROM chrNotes WHERE ownerID = %u AND itemID = %u", ownerID,
                                 itemID)) {
        QLOG_FN(SERVICE__ERROR, "Error on query: %s", res.error.c_str());
        return nullptr;
    }
    DBRowView row;
    // A null result means either a failed query, which is logged, or no note. A note row whose
    // text is NULL gives an empty string object instead.
    if (!res.GetRow(row))
        return nullptr;
    const char* note = row.GetText(0);
    // The string is newly allocated and handed to the caller, who becomes responsible for it.
    return new PyString(note != nullptr ? note : "");
}

bool CharacterDB::SetNote(uint32_t ownerID, uint32_t itemID, const std::string& note)
{
    DBErrorInfo err;
    bool ok;
    // An empty text deletes the note, so no blank rows are stored. Any other text goes through
    // REPLACE, which overwrites an old note only as far as a primary or unique key of chrNotes
    // identifies it. Both statements take itemID before ownerID, the reverse of this method's
    // parameters.
    if (note.empty())
        ok = DBcore::get()->RunStatement(err, "DELETE FROM chrNotes WHERE itemID = %u AND ownerID = %u LIMIT 1",
                                         itemID, ownerID);
    else
        ok = DBcore::get()->RunStatement(err, "REPLACE INTO chrNotes (itemID, ownerID, note) VALUES (%u, %u, '%s')",
                                         itemID, ownerID, DBcore::get()->Escape(note).c_str());
    if (!ok)
        QLOG_FN(CLIENT__ERROR, "Error on query: %s", err.c_str());
    return ok;
}

uint32_t CharacterDB::AddOwnerNote(uint32_t ownerID, const std::string& label, const std::string& content)
{
    DBErrorInfo err;
    uint32_t noteID = 0;
    // The new row's id comes back through noteID, and 0 stands for failure. Label and content are
    // escaped because they are placed between quotes in the SQL.
    if (!DBcore::get()->RunStatementInsertID(err, noteID,
                                             "INSERT INTO chrOwnerNote (ownerID, label, note)"
                                             " VALUES (%u, '%s', '%s')",
                                             ownerID, DBcore::get()->Escape(label).c_str(),
                                             DBcore::get()->Escape(content).c_str())) {
        QLOG_FN(SERVICE__ERROR, "Error on query: %s", err.c_str());
        return 0;
    }
    return noteID;
}

bool CharacterDB::EditOwnerNote(uint32_t ownerID, uint32_t noteID, const std::string& label,
                                const std::string& content)
{
    DBErrorInfo err;
    // Matching on ownerID as well as noteID keeps one owner from changing another's note. The
    // number of changed rows is not asked for, so true does not prove that such a note exists.
    if (!DBcore::get()->RunStatement(err,
                                     "UPDATE chrOwnerNote SET label = '%s', note = '%s'"
                                     " WHERE ownerID = %u AND noteID = %u",
                                     DBcore::get()->Escape(label).c_str(), DBcore::get()->Escape(content).c_str(),
                                     ownerID, noteID)) {
        QLOG_FN(SERVICE__ERROR, "Error on query: %s", err.c_str());
        return false;
    }
    return true;
}

PyObject* CharacterDB::GetOwnerNoteLabels(uint32_t ownerID)
{
    DBResultSet res;
    // Fetches just ids and labels; the text of a single note is read with GetOwnerNote.
    if (!DBcore::get()->RunQuery(res, "SELECT noteID, label FROM chrOwnerNote WHERE ownerID = %u", ownerID)) {
        QLOG_FN(SERVICE__ERROR, "Error on query: %s", res.error.c_str());
        return nullptr;
    }
    return DBResultToRowset(res);
}

PyObject* CharacterDB::GetOwnerNote(uint32_t ownerID, uint32_t noteID)
{
    DBResultSet res;
    // An unknown note, or one of another owner, gives a rowset without rows; nullptr is returned
    // for a failed query.
    if (!DBcore::get()->RunQuery(res, "SELECT note FROM chrOwnerNote WHERE ownerID = %u AND noteID = %u", ownerID,
                                 noteID)) {
        QLOG_FN(SERVICE__ERROR, "Error on query: %s", res.error.c_str());
        return nullptr;
    }
    return DBResultToRowset(res);
}

bool CharacterDB::DeleteNotes(uint32_t characterID)
{
    DBErrorInfo err;
    // If the first delete fails, the second is not tried, and err describes the one that failed.
    // No transaction is opened here, so a caller that needs both deletes or neither has to hold
    // one around this call.
    if (!DBcore::get()->RunStatement(err, "DELETE FROM chrNotes WHERE ownerID = %u", characterID) ||
        !DBcore::get()->RunStatement(err, "DELETE FROM chrOwnerNote WHERE ownerID = %u", characterID)) {
        QLOG(DATABASE__ERROR, "Failed to delete notes of character %u: %s.", characterID, err.c_str());
        return false;
    }
    return true;
}
