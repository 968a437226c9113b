/*
 * Loads, stores and deletes characters with their appearance, corporation roles and skill queue,
 * and reads celestial, solar system and station data and the data needed to fit modules. The data,
 * appearance and roles of a character share one row in character_, but each has its own reads and
 * updates, so saving one leaves the columns of the others alone. Work that spans several
 * statements runs in a DBTransaction, which an early return abandons and only Commit makes
 * lasting. For fitting, GetModuleSlotKind gives the kind that FindFreeSlot turns into a flag.
 */
#include <cinttypes>
#include <cstdio>
#include <string>

#include "common/database/dbcore.h"
#include "common/log/logsys.h"
#include "common/time/Timer.h"
#include "qax-common/utils/QAXUtils.h"
#include "qax-server/inventory/CharacterRecords.h"
#include "qax-server/inventory/Inventory.h"
#include "qax-server/inventory/InventoryDB.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/inventory/ItemCategories.h"
#include "qax-server/inventory/ItemClassRecords.h"

namespace {

// SQL text of an optional appearance field: NULL when absent.
std::string OptionalInt(bool isNull, uint32_t value)
{
    // The word is returned without quotes and put in the statement through a bare %s, so the
    // database sees the SQL keyword and not a text. A number takes the same path, which is why one
    // statement can serve present and absent fields alike.
    if (isNull)
        return "NULL";
    // The longest value, 4294967295, has ten digits and needs eleven characters with the
    // terminator, so sixteen are enough.
    char buf[16];
    std::snprintf(buf, sizeof(buf), "%u", value);
    return buf;
}

// Same contract as OptionalInt, for reals with thirteen decimals. A plain %f would keep only six.
std::string OptionalReal(bool isNull, double value)
{
    if (isNull)
        return "NULL";
    // Sized to the value: a large magnitude is written whole, never cut.
    const int len = std::snprintf(nullptr, 0, "%.13f", value);
    // The first call only measured the text; its length leaves out the terminator. For 0.5 the
    // text is 0.5000000000000, fifteen characters, and the second call is given sixteen so that
    // the last digit is not cut off. The terminator lands on the string's own closing null.
    std::string text(len > 0 ? static_cast<size_t>(len) : 0, '\0');
    std::snprintf(&text[0], text.size() + 1, "%.13f", value);
    return text;
}

// The 21 optional appearance fields as SQL texts, in the statements' order.
struct AppearanceTexts {
    // Converts the fields once, so that the INSERT and the UPDATE of the appearance can both pass
    // them as texts. The strings live in this object, which therefore has to outlast the statement
    // that uses their c_str() pointers.
    explicit AppearanceTexts(const CharacterAppearance& a)
    {
// Pastes the field name into its accessors. For beardID it becomes: beardID =
// OptionalInt(a.IsNull_beardID(), a.Get_beardID()). The value is fetched even when the field is
// absent, and OptionalInt then ignores it.
#define QAX_INT_TEXT(name) name = OptionalInt(a.IsNull_##name(), a.Get_##name());
#define QAX_REAL_TEXT(name) name = OptionalReal(a.IsNull_##name(), a.Get_##name());
        // The same two lists declare the members below, so a field added to a list gets both its
        // string and its conversion. The SQL statements are written out by hand and have to be
        // extended separately.
        QAX_APPEARANCE_OPTIONAL_INTS(QAX_INT_TEXT)
        QAX_APPEARANCE_OPTIONAL_REALS(QAX_REAL_TEXT)
#undef QAX_INT_TEXT
#undef QAX_REAL_TEXT
    }
#define QAX_TEXT_MEMBER(name) std::string name;
    // Expands to one string per listed field: five ids and the sixteen morph values.
    QAX_APPEARANCE_OPTIONAL_INTS(QAX_TEXT_MEMBER)
    QAX_APPEARANCE_OPTIONAL_REALS(QAX_TEXT_MEMBER)
#undef QAX_TEXT_MEMBER
};

}  // namespace

