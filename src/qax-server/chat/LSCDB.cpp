/*
 * Runs the SQL behind the chat service: name searches, stored mail and stored chat channels. Text
 * from callers goes through Escape before it is placed in a statement, and failed queries are
 * logged and turned into a plain value (null, false, 0, an "Unknown" name or untouched output).
 * Writes that touch two tables run inside a DBTransaction, so an early return undoes the first
 * half. In the mail tables channelID is the mailbox, which is the recipient's own id; in the
 * channel tables it is the id of a chat channel.
 */
#include "qax-server/chat/LSCDB.h"

#include <cinttypes>

#include "common/database/dbcore.h"
#include "common/log/logsys.h"
#include "qax-common/database/QAXDBUtils.h"
#include "qax-common/packets/Mail.h"
#include "qax-server/chat/LSCChannel.h"

namespace {

// A name search may run no longer than this (a client's regular expression can
// be costly); a search over the limit fails like a bad expression.
const char* const kLookupLimit = "SET STATEMENT max_statement_time=1 FOR ";

// Gives a column as text, with a NULL column read as an empty string. Callers build std::string
// from the result, and that must not be done from a null pointer.
const char* Text(const DBRowView& row, uint32_t index)
{
    const char* text = row.GetText(index);
    return text != nullptr ? text : "";
}

PyRep* Rowset(DBResultSet& res) { return DBResultToRowset(res); }

}  // namespace

/************************************************************************/
/* Name searches                                                        */
/************************************************************************/
PyRep* LSCDB::LookupChars(const std::string& name, bool exact)
{
    // With exact set the name must be equal; otherwise it is a regular expression that may match
    // anywhere in the name, so "ann" also finds "Joanna".
    const std::string esc = DBcore::get()->Escape(name);
    DBResultSet res;
    bool ok;
    if (esc == "__ALL__") {
        // The special name lists player characters, from kFirstPlayerCharacterID up to the row
        // cap. The LEFT JOIN keeps a character with no entity row, whose name and type then come
        // back as NULL.
        ok = DBcore::get()->RunQuery(res,
                                     "%sSELECT characterID, itemName AS characterName, typeID FROM character_"
                                     " LEFT JOIN entity ON characterID = itemID WHERE characterID >= %u LIMIT %u",
                                     kLookupLimit, kFirstPlayerCharacterID, kMaxLookupRows);
    } else {
        // This branch sets no lower bound on characterID, so it also finds characters below the
        // player range; LookupPlayerChars is the search that leaves them out.
        ok = DBcore::get()->RunQuery(res,
                                     "%sSELECT characterID, itemName AS characterName, typeID FROM character_"
                                     " LEFT JOIN entity ON characterID = itemID WHERE itemName %s '%s' LIMIT %u",
                                     kLookupLimit, exact ? "=" : "RLIKE", esc.c_str(), kMaxLookupRows);
    }
    // A malformed expression and a search stopped by the time limit both end here with null. A
    // search that matches nothing is not an error and goes on to the rowset.
    if (!ok) {
        QLOG(SERVICE__ERROR, "Error in LookupChars query: %s", res.error.c_str());
        return nullptr;
    }
    return Rowset(res);
}

// Searches characters and corporations together and gives both the same three columns, so that the
// client gets one list of owners. The character half is limited to the player range; the
// corporation half is not.
PyRep* LSCDB::LookupOwners(const std::string& name, bool exact)
{
    const std::string esc = DBcore::get()->Escape(name);
    const char* op = exact ? "=" : "RLIKE";
    DBResultSet res;
    // UNION drops equal rows, which matters here: the join on groupID = 2 pairs a corporation with
    // each type of that group, and the copies collapse into one row. The LIMIT after the second
    // SELECT caps the combined result: with a cap of 50, 30 characters and 40 corporations give 50
    // rows. op and the escaped name are passed twice, once for each half, in the order of the
    // placeholders.
    if (!DBcore::get()->RunQuery(
            res,
            "%sSELECT character_.characterID AS ownerID, entity.itemName AS ownerName, invTypes.groupID AS groupID"
            " FROM character_ LEFT JOIN entity ON characterID = itemID"
            " LEFT JOIN invTypes ON entity.typeID = invTypes.typeID"
            " WHERE character_.characterID >= %u AND entity.itemName %s '%s'"
            " UNION"
            " SELECT corporation.corporationID AS ownerID, corporation.corporationName AS ownerName,"
            " invTypes.groupID AS groupID FROM corporation LEFT JOIN invTypes ON groupID = 2"
            " WHERE corporation.corporationName %s '%s' LIMIT %u",
            kLookupLimit, kFirstPlayerCharacterID, op, esc.c_str(), op, esc.c_str(), kMaxLookupRows)) {
        QLOG(DATABASE__ERROR, "Failed to lookup player char '%s': %s.", esc.c_str(), res.error.c_str());
        return nullptr;
    }
    return Rowset(res);
}

