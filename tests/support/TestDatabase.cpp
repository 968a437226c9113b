/*
 * Gives the process one database of its own and two ways into it: the fixture's MySQL connection,
 * which runs the SQL of tests and loaders, and the DBcore singleton, opened on the same database
 * with the same settings. Both share one static state that Open fills step by step, so Open has to
 * succeed before any SQL runs. SQL errors become failures of the current test, while Open and
 * ReopenCore hand back a reason instead. The state's destructor drops the database at process
 * exit.
 */
#include "support/TestDatabase.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

#include <mysql.h>

#include "common/database/dbcore.h"

namespace {

// A variable that is set but empty counts as unset.
std::string Setting(const char* name, const char* fallback)
{
    const char* v = std::getenv(name);
    return (v != nullptr && v[0] != '\0') ? v : fallback;
}

// The fixture's own connection and the process's database; dropped at exit.
struct State {
    MYSQL* conn = nullptr;
    std::string name;
    std::string host, user, pass, where;
    uint16_t port = 0;
    bool open = false;

    // The process that created the database; a forked child (a death test) leaves it alone.
    pid_t owner = 0;

    ~State()
    {
        // A forked child inherits the socket too: its DROP would take the parent's database away,
        // and even mysql_close would end the parent's session.
        if (conn == nullptr || getpid() != owner)
            return;
        if (!name.empty()) {
            const std::string drop = "DROP DATABASE IF EXISTS `" + name + "`";
            mysql_real_query(conn, drop.data(), drop.size());
        }
        mysql_close(conn);
    }
};

State& TheState()
{
    static State state;
    return state;
}

std::string Shorten(const std::string& sql)
{
    return sql.size() <= 300 ? sql : sql.substr(0, 300) + "...";
}

// Returns false so that callers can report and leave in one statement. ADD_FAILURE marks the test
// as failed but does not stop it, so the false has to be passed on.
bool Fail(MYSQL* conn, const std::string& sql)
{
    ADD_FAILURE() << "test database: #" << mysql_errno(conn) << ": " << mysql_error(conn) << "\n  in: " << Shorten(sql);
    return false;
}

MYSQL* Connection()
{
    State& s = TheState();
    if (!s.open)
        ADD_FAILURE() << "test database used before TestDatabase::Open";
    return s.open ? s.conn : nullptr;
}

}  // namespace

bool TestDatabase::Open(std::string& error)
{
    State& s = TheState();
    // Each step below is guarded by what it leaves in the state, so an Open that failed halfway
    // can be called again: a live connection and a created database are used again, not made
    // twice.
    if (s.open)
        return true;

    s.host = Setting("QAX_DB_HOST", QAX_DEFAULT_DB_HOST);
    s.user = Setting("QAX_DB_USER", QAX_DEFAULT_DB_USER);
    s.pass = Setting("QAX_DB_PASS", QAX_DEFAULT_DB_PASS);
    const std::string port = Setting("QAX_DB_PORT", QAX_DEFAULT_DB_PORT);
    s.port = static_cast<uint16_t>(std::strtoul(port.c_str(), nullptr, 10));
    s.where = "test database server " + s.host + ":" + port + " (user " + s.user +
              "; start it with scripts/db.sh start): ";
    const std::string& where = s.where;

    auto failed = [&](const char* what) {
        // The message is read before mysql_close, which frees the handle that holds it. The null
        // pointer then makes the next Open connect anew.
        error = std::string(what) + " the " + where + mysql_error(s.conn);
        mysql_close(s.conn);
        s.conn = nullptr;
        return false;
    };
    if (s.conn == nullptr) {
        s.conn = mysql_init(nullptr);
        s.owner = getpid();
        // No database is named because it does not exist yet. CLIENT_MULTI_STATEMENTS is what lets
        // Exec send a whole SQL file as one text.
        if (mysql_real_connect(s.conn, s.host.c_str(), s.user.c_str(), s.pass.c_str(), nullptr, s.port, nullptr,
                               CLIENT_MULTI_STATEMENTS) == nullptr)
            return failed("cannot reach");
        mysql_set_character_set(s.conn, "utf8mb4");
    }
    if (s.name.empty()) {
        std::ostringstream name;
        // The time is there because process IDs get reused: a database left behind by a killed
        // process would otherwise clash with the new name.
        name << "qaxtest_" << getpid() << "_" << std::time(nullptr);
        const std::string create = "CREATE DATABASE `" + name.str() + "` CHARACTER SET utf8mb4";
        if (mysql_real_query(s.conn, create.data(), create.size()) != 0)
            return failed("cannot create the database on");
        // Set only once the database exists, so the destructor drops nothing this process did not
        // create.
        s.name = name.str();
    }
    if (mysql_select_db(s.conn, s.name.c_str()) != 0)
        return failed("cannot use the database on");

    if (!ReopenCore(error))
        return false;
    s.open = true;
    return true;
}