/************************************************************************/
/* Characters                                                           */
/************************************************************************/
bool InventoryDB::GetCharacter(uint32_t characterID, CharacterData& into)
{
    DBResultSet res;
    DBRowView row;
    // LEFT JOIN keeps the character when its corporation has no row; an inner join would report
    // such a character as missing. The alliance is taken from the corporation, so it follows that
    // row and is not stored with the character.
    if (!_QueryRow(res, row, characterID, "Failed to query character %u: %s.", "No data found for character %u.",
                   "SELECT c.accountID, c.title, c.description, c.gender, c.bounty, c.balance, c.securityRating,"
                   " c.logonMinutes, c.corporationID, co.allianceID, c.stationID, c.solarSystemID, c.constellationID,"
                   " c.regionID, c.ancestryID, c.careerID, c.schoolID, c.careerSpecialityID, c.startDateTime,"
                   " c.createDateTime, c.corporationDateTime"
                   " FROM character_ AS c LEFT JOIN corporation AS co ON co.corporationID = c.corporationID"
                   " WHERE c.characterID = %u"))
        return false;
    into.accountID = row.GetUInt(0);
    into.title = row.GetString(1);
    into.description = row.GetString(2);
    into.gender = row.GetInt(3) != 0;
    into.bounty = row.GetDouble(4);
    into.balance = row.GetDouble(5);
    into.securityRating = row.GetDouble(6);
    into.logonMinutes = row.GetUInt(7);
    into.corporationID = row.GetUInt(8);
    // Index 9 belongs to the joined table and the rest to character_. SaveCharacter has no column
    // for this field, so a changed allianceID in the record is not written back.
    into.allianceID = row.GetUInt(9);
    into.stationID = row.GetUInt(10);
    into.solarSystemID = row.GetUInt(11);
    into.constellationID = row.GetUInt(12);
    into.regionID = row.GetUInt(13);
    into.ancestryID = row.GetUInt(14);
    into.careerID = row.GetUInt(15);
    into.schoolID = row.GetUInt(16);
    into.careerSpecialityID = row.GetUInt(17);
    // The three dates need the full 64 bits and are printed with PRIu64 when they are saved; a
    // 32-bit read would lose their upper half.
    into.startDateTime = row.GetUInt64(18);
    into.createDateTime = row.GetUInt64(19);
    into.corporationDateTime = row.GetUInt64(20);
    return true;
}

bool InventoryDB::GetCharacterAppearance(uint32_t characterID, CharacterAppearance& into)
{
    DBResultSet res;
    DBRowView row;
    // The 37 columns are read by a running index and not by fixed numbers. The read order below
    // must therefore match this list exactly, with optional and required fields mixed as they are
    // here.
    if (!_QueryRow(res, row, characterID, "Failed to query character's %u appearance: %s.", "No appearance data found for character %u.",
                   "SELECT accessoryID, beardID, costumeID, decoID, eyebrowsID, eyesID, hairID, lipstickID, makeupID,"
                   " skinID, backgroundID, lightID, headRotation1, headRotation2, headRotation3,"
                   " eyeRotation1, eyeRotation2, eyeRotation3, camPos1, camPos2, camPos3,"
                   " morph1n, morph1s, morph1w, morph1e, morph2n, morph2s, morph2w, morph2e,"
                   " morph3n, morph3s, morph3w, morph3e, morph4n, morph4s, morph4w, morph4e"
                   " FROM character_ WHERE characterID = %u"))
        return false;
    uint32_t col = 0;
// Clears the field on NULL, so a value left in into by earlier use does not survive. The index
// moves on in both cases, otherwise one absent field would shift all later ones. The macro expands
// to two statements, so it must not stand unbraced under an if.
#define QAX_READ_INT(name)                  \
    if (row.IsNull(col))                    \
        into.Clear_##name();                \
    else                                    \
        into.Set_##name(row.GetUInt(col)); \
    ++col;
// Same steps for reals. It is handed to the list macro below, which applies it to each morph
// field.
#define QAX_READ_REAL(name)                   \
    if (row.IsNull(col))                      \
        into.Clear_##name();                  \
    else                                      \
        into.Set_##name(row.GetDouble(col)); \
    ++col;
    // Five of the first nine columns are optional; costumeID, eyebrowsID, eyesID and hairID
    // between them are required and are read without a NULL test. Moving one of these lines
    // without moving its column would silently swap two fields.
    QAX_READ_INT(accessoryID)
    QAX_READ_INT(beardID)
    into.costumeID = row.GetUInt(col++);
    QAX_READ_INT(decoID)
    into.eyebrowsID = row.GetUInt(col++);
    into.eyesID = row.GetUInt(col++);
    into.hairID = row.GetUInt(col++);
    QAX_READ_INT(lipstickID)
    QAX_READ_INT(makeupID)
    into.skinID = row.GetUInt(col++);
    into.backgroundID = row.GetUInt(col++);
    into.lightID = row.GetUInt(col++);
    into.headRotation1 = row.GetDouble(col++);
    into.headRotation2 = row.GetDouble(col++);
    into.headRotation3 = row.GetDouble(col++);
    into.eyeRotation1 = row.GetDouble(col++);
    into.eyeRotation2 = row.GetDouble(col++);
    into.eyeRotation3 = row.GetDouble(col++);
    into.camPos1 = row.GetDouble(col++);
    into.camPos2 = row.GetDouble(col++);
    into.camPos3 = row.GetDouble(col++);
    // Starts at column 21, after twelve ids and nine rotation and camera values, and uses up the
    // remaining sixteen. The order of the fields inside the list macro must equal the morph order
    // of the SELECT, from morph1n to morph4e.
    QAX_APPEARANCE_OPTIONAL_REALS(QAX_READ_REAL)
#undef QAX_READ_INT
#undef QAX_READ_REAL
    return true;
}