// The same search as the named branch of LookupChars, but held to the player range. The special
// name that lists everyone has no meaning here and is searched for like other text.
PyRep* LSCDB::LookupPlayerChars(const std::string& name, bool exact)
{
    const std::string esc = DBcore::get()->Escape(name);
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res,
                                 "%sSELECT characterID, itemName AS characterName, typeID FROM character_ "
                                 " LEFT JOIN entity ON characterID = itemID WHERE characterID >= %u "
                                 " AND itemName %s '%s' LIMIT %u",
                                 kLookupLimit, kFirstPlayerCharacterID, exact ? "=" : "RLIKE", esc.c_str(),
                                 kMaxLookupRows)) {
        QLOG(DATABASE__ERROR, "Failed to lookup player char '%s': %s.", esc.c_str(), res.error.c_str());
        return nullptr;
    }
    return Rowset(res);
}

// Shared body of the searches that take only a regular expression. select must end with the column
// to test, since RLIKE is added right after it, and extra must begin with its own " AND". Only
// text is escaped; select and extra enter the statement as they are, so callers may pass nothing
// but fixed SQL and numbers.
PyRep* LSCDB::_RegexLookup(const char* function, const char* select, const std::string& text, const std::string& extra)
{
    DBResultSet res;
    // The escaped string is a temporary whose c_str() stays valid until the whole call expression
    // ends. Don't store that pointer in a variable before the call; the other statements here rely
    // on the same lifetime.
    if (!DBcore::get()->RunQuery(res, "%s%s RLIKE '%s'%s LIMIT %u", kLookupLimit, select,
                                 DBcore::get()->Escape(text).c_str(), extra.c_str(), kMaxLookupRows)) {
        // function carries the public method's name into the log, because the file and line
        // printed here are the same for all the searches that share this body.
        QLOG(SERVICE__ERROR, "%s(%s:%d): Error in query: %s", function, LogSourceName(__FILE__), __LINE__,
             res.error.c_str());
        return nullptr;
    }
    return Rowset(res);
}

PyRep* LSCDB::LookupCorporations(const std::string& name)
{
    return _RegexLookup("LSCDB::LookupCorporations",
                        " SELECT  corporationID, corporationName, corporationType  FROM corporation "
                        " WHERE corporationName",
                        name);
}

PyRep* LSCDB::LookupFactions(const std::string& name)
{
    return _RegexLookup("LSCDB::LookupFactions", " SELECT  factionID, factionName  FROM chrFactions  WHERE factionName",
                        name);
}

PyRep* LSCDB::LookupCorporationTickers(const std::string& ticker)
{
    return _RegexLookup("LSCDB::LookupCorporationTickers",
                        " SELECT  corporationID, corporationName, tickerName  FROM corporation  WHERE tickerName",
                        ticker);
}

PyRep* LSCDB::LookupStations(const std::string& name)
{
    return _RegexLookup("LSCDB::LookupStations",
                        " SELECT  stationID, stationName, stationTypeID  FROM staStations  WHERE stationName", name);
}

// The extra condition compares typeID, not a group. A name of "Alpha" with typeID 5 ends the
// statement as: WHERE itemName RLIKE 'Alpha' AND typeID = 5, followed by the row cap.
PyRep* LSCDB::LookupKnownLocationsByGroup(const std::string& name, uint32_t typeID)
{
    return _RegexLookup("LSCDB::LookupKnownLocationsByGroup",
                        " SELECT  itemID, itemName, typeID  FROM entity  WHERE itemName", name,
                        " AND typeID = " + std::to_string(typeID));
}

