/*
 * Loads the live updates from the database and packs them into a list of rows for the client.
 * Seven columns are copied as they are, and the four that describe the code are encoded together
 * into the eighth field. A failed query gives null, while an empty table gives an empty list.
 */
#include "qax-server/core/LiveUpdateDB.h"

#include "qax-server/core/ServiceDB.h"

#include "common/database/dbcore.h"
#include "common/log/logsys.h"
#include "qax-common/database/QAXDBUtils.h"
#include "qax-common/packets/Handshake.h"
#include "qax-common/python/PyRep.h"
#include "qax-common/python/classes/PyDatabase.h"

PyList* LiveUpdateDB::GenerateUpdates()
{
    DBResultSet res;
    return ReadUpdates(*DBcore::get(), res) ? BuildUpdates(res) : nullptr;
}

bool LiveUpdateDB::ReadUpdates(DBcore& db, DBResultSet& into)
{
    // BuildUpdates reads these columns by position, so their order here must match its indexes: 0
    // to 6 are copied, 7 to 10 make up the code.
    if (!db.RunQuery(into,
                     "SELECT updateID, updateName, description, machoVersionMin, machoVersionMax,"
                     " buildNumberMin, buildNumberMax, methodName, objectID, codeType, code"
                     " FROM liveupdates")) {
        QLOG_FN(DATABASE__ERROR, "Couldn't get live updates from database: %s", into.error.c_str());
        return false;
    }
    return true;
}

PyList* LiveUpdateDB::BuildUpdates(DBResultSet& res)
{
    DBRowDescriptor* header = new DBRowDescriptor();
    header->AddColumn("updateID", DBTYPE_I4);
    header->AddColumn("updateName", DBTYPE_WSTR);
    header->AddColumn("description", DBTYPE_WSTR);
    header->AddColumn("machoVersionMin", DBTYPE_I4);
    header->AddColumn("machoVersionMax", DBTYPE_I4);
    header->AddColumn("buildNumberMin", DBTYPE_I4);
    header->AddColumn("buildNumberMax", DBTYPE_I4);
    header->AddColumn("code", DBTYPE_STR);

    PyList* list = new PyList(res.GetRowCount());
    DBRowView row;
    for (uint32_t i = 0; res.GetRow(row); ++i) {
        // All rows share one descriptor. Each row is given a reference of its own, and the DecRef
        // after the loop drops the one from its creation.
        header->IncRef();
        PyPackedRow* update = new PyPackedRow(header);
        for (uint32_t column = 0; column < 7; ++column)
            update->SetField(column, DBColumnToPyRep(row, column));
        LiveUpdateInner code;
        code.codeType = row.GetString(9);
        code.objectID = row.GetString(8);
        code.methodName = row.GetString(7);
        code.code = row.GetString(10);
        update->SetField(7, code.Encode());
        // The list was created with the full row count, so rows are put into existing slots rather
        // than appended.
        list->SetItem(i, update);
    }
    header->DecRef();
    return list;
}