// Needs two queries: the roles are columns of the character, while the headquarters is the station
// of its corporation. The fields are filled as each query succeeds, so after a failure in the
// second the roles are already set although the result is false.
bool InventoryDB::GetCorpMemberInfo(uint32_t characterID, CorpMemberInfo& into)
{
    DBResultSet res;
    DBRowView row;
    if (!_QueryRow(res, row, characterID, "Failed to query corp member info of character %u: %s.",
                   "No corp member info found for character %u.",
                   "SELECT corpRole, rolesAtAll, rolesAtBase, rolesAtHQ, rolesAtOther"
                   " FROM character_ WHERE characterID = %u"))
        return false;
    // Role masks are read as 64-bit values, since narrowing them would drop the roles in the upper
    // bits.
    into.corpRole = row.GetUInt64(0);
    into.rolesAtAll = row.GetUInt64(1);
    into.rolesAtBase = row.GetUInt64(2);
    into.rolesAtHQ = row.GetUInt64(3);
    into.rolesAtOther = row.GetUInt64(4);

    // Uses res and row a second time, which is possible because the role values have already been
    // copied out. Through the LEFT JOIN a character without a matching corporation still yields a
    // row.
    if (!_QueryRow(res, row, characterID, "Failed to query HQ of character's %u corporation: %s.",
                   "No HQ found for character's %u corporation.",
                   "SELECT co.stationID FROM character_ AS c"
                   " LEFT JOIN corporation AS co ON co.corporationID = c.corporationID"
                   " WHERE c.characterID = %u"))
        return false;
    into.corporationHQ = row.GetUInt(0);
    return true;
}

// Writes a new character as one unit: its row in character_, a first employment entry and a raised
// member count for its corporation. The id is supplied by the caller. Any failed step returns
// without Commit, so neither a character without employment nor a wrong count is left behind.
bool InventoryDB::NewCharacter(uint32_t characterID, const CharacterData& data, const CharacterAppearance& appearance,
                               const CorpMemberInfo& corpData)
{
    // The texts are escaped and converted before the transaction begins, which keeps it short.
    // These locals must stay in scope until the INSERT has run, since the statement receives
    // pointers into them.
    const std::string title = DBcore::get()->Escape(data.title);
    const std::string description = DBcore::get()->Escape(data.description);
    const AppearanceTexts a(appearance);

    DBTransaction transaction;
    if (!transaction.Begun())
        return false;

    DBErrorInfo err;
    // Column list, format and arguments are three parallel lists, and a new column has to go to
    // the same place in each. Optional appearance fields use a bare %s because they arrive as SQL
    // text, while title and description stand in quotes. Money is printed with %.17g so that no
    // digits of the double are lost; the rating, rotations and camera values keep six decimals.
    if (!DBcore::get()->RunStatement(
            err,
            "INSERT INTO character_  (characterID, accountID, title, description, bounty, balance, securityRating,"
            " petitionMessage,   logonMinutes, corporationID, corpRole, rolesAtAll, rolesAtBase, rolesAtHQ,"
            " rolesAtOther,   corporationDateTime, startDateTime, createDateTime,   ancestryID, careerID, schoolID,"
            " careerSpecialityID, gender,   stationID, solarSystemID, constellationID, regionID,   accessoryID,"
            " beardID, costumeID, decoID, eyebrowsID, eyesID, hairID, lipstickID, makeupID, skinID, backgroundID,"
            "   lightID,   headRotation1, headRotation2, headRotation3,   eyeRotation1, eyeRotation2, eyeRotation3,"
            "   camPos1, camPos2, camPos3,   morph1n, morph1s, morph1w, morph1e,   morph2n, morph2s, morph2w,"
            " morph2e,   morph3n, morph3s, morph3w, morph3e,   morph4n, morph4s, morph4w, morph4e) VALUES  (%u,"
            " %u, '%s', '%s', %.17g, %.17g, %f, '%s',   %u, %u, %" PRIu64 ", %" PRIu64 ", %" PRIu64 ", %" PRIu64
            ", %" PRIu64 ",    %" PRIu64 ", %" PRIu64 ", %" PRIu64 ",   %u, %u, %u, %u, %u,   %u, %u, %u, %u,"
            "   %s, %s, %u, %s, %u, %u, %u, %s, %s, %u, %u,   %u,   %f, %f, %f,   %f, %f, %f,   %f, %f, %f,"
            "   %s, %s, %s, %s,   %s, %s, %s, %s,   %s, %s, %s, %s,   %s, %s, %s, %s)",
            characterID, data.accountID, title.c_str(), description.c_str(), data.bounty, data.balance,
            data.securityRating, "No petition", data.logonMinutes, data.corporationID, corpData.corpRole,
            corpData.rolesAtAll, corpData.rolesAtBase, corpData.rolesAtHQ, corpData.rolesAtOther,
            data.corporationDateTime, data.startDateTime, data.createDateTime, data.ancestryID, data.careerID,
            data.schoolID, data.careerSpecialityID, data.gender ? 1u : 0u, data.stationID, data.solarSystemID,
            data.constellationID, data.regionID, a.accessoryID.c_str(), a.beardID.c_str(), appearance.costumeID,
            a.decoID.c_str(), appearance.eyebrowsID, appearance.eyesID, appearance.hairID, a.lipstickID.c_str(),
            a.makeupID.c_str(), appearance.skinID, appearance.backgroundID, appearance.lightID,
            appearance.headRotation1, appearance.headRotation2, appearance.headRotation3, appearance.eyeRotation1,
            appearance.eyeRotation2, appearance.eyeRotation3, appearance.camPos1, appearance.camPos2,
            appearance.camPos3, a.morph1n.c_str(), a.morph1s.c_str(), a.morph1w.c_str(), a.morph1e.c_str(),
            a.morph2n.c_str(), a.morph2s.c_str(), a.morph2w.c_str(), a.morph2e.c_str(), a.morph3n.c_str(),
            a.morph3s.c_str(), a.morph3w.c_str(), a.morph3e.c_str(), a.morph4n.c_str(), a.morph4s.c_str(),
            a.morph4w.c_str(), a.morph4e.c_str())) {
        QLOG(DATABASE__ERROR, "Failed to insert character %u: %s.", characterID, err.c_str());
        return false;
    }
    // The employment starts at the moment of this call, not at data.corporationDateTime, so the
    // two times can differ if the caller filled its record earlier.
    if (!DBcore::get()->RunStatement(err,
                                     "INSERT INTO chrEmployment  (characterID, corporationID, startDate, deleted)"
                                     " VALUES  (%u, %u, %" PRIu64 ", 0)",
                                     characterID, data.corporationID, GetFileTimeNow())) {
        QLOG(DATABASE__ERROR, "Failed to insert employment info of character %u: %s.", characterID, err.c_str());
        return false;
    }
    // The count is raised inside the database, without reading it first, so two characters created
    // at the same time do not overwrite each other's increase. DeleteCharacter takes the same one
    // away again.
    if (!DBcore::get()->RunStatement(err,
                                     "UPDATE corporation  SET memberCount = memberCount + 1 WHERE corporationID = %u",
                                     data.corporationID)) {
        QLOG(DATABASE__ERROR, "Failed to raise member count of corporation %u: %s.", data.corporationID,
             err.c_str());
        return false;
    }
    // Until this succeeds nothing is lasting, so its result is the result of the whole method.
    return transaction.Commit();
}