/************************************************************************/
/* Mail                                                                 */
/************************************************************************/
uint32_t LSCDB::StoreMail(uint32_t senderID, uint32_t recipientID, const std::string& subject, const std::string& body,
                          uint64_t sentTime)
{
    // Header and body are two rows in two tables, so both are written in one transaction. Every
    // failure gives 0, which SendMail takes as "not stored".
    DBTransaction transaction;
    if (!transaction.Begun())
        return 0;
    DBErrorInfo err;
    uint32_t messageID = 0;
    // The header goes first because the body row needs the id that this insert generates. The
    // recipient is stored as channelID, the value that the other mail queries later filter on.
    // PRIu64 matches the 64-bit time; a plain %u would read the variable arguments wrongly.
    if (!DBcore::get()->RunStatementInsertID(err, messageID,
                                             " INSERT INTO  qaxMail  (channelID, senderID, subject, created) "
                                             " VALUES (%u, %u, '%s', %" PRIu64 ") ",
                                             recipientID, senderID, DBcore::get()->Escape(subject).c_str(), sentTime)) {
        QLOG_FN(SERVICE__ERROR, "Error in query, message header couldn't be saved: %s", err.c_str());
        return 0;
    }
    // Logged before the commit, so an id can show up here for a mail that is rolled back
    // afterwards.
    QLOG(SERVICE__MESSAGE, "New messageID: %u", messageID);
    if (!DBcore::get()->RunStatement(err,
                                     " INSERT INTO qaxMailDetails  (messageID, mimeTypeID, attachment)"
                                     " VALUES (%u, 1, '%s') ",
                                     messageID, DBcore::get()->Escape(body).c_str())) {
        // Leaving the scope rolls the header back with the body.
        QLOG_FN(SERVICE__ERROR, "Error in query, message content couldn't be saved: %s", err.c_str());
        return 0;
    }
    // Until this succeeds nothing is kept, so the id must not be given to the caller earlier.
    if (!transaction.Commit()) {
        QLOG_FN(SERVICE__ERROR, "Error in query, message %u couldn't be committed", messageID);
        return 0;
    }
    return messageID;
}

// Lists the mail of one mailbox without the bodies, which GetMailDetails fetches one at a time.
// The query sets no order, so callers can't count on the newest mail being first. read is a
// reserved word in the database and needs its backticks.
PyRep* LSCDB::GetMailHeaders(uint32_t channelID)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res,
                                 "SELECT channelID, messageID, senderID, subject, created, `read` "
                                 " FROM qaxMail  WHERE channelID=%u",
                                 channelID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    return Rowset(res);
}

