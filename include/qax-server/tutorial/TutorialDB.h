#ifndef QAX_QAXSERVER_TUTORIAL_TUTORIALDB_H
#define QAX_QAXSERVER_TUTORIAL_TUTORIALDB_H

#include <cstdint>

class PyRep;

// The tutorial catalogue. Every read answers a new value tree ("util.Rowset" unless
// said otherwise), or null after a log line.
class TutorialDB
{
public:
    // pageID, criteriaID of the tutorial's pages.
    PyRep* GetPageCriterias(uint32_t tutorialID);
    // The tutorial's pages by page number.
    PyRep* GetPages(uint32_t tutorialID);
    PyRep* GetTutorial(uint32_t tutorialID);
    PyRep* GetTutorialCriterias(uint32_t tutorialID);
    // CRowSet of every tutorial.
    PyRep* GetAllTutorials();
    PyRep* GetAllCriterias();
    PyRep* GetCategories();
};

#endif