// Writes the character's own data over all the listed columns, so the record should come from
// GetCharacter or be complete in some other way. A changed corporationID is stored as it is: the
// member counts and chrEmployment are not adjusted here. Appearance and roles are not part of the
// statement.
bool InventoryDB::SaveCharacter(uint32_t characterID, const CharacterData& data)
{
    const std::string title = DBcore::get()->Escape(data.title);
    const std::string description = DBcore::get()->Escape(data.description);
    DBErrorInfo err;
    // The balance is among these columns, so a save from an outdated record puts back an old
    // amount over one that SaveBalance stored in the meantime. Callers have to keep data.balance
    // current.
    if (!DBcore::get()->RunStatement(
            err,
            "UPDATE character_ SET  accountID = %u,  title = '%s',  description = '%s',  gender = %u,  bounty = %.17g,"
            "  balance = %.17g,  securityRating = %f,  logonMinutes = %u,  corporationID = %u,  stationID = %u,"
            "  solarSystemID = %u,  constellationID = %u,  regionID = %u,  ancestryID = %u,  careerID = %u,"
            "  schoolID = %u,  careerSpecialityID = %u,  startDateTime = %" PRIu64 ",  createDateTime = %" PRIu64
            ",  corporationDateTime = %" PRIu64 " WHERE characterID = %u",
            data.accountID, title.c_str(), description.c_str(), data.gender ? 1u : 0u, data.bounty, data.balance,
            data.securityRating, data.logonMinutes, data.corporationID, data.stationID, data.solarSystemID,
            data.constellationID, data.regionID, data.ancestryID, data.careerID, data.schoolID,
            data.careerSpecialityID, data.startDateTime, data.createDateTime, data.corporationDateTime,
            characterID)) {
        QLOG(DATABASE__ERROR, "Failed to save character %u: %s.", characterID, err.c_str());
        return false;
    }
    return true;
}

// Updates one column, so a change of money does not require a complete record. It is queued like
// SaveItem: inside a transaction the statement may still be waiting when true is returned, and an
// error can then show up only at a later step.
bool InventoryDB::SaveBalance(uint32_t characterID, double balance)
{
    DBErrorInfo err;
    // Printed with seventeen significant digits, as in SaveCharacter, so the amount reads back as
    // the same double.
    if (!DBcore::get()->QueueStatement(err, "UPDATE character_ SET balance = %.17g WHERE characterID = %u", balance,
                                       characterID)) {
        QLOG(DATABASE__ERROR, "Failed to save the wallet of character %u: %s.", characterID, err.c_str());
        return false;
    }
    return true;
}