PyRep* LSCDB::GetMailDetails(uint32_t messageID, uint32_t channelID)
{
    DBResultSet res;
    // The test on channelID ties the message to the caller's mailbox: the id of someone else's
    // mail finds no row and is answered like a mail that doesn't exist. The LEFT JOINs keep the
    // header when the body or mime type is absent.
    if (!DBcore::get()->RunQuery(
            res,
            "SELECT qaxMail.messageID, qaxMail.senderID, qaxMail.subject, qaxMailDetails.attachment,"
            " qaxMailDetails.mimeTypeID, qaxMailMimeType.mimeType, qaxMailMimeType.`binary`, qaxMail.created,"
            " qaxMail.channelID FROM qaxMail"
            " LEFT JOIN qaxMailDetails ON qaxMailDetails.messageID = qaxMail.messageID"
            " LEFT JOIN qaxMailMimeType ON qaxMailMimeType.mimeTypeID = qaxMailDetails.mimeTypeID"
            " WHERE qaxMail.messageID=%u AND channelID=%u",
            messageID, channelID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    DBRowView row;
    if (!res.GetRow(row)) {
        QLOG_FN(SERVICE__MESSAGE, "No message with messageID %u", messageID);
        return nullptr;
    }
    // A mail without its body or mime type row reads as empty texts and zeros.
    Rsp_GetQAXMailDetails details;
    // The indexes follow the SELECT list, not the order of the fields below: created is column 7
    // and channelID column 8, while the mime type columns are 4 to 6. A column put in the middle
    // of the SELECT shifts every index after it.
    details.messageID = static_cast<int32_t>(row.GetUInt(0));
    details.senderID = static_cast<int32_t>(row.GetUInt(1));
    details.subject = Text(row, 2);
    // The body text comes from the column called attachment.
    details.body = Text(row, 3);
    details.created = static_cast<int64_t>(row.GetUInt64(7));
    details.channelID = static_cast<int32_t>(row.GetUInt(8));
    details.deleted = 0;
    details.mimeTypeID = row.GetInt(4);
    details.mimeType = Text(row, 5);
    details.binary = row.GetInt(6);
    // This list is sent empty: the query yields no separate attachments.
    details.attachments.lines = new PyList();
    return details.Encode();
}

// True means that the statement ran, not that a row changed. A mail already read, or one in
// another mailbox, also gives true and is left as it was.
bool LSCDB::MarkMessageRead(uint32_t messageID, uint32_t channelID)
{
    DBErrorInfo err;
    if (!DBcore::get()->RunStatement(err, "UPDATE qaxMail SET `read` = 1 WHERE messageID=%u AND channelID=%u",
                                     messageID, channelID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", err.c_str());
        return false;
    }
    return true;
}

// Removes a mail only if it lies in the given mailbox. True means that the delete was committed,
// even if it found nothing to remove.
bool LSCDB::DeleteMessage(uint32_t messageID, uint32_t channelID)
{
    DBTransaction transaction;
    if (!transaction.Begun())
        return false;
    DBErrorInfo err;
    uint32_t removed = 0;
    // The row count decides whether the body may go, since qaxMailDetails has no mailbox column in
    // its condition. If message 7 lies in mailbox 9, a call with (7, 9) removes one header and
    // then the body; a call with (7, 8) counts 0 and skips the second delete.
    if (!DBcore::get()->RunStatementAffectedRows(
            err, removed, "DELETE FROM qaxMail WHERE messageID=%u AND channelID=%u", messageID, channelID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", err.c_str());
        return false;
    }
    // Another mailbox's message id removed nothing, and its body stays.
    if (removed != 0 && !DBcore::get()->RunStatement(err, "DELETE FROM qaxMailDetails WHERE messageID=%u", messageID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", err.c_str());
        return false;
    }
    if (!transaction.Commit()) {
        QLOG_FN(SERVICE__ERROR, "Error in query: the delete of message %u was not committed", messageID);
        return false;
    }
    return true;
}

/************************************************************************/
/* Channels                                                             */
/************************************************************************/
void LSCDB::GetChannelNames(uint32_t charID, std::vector<std::string>& names)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(
            res,
            "SELECT entity.itemName AS characterName, corporation.corporationName,"
            " mapSolarSystems.solarSystemName, mapConstellations.constellationName, mapRegions.regionName"
            " FROM character_"
            " LEFT JOIN entity ON character_.characterID = entity.itemID"
            " LEFT JOIN corporation ON character_.corporationID = corporation.corporationID"
            " LEFT JOIN mapSolarSystems ON character_.solarSystemID = mapSolarSystems.solarSystemID"
            " LEFT JOIN mapConstellations ON character_.constellationID = mapConstellations.constellationID"
            " LEFT JOIN mapRegions ON character_.regionID = mapRegions.regionID"
            " WHERE character_.characterID = %u",
            charID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return;
    }
    DBRowView row;
    if (!res.GetRow(row)) {
        QLOG(SERVICE__ERROR, "CharID %u isn't present in the database", charID);
        return;
    }
    // A name that the joins didn't find is added as an empty string, so that the later names keep
    // their positions. The 5 must match the number of selected columns.
    for (uint32_t i = 0; i < 5; ++i)
        names.push_back(Text(row, i));
}

// Finds the lowest free channel id at or above kFirstPlayerChannelID, where held lists ids that
// are taken though they may not be stored. Gives 0 if the query fails or the range is used up.
// Nothing is reserved: the id stays free until the caller holds or stores it.
uint32_t LSCDB::GetNextAvailableChannelID(const std::set<uint32_t>& held)
{
    DBResultSet res;
    // The walk below compares each row with a rising counter, so it depends on the ascending
    // order.
    if (!DBcore::get()->RunQuery(res, "SELECT channelID FROM channels WHERE channelID >= %u ORDER BY channelID ASC",
                                 kFirstPlayerChannelID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return 0;
    }
    // The counter walks past every id that is stored or held; 64 bits, so the
    // end of the range is noticed instead of wrapping to 0.
    uint64_t counter = kFirstPlayerChannelID;
    auto it = held.lower_bound(kFirstPlayerChannelID);
    // Moves the counter over a run of held ids. Afterwards the next held id, if there is one, lies
    // above the counter. It has to run after each step of the counter, because the new value may
    // be held as well.
    auto skipHeld = [&]() {
        while (it != held.end() && *it < counter)
            ++it;
        while (it != held.end() && *it == counter) {
            ++counter;
            ++it;
        }
    };
    skipHeld();
    DBRowView row;
    // If the range began at 100, with 100, 101 and 104 stored and 102 held: row 100 moves the
    // counter to 101, row 101 moves it to 102, and the held 102 moves it on to 103. Row 104 is
    // then above the counter, so 103 is free.
    while (res.GetRow(row)) {
        const uint64_t id = row.GetUInt(0);
        // The first stored id above the counter proves a gap, as the ids are sorted. An id below
        // the counter was also held and has been passed already; it matches neither test and is
        // skipped.
        if (id > counter)
            break;
        if (id == counter) {
            ++counter;
            skipHeld();
        }
    }
    return counter <= UINT32_MAX ? static_cast<uint32_t>(counter) : 0;
}

// Tells whether no other channel has this name. except leaves out one channel, so that a channel
// being reconfigured doesn't collide with its own name. A failed query counts as "taken", which
// keeps a database error from letting a duplicate through.
bool LSCDB::IsChannelNameAvailable(const std::string& displayName, uint32_t except)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res,
                                 "SELECT displayName FROM channels WHERE displayName = upper('%s') AND channelID <> %u",
                                 DBcore::get()->Escape(displayName).c_str(), except)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return false;
    }
    DBRowView row;
    return !res.GetRow(row);
}

// Looks at stored channels only; ids that are merely held are known to the caller, not to this
// query. A failed query gives false, the cautious answer.
bool LSCDB::IsChannelIDAvailable(uint32_t channelID)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, "SELECT channelID FROM channels WHERE channelID = %u", channelID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return false;
    }
    DBRowView row;
    return !res.GetRow(row);
}

