/*
 * Reads the tutorial tables and hands each result to the caller as a Python rowset. Every query
 * runs through Read, which logs a failure and returns nullptr, so callers can tell it from a query
 * that found no rows and gives an empty rowset.
 */
#include "qax-server/tutorial/TutorialDB.h"

#include <string>

#include "common/database/dbcore.h"
#include "common/log/logsys.h"
#include "qax-common/database/QAXDBUtils.h"
#include "qax-common/python/classes/PyDatabase.h"

namespace {

enum class Shape { Rowset, CRowset };

PyRep* Read(Shape shape, const std::string& sql)
{
    DBResultSet res;
    // The SQL is an argument to "%s" and not the format itself, so a percent sign in it would go
    // through unchanged.
    if (!DBcore::get()->RunQuery(res, "%s", sql.c_str())) {
        QLOG(DATABASE__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    return shape == Shape::Rowset ? static_cast<PyRep*>(DBResultToRowset(res)) : DBResultToCRowset(res);
}

// Yields decimal digits alone, so the value needs no quotes in the SQL.
std::string Of(uint32_t tutorialID) { return std::to_string(tutorialID); }

}  // namespace

PyRep* TutorialDB::GetPageCriterias(uint32_t tutorialID)
{
    // The inner join gives one row per page and criterion: a page with two criteria appears twice,
    // a page with none is left out.
    return Read(Shape::Rowset, "SELECT tp.pageID, tpc.criteriaID FROM tutorial_pages AS tp"
                               " JOIN tutorial_page_criteria AS tpc ON tpc.pageID = tp.pageID"
                               " WHERE tp.tutorialID = " + Of(tutorialID));
}

PyRep* TutorialDB::GetPages(uint32_t tutorialID)
{
    return Read(Shape::Rowset, "SELECT pageID, pageNumber, pageName, text, imagePath, audioPath, 0 AS dataID"
                               " FROM tutorial_pages WHERE tutorialID = " + Of(tutorialID) +
                               " ORDER BY pageNumber");
}

PyRep* TutorialDB::GetTutorial(uint32_t tutorialID)
{
    return Read(Shape::Rowset, "SELECT tutorialID, tutorialName, nextTutorialID, 0 AS dataID FROM tutorials"
                               " WHERE tutorialID = " + Of(tutorialID));
}

PyRep* TutorialDB::GetTutorialCriterias(uint32_t tutorialID)
{
    return Read(Shape::Rowset, "SELECT criteriaID FROM tutorials_criterias WHERE tutorialID = " + Of(tutorialID));
}

PyRep* TutorialDB::GetAllTutorials()
{
    // The one read here that asks for a CRowset.
    return Read(Shape::CRowset,
                "SELECT tutorialID, tutorialName, nextTutorialID, categoryID, 0 AS dataID FROM tutorials");
}

PyRep* TutorialDB::GetAllCriterias()
{
    return Read(Shape::Rowset,
                "SELECT criteriaID, criteriaName, messageText, audioPath, 0 AS dataID FROM tutorial_criteria");
}

PyRep* TutorialDB::GetCategories()
{
    return Read(Shape::Rowset, "SELECT categoryID, categoryName, description, 0 AS dataID FROM tutorial_categories");
}
