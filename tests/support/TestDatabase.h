#ifndef QAX_TESTS_SUPPORT_TESTDATABASE_H
#define QAX_TESTS_SUPPORT_TESTDATABASE_H

#include <string>

#include <gtest/gtest.h>

// The test process's own database on the private MariaDB server. Open() creates it
// under a name unique to the process (ctest runs every case as its own process, in
// parallel), opens the DBcore singleton on it, and the database is dropped when the
// process ends. Tests run in one process share it.
//
// Connection settings come from QAX_DB_HOST, QAX_DB_PORT, QAX_DB_USER and QAX_DB_PASS
// (ctest sets them; unset ones fall back to the values the build was configured with).
//
// Exec, QueryValue and the loaders use the fixture's own connection, not DBcore's, so
// they can watch or disturb the core from outside (even from another thread while
// the core's call runs). They fail the current test with the server's error.
class TestDatabase
{
public:
    // Creates the database and opens DBcore on it (once per process); false with a
    // reason when the server cannot be reached.
    static bool Open(std::string& error);
    static const std::string& Name();
    // The server and account the fixture connects with (valid after Open).
    static const std::string& Host();
    static uint16_t Port();
    static const std::string& User();
    static const std::string& Password();
    // Opens DBcore again with the fixture's settings, for tests that changed them.
    static bool ReopenCore(std::string& error);

    // Runs a text of one or more ';'-separated statements; results are discarded.
    static bool Exec(const std::string& sql);
    // The first column of the first row ("NULL" for SQL NULL); false on error or no row.
    static bool QueryValue(const std::string& sql, std::string& value);
    // Runs a file of statements (no DELIMITER commands).
    static bool LoadSQLFile(const std::string& path);
    // Runs every *.sql file of a folder in name order.
    static bool LoadSQLFolder(const std::string& path);
    // db/schema and then db/seed, once per process (later calls answer the first result).
    static bool LoadSeed();
    // A path in the source tree, e.g. SourcePath("db/schema").
    static std::string SourcePath(const std::string& relative);
};

// While one lives, every commit on the test server is refused at the COMMIT itself, as a
// cluster answers a transaction whose certification fails: the fixture's connection holds the
// backup stage that blocks commits (statements still run), and DBcore's session waits for no
// lock, so its COMMIT fails at once with "Lock wait timeout exceeded" (1205). Other test
// processes' commits wait until it goes; keep it to the one call.
class CommitsRefused
{
public:
    CommitsRefused();
    ~CommitsRefused();
    CommitsRefused(const CommitsRefused&) = delete;
    CommitsRefused& operator=(const CommitsRefused&) = delete;
};

// Base of tests that need the database: fails the test when it cannot be opened.
class DatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override;
};

#endif