// A failed query also gives false, so false can't be taken as proof that the character isn't
// subscribed.
bool LSCDB::IsChannelSubscribedByThisChar(uint32_t charID, uint32_t channelID)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, "SELECT channelID, charID FROM channelChars WHERE channelID = %u AND charID = %u",
                                 channelID, charID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return false;
    }
    DBRowView row;
    return res.GetRow(row);
}

namespace {

// ReadChannelRow reads these columns by position, so the list and its indexes must be changed
// together.
const char* const kChannelColumns =
    "channelID, displayName, motd, ownerID, comparisonKey, memberless, password, mailingList, cspa, temporary, mode";

// Copies one row selected with kChannelColumns. A NULL password becomes an empty string, which
// stands for "no password" and which UpdateChannelConfigureInfo turns back into NULL.
void ReadChannelRow(const DBRowView& row, LSCDB::ChannelRow& into)
{
    into.channelID = row.GetUInt(0);
    into.displayName = Text(row, 1);
    into.motd = Text(row, 2);
    into.ownerID = row.GetUInt(3);
    into.comparisonKey = Text(row, 4);
    into.memberless = row.GetUInt(5) != 0;
    into.password = Text(row, 6);
    into.mailingList = row.GetUInt(7) != 0;
    into.cspa = row.GetUInt(8);
    into.temporary = row.GetUInt(9);
    into.mode = row.GetUInt(10);
}

}  // namespace

// Reads the first channel that meets a condition. where goes into the statement as it is, so the
// caller must have escaped any text in it; missing is used only in the log. into is filled only
// when true is returned.
bool LSCDB::_ReadChannel(const char* where, const std::string& missing, ChannelRow& into)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, "SELECT %s FROM channels WHERE %s", kChannelColumns, where)) {
        QLOG(SERVICE__ERROR, "%s(%s:%d): Error in query: %s", "LSCDB::GetChannelInformation", LogSourceName(__FILE__),
             __LINE__, res.error.c_str());
        return false;
    }
    DBRowView row;
    if (!res.GetRow(row)) {
        QLOG(SERVICE__ERROR, "Channel named '%s' isn't present in the database", missing.c_str());
        return false;
    }
    ReadChannelRow(row, into);
    return true;
}

bool LSCDB::GetChannelInformation(const std::string& displayName, ChannelRow& into)
{
    // The database uppercases the given name before comparing it, as in IsChannelNameAvailable.
    // The quotes are part of the condition here, so the name is escaped before it is joined in.
    const std::string where = "displayName = upper('" + DBcore::get()->Escape(displayName) + "')";
    return _ReadChannel(where.c_str(), displayName, into);
}