// Rewrites the whole appearance in a single UPDATE, so no transaction is needed. A field that is
// absent in the record is written as NULL, which erases an earlier value, and
// GetCharacterAppearance then reads it as absent again.
bool InventoryDB::SaveCharacterAppearance(uint32_t characterID, const CharacterAppearance& appearance)
{
    const AppearanceTexts a(appearance);
    DBErrorInfo err;
    // Two precisions meet here. The rotation and camera values use %f and keep six decimals, so
    // 0.1234567 is stored as 0.123457, while the morph values arrive as texts with thirteen
    // decimals.
    if (!DBcore::get()->RunStatement(
            err,
            "UPDATE character_ SET  accessoryID = %s,  beardID = %s,  costumeID = %u,  decoID = %s,"
            "  eyebrowsID = %u,  eyesID = %u,  hairID = %u,  lipstickID = %s,  makeupID = %s,  skinID = %u,"
            "  backgroundID = %u,  lightID = %u,  headRotation1 = %f, headRotation2 = %f, headRotation3 = %f,"
            "  eyeRotation1 = %f, eyeRotation2 = %f, eyeRotation3 = %f,  camPos1 = %f, camPos2 = %f, camPos3 = %f,"
            "  morph1n = %s, morph1s = %s, morph1w = %s, morph1e = %s,  morph2n = %s, morph2s = %s, morph2w = %s,"
            " morph2e = %s,  morph3n = %s, morph3s = %s, morph3w = %s, morph3e = %s,  morph4n = %s, morph4s = %s,"
            " morph4w = %s, morph4e = %s WHERE characterID = %u",
            a.accessoryID.c_str(), a.beardID.c_str(), appearance.costumeID, a.decoID.c_str(), appearance.eyebrowsID,
            appearance.eyesID, appearance.hairID, a.lipstickID.c_str(), a.makeupID.c_str(), appearance.skinID,
            appearance.backgroundID, appearance.lightID, appearance.headRotation1, appearance.headRotation2,
            appearance.headRotation3, appearance.eyeRotation1, appearance.eyeRotation2, appearance.eyeRotation3,
            appearance.camPos1, appearance.camPos2, appearance.camPos3, a.morph1n.c_str(), a.morph1s.c_str(),
            a.morph1w.c_str(), a.morph1e.c_str(), a.morph2n.c_str(), a.morph2s.c_str(), a.morph2w.c_str(),
            a.morph2e.c_str(), a.morph3n.c_str(), a.morph3s.c_str(), a.morph3w.c_str(), a.morph3e.c_str(),
            a.morph4n.c_str(), a.morph4s.c_str(), a.morph4w.c_str(), a.morph4e.c_str(), characterID)) {
        QLOG(DATABASE__ERROR, "Failed to save character's %u appearance: %s.", characterID, err.c_str());
        return false;
    }
    return true;
}

// Stores the five role masks. The headquarters that GetCorpMemberInfo also returns is left out,
// because it belongs to the corporation's row and cannot be changed through a member.
bool InventoryDB::SaveCorpMemberInfo(uint32_t characterID, const CorpMemberInfo& data)
{
    DBErrorInfo err;
    if (!DBcore::get()->RunStatement(err,
                                     "UPDATE character_ SET  corpRole = %" PRIu64 ",  rolesAtAll = %" PRIu64
                                     ",  rolesAtBase = %" PRIu64 ",  rolesAtHQ = %" PRIu64 ",  rolesAtOther = %" PRIu64
                                     " WHERE characterID = %u",
                                     data.corpRole, data.rolesAtAll, data.rolesAtBase, data.rolesAtHQ,
                                     data.rolesAtOther, characterID)) {
        QLOG(DATABASE__ERROR, "Failed to update corp member info of character %u: %s.", characterID, err.c_str());
        return false;
    }
    return true;
}