const std::string& TestDatabase::Host() { return TheState().host; }
uint16_t TestDatabase::Port() { return TheState().port; }
const std::string& TestDatabase::User() { return TheState().user; }
const std::string& TestDatabase::Password() { return TheState().pass; }

// Reads the settings Open stored, so they must be filled in first; Open itself calls this last,
// before it marks the state open.
bool TestDatabase::ReopenCore(std::string& error)
{
    const State& s = TheState();
    DBErrorInfo err;
    if (!DBcore::get()->Open(err, s.host.c_str(), s.user.c_str(), s.pass.c_str(), s.name.c_str(), s.port)) {
        error = "DBcore cannot open the " + s.where + err.c_str();
        return false;
    }
    return true;
}

const std::string& TestDatabase::Name()
{
    return TheState().name;
}

bool TestDatabase::Exec(const std::string& sql)
{
    MYSQL* conn = Connection();
    if (conn == nullptr)
        return false;
    if (mysql_real_query(conn, sql.data(), sql.size()) != 0)
        return Fail(conn, sql);
    // Every result has to be fetched before the connection takes another query. A null result is
    // normal for a statement without columns (field count 0) and an error otherwise;
    // mysql_next_result gives 0 for another result, -1 at the end and a positive number when a
    // later statement failed.
    for (;;) {
        MYSQL_RES* res = mysql_store_result(conn);
        if (res != nullptr)
            mysql_free_result(res);
        else if (mysql_field_count(conn) != 0)
            return Fail(conn, sql);
        const int next = mysql_next_result(conn);
        if (next > 0)
            return Fail(conn, sql);
        if (next < 0)
            return true;
    }
}

bool TestDatabase::QueryValue(const std::string& sql, std::string& value)
{
    MYSQL* conn = Connection();
    if (conn == nullptr)
        return false;
    // Takes a single statement: one result is fetched here, and the rest of a longer text would
    // stay pending on the connection.
    if (mysql_real_query(conn, sql.data(), sql.size()) != 0)
        return Fail(conn, sql);
    MYSQL_RES* res = mysql_store_result(conn);
    if (res == nullptr)
        return Fail(conn, sql);
    MYSQL_ROW row = mysql_fetch_row(res);
    const bool found = (row != nullptr && mysql_num_fields(res) > 0);
    if (found) {
        // The length comes from the server, so a value with zero bytes inside is copied whole.
        const unsigned long* lengths = mysql_fetch_lengths(res);
        value = row[0] == nullptr ? std::string("NULL") : std::string(row[0], lengths[0]);
    } else {
        ADD_FAILURE() << "test database: no row from " << Shorten(sql);
    }
    mysql_free_result(res);
    return found;
}

bool TestDatabase::LoadSQLFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "test database: cannot read " << path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const bool ok = Exec(text.str());
    if (!ok)
        ADD_FAILURE() << "test database: loading " << path << " failed";
    return ok;
}

bool TestDatabase::LoadSQLFolder(const std::string& path)
{
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
        ADD_FAILURE() << "test database: cannot list " << path;
        return false;
    }
    std::vector<std::string> files;
    while (const dirent* entry = readdir(dir)) {
        const std::string file = entry->d_name;
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".sql") == 0)
            files.push_back(file);
    }
    closedir(dir);
    // readdir gives no fixed order. The names are compared as text, so "10.sql" runs before
    // "2.sql"; files that depend on each other need numbers of equal width.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files)
        if (!LoadSQLFile(path + "/" + file))
            return false;
    return true;
}

bool TestDatabase::LoadSeed()
{
    // The static keeps a failure as well: after one, later calls answer false without trying
    // again. The seed is not loaded when the schema fails.
    static const bool loaded = LoadSQLFolder(SourcePath("db/schema")) && LoadSQLFolder(SourcePath("db/seed"));
    return loaded;
}

std::string TestDatabase::SourcePath(const std::string& relative)
{
    return std::string(QAX_SOURCE_DIR) + "/" + relative;
}

void DatabaseTest::SetUp()
{
    std::string error;
    ASSERT_TRUE(TestDatabase::Open(error)) << error;
}

CommitsRefused::CommitsRefused()
{
    EXPECT_TRUE(TestDatabase::Exec("BACKUP STAGE START; BACKUP STAGE BLOCK_COMMIT"));
    DBErrorInfo err;
    // SET SESSION reaches only the session DBcore has now; a new connection starts with the
    // server's default again.
    EXPECT_TRUE(DBcore::get()->RunStatement(err, "SET SESSION lock_wait_timeout = 0")) << err.c_str();
}

CommitsRefused::~CommitsRefused()
{
    EXPECT_TRUE(TestDatabase::Exec("BACKUP STAGE END"));
    // The refused commit dropped DBcore's connection; a session that committed nothing waits again.
    DBErrorInfo err;
    DBcore::get()->RunStatement(err, "SET SESSION lock_wait_timeout = DEFAULT");
}