bool LSCDB::GetChannelInformation(uint32_t channelID, ChannelRow& into)
{
    const std::string where = "channelID = " + std::to_string(channelID);
    return _ReadChannel(where.c_str(), std::to_string(channelID), into);
}

// Adds the stored channels to which a character is subscribed. Entries already in the vector stay,
// and a subscription whose channel has no row in channels gives nothing.
void LSCDB::GetChannelSubscriptions(uint32_t charID, std::vector<ChannelRow>& into)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res,
                                 "SELECT %s FROM channels WHERE channelID = ANY"
                                 " (SELECT channelID FROM channelChars WHERE charID = %u)",
                                 kChannelColumns, charID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return;
    }
    // With no rows the vector is left unchanged, the same result as after a failed query.
    if (res.GetRowCount() == 0) {
        QLOG(SERVICE__ERROR, "CharID %u isn't present in the database", charID);
        return;
    }
    DBRowView row;
    while (res.GetRow(row)) {
        // The entry is created first and filled in place, which avoids copying its strings.
        into.emplace_back();
        ReadChannelRow(row, into.back());
    }
}

// displayName and motd are assigned only on success; otherwise they keep the caller's values.
bool LSCDB::GetChannelInfo(uint32_t channelID, std::string& displayName, std::string& motd)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, "SELECT displayName, motd FROM channels WHERE channelID = %u", channelID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return false;
    }
    DBRowView row;
    if (!res.GetRow(row)) {
        QLOG(SERVICE__ERROR, "Couldn't find %u in table channels", channelID);
        return false;
    }
    displayName = Text(row, 0);
    motd = Text(row, 1);
    return true;
}

// The key is matched as a regular expression, under the same time limit as the name searches. If
// several channels match, the first row is used, and the query sets no order. 0 means no match or
// a failed query.
uint32_t LSCDB::GetChannelIDFromComparisonKey(const std::string& key)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, "%sSELECT channelID FROM channels WHERE comparisonKey RLIKE '%s'", kLookupLimit,
                                 DBcore::get()->Escape(key).c_str())) {
        QLOG(SERVICE__ERROR, "Error in GetChannelIDFromComparisonKey query: %s", res.error.c_str());
        return 0;
    }
    DBRowView row;
    if (!res.GetRow(row)) {
        QLOG(SERVICE__ERROR, "Couldn't find %s in table channels", key.c_str());
        return 0;
    }
    return static_cast<uint32_t>(row.GetInt(0));
}

// Looks up one name by id. table, column and key are placed in the statement unescaped, so they
// must be constants like those passed below. A failed query or an absent row gives a name that can
// still be shown, such as "Unknown 42" for id 42; a row whose name is NULL gives an empty string.
std::string LSCDB::_GetChannelName(uint32_t id, const char* table, const char* column, const char* key)
{
    const std::string unknown = "Unknown " + std::to_string(id);
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, "SELECT %s FROM %s WHERE %s = %u", column, table, key, id)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return unknown;
    }
    DBRowView row;
    if (!res.GetRow(row)) {
        QLOG(SERVICE__ERROR, "Couldn't find %s %u in table %s", key, id, table);
        return unknown;
    }
    return Text(row, 0);
}

std::string LSCDB::GetRegionName(uint32_t id) { return _GetChannelName(id, "mapRegions", "regionName", "regionID"); }

std::string LSCDB::GetConstellationName(uint32_t id)
{
    return _GetChannelName(id, "mapConstellations", "constellationName", "constellationID");
}

std::string LSCDB::GetSolarSystemName(uint32_t id)
{
    return _GetChannelName(id, "mapSolarSystems", "solarSystemName", "solarSystemID");
}

std::string LSCDB::GetCorporationName(uint32_t id)
{
    return _GetChannelName(id, "corporation", "corporationName", "corporationID");
}

// Takes charID before channelID, while RemoveChannelSubscriptionFromDatabase takes them the other
// way round. Both are plain uint32_t, so the compiler won't notice a swap.
bool LSCDB::WriteNewChannelSubscriptionToDatabase(uint32_t charID, uint32_t channelID, uint32_t corpID,
                                                  uint32_t allianceID, uint32_t role, uint32_t extra)
{
    DBErrorInfo err;
    if (!DBcore::get()->RunStatement(err,
                                     " INSERT INTO channelChars  (channelID, corpID, charID, allianceID, role, extra)"
                                     " VALUES (%u, %u, %u, %u, %u, %u) ",
                                     channelID, corpID, charID, allianceID, role, extra)) {
        QLOG(SERVICE__ERROR, "Error in query, Channel Subscription content couldn't be saved: %s", err.c_str());
        return false;
    }
    return true;
}