// Removes the character and the rows that refer to it, then lowers the member count of its
// corporation. No statement touches entity, so the character's item row and possessions are left
// to the caller.
bool InventoryDB::DeleteCharacter(uint32_t characterID)
{
    // One deletion of the table below. Each sql text may use the character id once or twice, and
    // failure takes the id followed by the error text.
    struct Step {
        const char* sql;
        const char* failure;
        LogType log;
    };
    // The first two entries depend on their order. The mail details are found by joining them with
    // their mail, so once the mail was gone no detail row would match and the details would stay
    // behind. The other entries each use the character id alone and do not depend on one another.
    static const Step steps[] = {
        {"DELETE FROM qaxMailDetails  USING qaxMail, qaxMailDetails WHERE   qaxMail.messageID ="
         " qaxMailDetails.messageID  AND   (senderID = %u OR channelID = %u)",
         "Failed to delete mail details of character %u: %s.", DATABASE__ERROR},
        {"DELETE FROM qaxMail WHERE (senderID = %u OR channelID = %u)", "Failed to delete mail of character %u: %s.",
         DATABASE__ERROR},
        {"DELETE FROM crpCharShares WHERE characterID = %u", "Failed to delete shares of character %u: %s.",
         SERVICE__ERROR},
        {"DELETE FROM bookmarks WHERE ownerID = %u", "Failed to delete bookmarks of character %u: %s.",
         DATABASE__ERROR},
        {"DELETE FROM market_journal WHERE characterID = %u", "Failed to delete market journal of character %u: %s.",
         DATABASE__ERROR},
        {"DELETE FROM market_orders WHERE charID = %u", "Failed to delete market orders of character %u: %s.",
         DATABASE__ERROR},
        {"DELETE FROM market_transactions WHERE clientID = %u",
         "Failed to delete market transactions of character %u: %s.", DATABASE__ERROR},
        {"DELETE FROM chrStandings WHERE characterID = %u", "Failed to delete standings of character %u: %s.",
         DATABASE__ERROR},
        {"DELETE FROM chrNPCStandings WHERE characterID = %u", "Failed to delete NPC standings of character %u: %s.",
         DATABASE__ERROR},
        {"DELETE FROM chrEmployment WHERE characterID = %u", "Failed to delete employment of character %u: %s.",
         DATABASE__ERROR},
        {"DELETE FROM chrSkillQueue WHERE characterID = %u", "Failed to delete skill queue of character %u: %s.",
         DATABASE__ERROR},
    };
    // All of it or nothing: the first failure stops and rolls back.
    DBTransaction transaction;
    // If the transaction cannot be started nothing has been deleted yet, so returning at once is
    // enough.
    if (!transaction.Begun())
        return false;
    DBErrorInfo err;
    // Runs the table from top to bottom. For character 7 the mail statements end in "senderID = 7
    // OR channelID = 7", and printf-style formatting skips the surplus argument where a statement
    // has only one placeholder.
    for (const Step& step : steps) {
        // The two mail statements take the id twice; the others ignore the second argument.
        if (DBcore::get()->RunStatement(err, step.sql, characterID, characterID))
            continue;
        // The log type alone identifies the shares entry, whose failure text in the table is not
        // used. A further entry with SERVICE__ERROR would be reported under the shares text, so
        // this branch must be changed along with such an entry.
        if (step.log == SERVICE__ERROR)  // the shares
            QLOG_FN(SERVICE__ERROR, "Failed to delete shares of character %u: %s.", characterID, err.c_str());
        else
            QLOG(step.log, step.failure, characterID, err.c_str());
        return false;
    }

    // The corporation loses a member once the character row is gone.
    uint32_t corporationID = 0;
    DBResultSet res;
    DBRowView row;
    // Has to run before the character row is deleted, as the corporation can no longer be found
    // afterwards. If there is no row, corporationID stays 0 and the count is left alone further
    // down.
    if (!DBcore::get()->RunQuery(res, "SELECT corporationID FROM character_ WHERE characterID = %u", characterID)) {
        QLOG(DATABASE__ERROR, "Failed to query corporation of character %u: %s.", characterID, res.error.c_str());
        return false;
    }
    if (res.GetRow(row))
        corporationID = row.GetUInt(0);

    // Deletes the row that also holds the appearance and the roles, so these need no statement of
    // their own.
    if (!DBcore::get()->RunStatement(err, "DELETE FROM character_ WHERE characterID = %u", characterID)) {
        QLOG(DATABASE__ERROR, "Failed to delete character %u: %s.", characterID, err.c_str());
        return false;
    }
    // The condition memberCount > 0 keeps the count from falling below zero. A count that is
    // already 0 matches no row, which is not an error, and the deletion goes on to the commit.
    if (corporationID != 0 &&
        !DBcore::get()->RunStatement(err,
                                     "UPDATE corporation SET memberCount = memberCount - 1"
                                     " WHERE corporationID = %u AND memberCount > 0",
                                     corporationID)) {
        QLOG(DATABASE__ERROR, "Failed to lower member count of corporation %u: %s.", corporationID, err.c_str());
        return false;
    }
    return transaction.Commit();
}

/************************************************************************/
/* Celestial objects, solar systems, stations                           */
/************************************************************************/
bool InventoryDB::GetCelestialObject(uint32_t celestialID, CelestialObjectData& into)
{
    // Static objects have their own row; others take their type's radius.
    const char* query = IsStaticMapItem(celestialID)
                            ? "SELECT security, radius, celestialIndex, orbitIndex FROM mapDenormalize"
                              " WHERE itemID = %u"
                            : "SELECT 1.0, t.radius, 0, 0 FROM entity AS e"
                              " LEFT JOIN invTypes AS t ON t.typeID = e.typeID WHERE e.itemID = %u";
    DBResultSet res;
    DBRowView row;
    // Both texts select four columns in the same order and take the id once, so one call and one
    // set of reads serve either source. For an object in entity the security is fixed at 1.0 and
    // both indexes are 0; only the radius is looked up, through its type.
    if (!_QueryRow(res, row, celestialID, "Failed to query celestial object %u: %s.",
                   "Celestial object %u not found.", query))
        return false;
    into.security = row.GetDouble(0);
    into.radius = row.GetDouble(1);
    // Both indexes are narrowed to eight bits, which holds 0 to 255.
    into.celestialIndex = static_cast<uint8_t>(row.GetUInt(2));
    into.orbitIndex = static_cast<uint8_t>(row.GetUInt(3));
    return true;
}

