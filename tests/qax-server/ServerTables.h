#ifndef QAX_TESTS_QAXSERVER_SERVERTABLES_H
#define QAX_TESTS_QAXSERVER_SERVERTABLES_H

#include <string>

#include <gtest/gtest.h>

#include "support/TestDatabase.h"

// The server's own tables that the login and the status updates use, with
// only the columns they read and write.
inline void CreateAccountTables()
{
    ASSERT_TRUE(TestDatabase::Exec(
        "CREATE TABLE account ("
        " accountID INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,"
        " accountName VARCHAR(100) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin NOT NULL UNIQUE,"
        " password VARCHAR(255) NOT NULL DEFAULT '', hash BINARY(20) NULL DEFAULT NULL,"
        " role BIGINT UNSIGNED NOT NULL DEFAULT 0, online TINYINT NOT NULL DEFAULT 0,"
        " banned TINYINT NOT NULL DEFAULT 0, logonCount INT UNSIGNED NOT NULL DEFAULT 0,"
        " lastLogin VARCHAR(32) NULL DEFAULT NULL);"
        "CREATE TABLE character_ (characterID INT UNSIGNED NOT NULL PRIMARY KEY, online TINYINT NOT NULL DEFAULT 0);"
        "CREATE TABLE srvStatus (config_name VARCHAR(64) NOT NULL PRIMARY KEY, config_value BIGINT NOT NULL DEFAULT 0);"
        "CREATE TABLE liveupdates (updateID INT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
        " updateName VARCHAR(100) NOT NULL DEFAULT '', description TEXT NULL,"
        " machoVersionMin INT NOT NULL DEFAULT 0, machoVersionMax INT NOT NULL DEFAULT 0,"
        " buildNumberMin INT NOT NULL DEFAULT 0, buildNumberMax INT NOT NULL DEFAULT 0,"
        " methodName VARCHAR(100) NOT NULL DEFAULT '', objectID VARCHAR(100) NOT NULL DEFAULT '',"
        " codeType VARCHAR(50) NOT NULL DEFAULT '', code BLOB NULL)"));
}

// A value of the test database as text ("NULL" for SQL NULL, "<none>" without a row).
inline std::string DBValue(const std::string& sql)
{
    std::string value;
    if (!TestDatabase::QueryValue(sql, value))
        return "<none>";
    return value;
}

#endif
