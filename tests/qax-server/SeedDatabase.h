#ifndef QAX_TESTS_QAXSERVER_SEEDDATABASE_H
#define QAX_TESTS_QAXSERVER_SEEDDATABASE_H

#include <cstdio>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "qax-common/python/PyRep.h"
#include "support/TestDatabase.h"

// Base of tests that read the game database: the process's test database holds
// db/schema and db/seed, loaded once per process. Tests that change rows put
// them back (or use ids of their own) so that later tests of the process see the seed.
class SeedDatabaseTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(TestDatabase::LoadSeed());
    }

    static std::string Value(const std::string& sql)
    {
        std::string v;
        EXPECT_TRUE(TestDatabase::QueryValue(sql, v)) << sql;
        return v;
    }
};

// SQL that copies the row of table whose key column is from as a new row, with the
// assignments of sets ("itemID = 140000050, itemName = 'Payee'") applied to the copy.
// Generated columns are left to the table.
inline std::string CopyRowSql(const char* table, const char* key, uint32_t from, const std::string& sets)
{
    const std::string t = std::string(table) + "_copy";
    return "CREATE TEMPORARY TABLE " + t + " AS SELECT * FROM " + table + " WHERE " + key + " = " +
           std::to_string(from) + "; UPDATE " + t + " SET " + sets +
           "; SET @copy_columns = (SELECT GROUP_CONCAT(CONCAT('`', COLUMN_NAME, '`') ORDER BY ORDINAL_POSITION)"
           " FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '" + table +
           "' AND IS_GENERATED = 'NEVER'); SET @copy_sql = CONCAT('INSERT INTO " + table + " (', @copy_columns,"
           " ') SELECT ', @copy_columns, ' FROM " + t + "'); PREPARE copy_row FROM @copy_sql; EXECUTE copy_row;"
           " DEALLOCATE PREPARE copy_row; DROP TEMPORARY TABLE " + t + ";";
}

// A scalar as text, for comparisons that do not care whether a column came as Int or Long:
// integers and reals in decimal, strings as they are, None as "None".
inline std::string ValueText(const PyRep* v)
{
    if (v == nullptr)
        return "NULL";
    if (v->IsInt())
        return std::to_string(v->AsInt()->value());
    if (v->IsLong())
        return std::to_string(v->AsLong()->value());
    if (v->IsBool())
        return v->AsBool()->value() ? "1" : "0";
    if (v->IsFloat()) {
        char buf[64];
        std::snprintf(buf, sizeof(buf), "%.6g", v->AsFloat()->value());
        return buf;
    }
    if (v->IsString())
        return v->AsString()->content();
    if (v->IsWString())
        return v->AsWString()->content();
    if (v->IsNone())
        return "None";
    return v->TypeName();
}

// What fn writes to the console (typed log lines included).
inline std::string CapturedOutput(const std::function<void()>& fn)
{
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

#endif