// Reads what is particular to a solar system. Its name, location and position as an item come from
// GetItem, which uses the same table.
bool InventoryDB::GetSolarSystem(uint32_t solarSystemID, SolarSystemData& into)
{
    DBResultSet res;
    DBRowView row;
    if (!_QueryRow(res, row, solarSystemID, "Error in query for solar system %u: %s.", "No data found for solar system %u.",
                   "SELECT xMin, yMin, zMin, xMax, yMax, zMax, luminosity, border, fringe, corridor,"
                   " hub, international, regional, constellation, security, factionID, radius,"
                   " sunTypeID, securityClass FROM mapSolarSystems WHERE solarSystemID = %u"))
        return false;
    // Six columns form two opposite corners of the system's bounding box, with the minimum at
    // indexes 0 to 2 and the maximum at 3 to 5. All three minimum columns come first in the query,
    // not pairs per axis.
    into.minPosition = GPoint(row.GetDouble(0), row.GetDouble(1), row.GetDouble(2));
    into.maxPosition = GPoint(row.GetDouble(3), row.GetDouble(4), row.GetDouble(5));
    into.luminosity = row.GetDouble(6);
    into.border = row.GetInt(7) != 0;
    into.fringe = row.GetInt(8) != 0;
    into.corridor = row.GetInt(9) != 0;
    into.hub = row.GetInt(10) != 0;
    into.international = row.GetInt(11) != 0;
    into.regional = row.GetInt(12) != 0;
    // This is a flag of the system, like the six before it, and not the id of the constellation it
    // lies in. GetItem supplies that id as the location.
    into.constellation = row.GetInt(13) != 0;
    into.security = row.GetDouble(14);
    into.factionID = row.GetUInt(15);
    into.radius = row.GetDouble(16);
    into.sunTypeID = row.GetUInt(17);
    into.securityClass = row.GetString(18);
    return true;
}

// Reads the values of one station. Docking geometry and the office slots belong to the station
// type and come from GetStationType; operationID and reprocessingEfficiency exist in both tables,
// and here the station's own are read.
bool InventoryDB::GetStation(uint32_t stationID, StationData& into)
{
    DBResultSet res;
    DBRowView row;
    if (!_QueryRow(res, row, stationID, "Failed to query data for station %u: %s.", "Station %u not found.",
                   "SELECT security, dockingCostPerVolume, maxShipVolumeDockable, officeRentalCost,"
                   " operationID, reprocessingEfficiency, reprocessingStationsTake,"
                   " reprocessingHangarFlag FROM staStations WHERE stationID = %u"))
        return false;
    into.security = row.GetUInt(0);
    into.dockingCostPerVolume = row.GetDouble(1);
    into.maxShipVolumeDockable = row.GetDouble(2);
    into.officeRentalCost = row.GetUInt(3);
    into.operationID = row.GetUInt(4);
    into.reprocessingEfficiency = row.GetDouble(5);
    into.reprocessingStationsTake = row.GetDouble(6);
    // The only signed read of this method, so a negative flag would keep its sign.
    into.reprocessingHangarFlag = row.GetInt(7);
    return true;
}

/************************************************************************/
/* Skill queues                                                         */
/************************************************************************/
bool InventoryDB::GetSkillQueue(uint32_t characterID, std::vector<QueuedSkill>& into)
{
    DBResultSet res;
    // The sort restores the order in which SaveSkillQueue numbered the entries. Without it the
    // database could return the rows in any order, and skills would be trained in the wrong
    // sequence.
    if (!DBcore::get()->RunQuery(res,
                                 "SELECT typeID, level FROM chrSkillQueue WHERE characterID = %u"
                                 " ORDER BY orderIndex ASC",
                                 characterID)) {
        QLOG(DATABASE__ERROR, "Failed to query skill queue of character %u: %s.", characterID, res.error.c_str());
        return false;
    }
    DBRowView row;
    // Entries are added behind those already in the vector, so it should be empty at the call. No
    // rows is a normal result and gives true with nothing added.
    while (res.GetRow(row))
        into.push_back(QueuedSkill{row.GetUInt(0), static_cast<uint8_t>(row.GetUInt(1))});
    return true;
}

// Replaces the stored queue as a whole instead of comparing it with the new one. Deletion and
// insertion share a transaction, so a failed insert brings the old queue back rather than leaving
// none.
bool InventoryDB::SaveSkillQueue(uint32_t characterID, const std::vector<QueuedSkill>& queue)
{
    DBTransaction transaction;
    if (!transaction.Begun())
        return false;
    DBErrorInfo err;
    if (!DBcore::get()->RunStatement(err, "DELETE FROM chrSkillQueue WHERE characterID = %u", characterID)) {
        QLOG(DATABASE__ERROR, "Failed to delete skill queue of character %u: %s.", characterID, err.c_str());
        return false;
    }
    // An INSERT needs at least one tuple, so an empty queue skips it. The commit below still runs
    // and makes the deletion lasting, which is how a queue is cleared.
    if (!queue.empty()) {
        std::string values;
        // Four numbers of at most ten digits, with two brackets and three separators of two
        // characters, come to 48 characters plus the terminator, so a tuple fits.
        char tuple[64];
        for (size_t i = 0; i < queue.size(); ++i) {
            // The position in the vector becomes orderIndex, counted from 0 without gaps. For
            // character 7 with level 3 of type 100 and then level 1 of type 200, the list becomes
            // "(7, 0, 100, 3),(7, 1, 200, 1)".
            std::snprintf(tuple, sizeof(tuple), "(%u, %u, %u, %u)", characterID, static_cast<uint32_t>(i),
                          queue[i].typeID, static_cast<uint32_t>(queue[i].level));
            if (i > 0)
                values += ",";
            values += tuple;
        }
        // One statement stores the whole queue, which saves a round trip per skill. The list is
        // passed as an argument for %s and is not itself used as a format.
        if (!DBcore::get()->RunStatement(err, "INSERT INTO chrSkillQueue (characterID, orderIndex, typeID, level)"
                                              " VALUES %s",
                                         values.c_str())) {
            QLOG(DATABASE__ERROR, "Failed to insert skill queue of character %u: %s.", characterID, err.c_str());
            return false;
        }
    }
    return transaction.Commit();
}