// Stores the channel row only; a member's row in channelChars takes a separate call.
bool LSCDB::WriteNewChannelToDatabase(uint32_t channelID, const std::string& displayName, uint32_t ownerID,
                                      uint32_t temporary, uint32_t mode)
{
    // The name is also the first comparisonKey, so it is escaped once and used twice. Motd and
    // password start out empty, and UpdateChannelConfigureInfo can replace them later.
    const std::string name = DBcore::get()->Escape(displayName);
    DBErrorInfo err;
    if (!DBcore::get()->RunStatement(
            err,
            " INSERT INTO channels  (channelID, ownerID, displayName, motd, comparisonKey, memberless, password,"
            " mailingList, cspa, temporary, mode, subscribed, estimatedMemberCount) "
            " VALUES (%u, %u, '%s', '', '%s', 0, NULL, 0, 0, %u, %u, 1, 1) ",
            channelID, ownerID, name.c_str(), name.c_str(), temporary, mode)) {
        QLOG(SERVICE__ERROR, "Error in query, New Channel couldn't be saved: %s", err.c_str());
        return false;
    }
    return true;
}

// Writes the channel's current settings over its stored row. ownerID isn't among the columns, so a
// change of owner isn't saved here. True doesn't prove that the row existed.
bool LSCDB::UpdateChannelConfigureInfo(const LSCChannel& channel)
{
    // The stored password is a hash; the statement is still kept out of the log.
    const std::string password =
        channel.GetPassword().empty() ? std::string("NULL") : "'" + DBcore::get()->Escape(channel.GetPassword()) + "'";
    DBErrorInfo err;
    // password brings its own quotes, so its placeholder has none: that lets NULL reach the
    // database as a real NULL rather than as the text 'NULL'. The second argument is the harmless
    // description used in place of the statement.
    if (!DBcore::get()->RunStatementRedacted(
            err, "UPDATE channels SET ... (the channel's configuration)",
            "UPDATE channels SET displayName = '%s', motd = '%s', comparisonKey = '%s', memberless = %u,"
            " password = %s, mailingList = %u, cspa = %u, temporary = %u, mode = %u, subscribed = 1,"
            " estimatedMemberCount = %u WHERE channelID = %u",
            DBcore::get()->Escape(channel.GetDisplayName()).c_str(), DBcore::get()->Escape(channel.GetMOTD()).c_str(),
            DBcore::get()->Escape(channel.GetComparisonKey()).c_str(), channel.GetMemberless() ? 1u : 0u,
            password.c_str(), channel.GetMailingList() ? 1u : 0u, channel.GetCSPA(), channel.GetTemporary(),
            channel.GetMode(), channel.GetMemberCount(), channel.GetChannelID())) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", err.c_str());
        return false;
    }
    return true;
}

// Ends one character's subscription and leaves the channel itself alone. It also gives true if
// there was no such subscription.
bool LSCDB::RemoveChannelSubscriptionFromDatabase(uint32_t channelID, uint32_t charID)
{
    DBErrorInfo err;
    if (!DBcore::get()->RunStatement(err, " DELETE FROM channelChars  WHERE channelID=%u AND charID=%u", channelID,
                                     charID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", err.c_str());
        return false;
    }
    return true;
}

bool LSCDB::RemoveChannelFromDatabase(uint32_t channelID)
{
    // The stored members go with the channel: a later channel under the same id
    // must not find them as its members.
    DBTransaction transaction;
    if (!transaction.Begun())
        return false;
    DBErrorInfo err;
    // If the first delete fails, the second isn't tried. A failure of either returns before the
    // commit, so the channel and its members are kept together.
    if (!DBcore::get()->RunStatement(err, " DELETE FROM channels  WHERE channelID=%u", channelID) ||
        !DBcore::get()->RunStatement(err, " DELETE FROM channelChars  WHERE channelID=%u", channelID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", err.c_str());
        return false;
    }
    if (!transaction.Commit()) {
        QLOG_FN(SERVICE__ERROR, "Error in query: the removal of channel %u was not committed", channelID);
        return false;
    }
    return true;
}