/************************************************************************/
/* Fitting                                                              */
/************************************************************************/
bool InventoryDB::GetItemTypeID(uint32_t itemID, uint32_t& typeID)
{
    // Lighter than GetItem when only the type matters. It looks in entity alone, so the map
    // objects and stations that GetItem finds in other tables are not found here. typeID is
    // written only on success.
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, "SELECT typeID FROM entity WHERE itemID = %u", itemID)) {
        QLOG(DATABASE__ERROR, "Failed to query for itemID = %u", itemID);
        return false;
    }
    DBRowView row;
    if (!res.GetRow(row)) {
        QLOG(DATABASE__ERROR, "Item of type %u not found.", itemID);
        return false;
    }
    typeID = row.GetUInt(0);
    return true;
}

// Sorts a module type into one of four kinds, numbered as FindFreeSlot expects: 0 for rigs, which
// are known by their group, and 1 to 3 by the effect found for the type. A type that is no rig and
// has none of the three effects fits no slot and gives false.
bool InventoryDB::GetModuleSlotKind(uint32_t typeID, uint32_t& slotKind)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, "SELECT groupID FROM invTypes WHERE typeID = %u", typeID)) {
        QLOG(DATABASE__ERROR, "Failed to get groupID for typeID = %u", typeID);
        return false;
    }
    DBRowView row;
    if (!res.GetRow(row)) {
        QLOG(DATABASE__ERROR, "Item of type %u not found.", typeID);
        return false;
    }
    // Copied out before the next query, because row is used again for the effects.
    const uint32_t groupID = row.GetUInt(0);
    if (IsRigGroup(groupID)) {
        slotKind = 0;
        return true;
    }

    DBResultSet effects;
    // The list in the query and the switch below belong together. Only 11, 12 and 13 can arrive,
    // and only the first row is looked at, so a type is expected to have one of them.
    if (!DBcore::get()->RunQuery(effects,
                                 "SELECT effectID FROM dgmTypeEffects WHERE typeID = %u AND effectID IN (11, 12, 13)",
                                 typeID)) {
        QLOG(DATABASE__ERROR, "Failed to get slot for typeID = %u", typeID);
        return false;
    }
    if (!effects.GetRow(row)) {
        QLOG(DATABASE__ERROR, "Item of type %u not found.", typeID);
        return false;
    }
    switch (row.GetUInt(0)) {
        case 11: slotKind = 1; break;
        case 13: slotKind = 2; break;
        // Reached by effect 12 alone, as the query lets nothing else through. Note that the kinds
        // do not follow the effect numbers: 11 gives 1, 13 gives 2 and 12 gives 3. An effect added
        // to the query needs its own case, or it would count as kind 3.
        default: slotKind = 3; break;
    }
    return true;
}

bool InventoryDB::FindFreeSlot(uint32_t slotKind, const InventoryItem& ship, const Inventory& shipInventory,
                               uint32_t& flag)
{
    // Per kind: the ship attribute holding the slot count, and the first slot's flag.
    static const uint32_t kSlots[4][2] = {{1137, 92}, {12, 11}, {13, 19}, {14, 27}};
    // The table has four rows, so this test must come before the first access to it.
    if (slotKind > 3) {
        QLOG(DATABASE__ERROR, "Unknown slot kind %u.", slotKind);
        return false;
    }
    // The number of slots is an attribute of the ship, so it is taken from the ship's current
    // values and not from a fixed limit. Zero or less means that the loop does not run and no slot
    // is found.
    const int64_t count = ship.GetAttribute(kSlots[slotKind][0]).get_int();
    const uint32_t first = kSlots[slotKind][1];
    // Tries the slots in rising order and takes the first empty one. With kind 1 and a count of 3
    // the candidates are 11, 12 and 13; if 11 is occupied and 12 is empty, flag becomes 12. Kind 1
    // starts at 11 and kind 2 at 19, so its count must not exceed 8 or the candidates would run
    // into the next kind.
    for (int64_t i = 0; i < count; ++i) {
        const uint32_t candidate = first + static_cast<uint32_t>(i);
        if (shipInventory.IsEmptyByFlag(candidate)) {
            // Nothing is reserved here. Until the module has been placed under this flag, a second
            // call returns the same slot.
            flag = candidate;
            return true;
        }
    }
    // No free slot is an ordinary outcome and is not logged, unlike an unknown kind. In both cases
    // flag keeps its old value.
    return false;
}
