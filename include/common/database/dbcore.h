#ifndef QAX_COMMON_DATABASE_DBCORE_H
#define QAX_COMMON_DATABASE_DBCORE_H

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <mysql.h>

#include "common/database/dbtype.h"
#include "common/threading/Mutex.h"
#include "common/utils/Singleton.h"

// Error of a database call; a new or cleared record reads 0, "No Error".
class DBErrorInfo
{
public:
    DBErrorInfo();

    void SetError(uint32_t err, const char* text);
    void ClearError();

    uint32_t GetErrNo() const { return mErrNo; }
    const char* c_str() const { return mErrStr.c_str(); }

private:
    std::string mErrStr;
    uint32_t mErrNo;
};

class DBResultSet;

// One fetched row, borrowed from its result set: valid until the next GetRow or
// Rewind on that set. Fields are the client's texts; a null field is SQL NULL.
// The typed getters read NULL as 0 (false for GetBool).
class DBRowView
{
public:
    DBRowView();

    uint32_t ColumnCount() const;
    const char* ColumnName(uint32_t index) const;
    DBTYPE ColumnType(uint32_t index) const;

    bool IsNull(uint32_t index) const;
    const char* GetText(uint32_t index) const;
    uint32_t ColumnLength(uint32_t index) const;
    // The field's bytes with their full length (zero bytes kept); empty for NULL.
    std::string GetString(uint32_t index) const;

    // C integer literals with automatic base ("0x1F", "010"), saturated at the type's limits.
    int32_t GetInt(uint32_t index) const;
    uint32_t GetUInt(uint32_t index) const;
    int64_t GetInt64(uint32_t index) const;
    uint64_t GetUInt64(uint32_t index) const;
    float GetFloat(uint32_t index) const;
    double GetDouble(uint32_t index) const;
    // True when the first byte is 0x01 (a BIT(1) column arrives as one raw byte).
    bool GetBool(uint32_t index) const;

private:
    friend class DBResultSet;

    void _Check(uint32_t index) const;

    MYSQL_ROW mRow;
    unsigned long* mLengths;
    const DBResultSet* mResult;
};

// The stored result of a query, read row by row.
class DBResultSet
{
public:
    DBResultSet();
    ~DBResultSet();
    DBResultSet(const DBResultSet&) = delete;
    DBResultSet& operator=(const DBResultSet&) = delete;

    bool GetRow(DBRowView& into);
    void Rewind();

    uint32_t ColumnCount() const { return mColumnCount; }
    const char* ColumnName(uint32_t index) const;
    // Fails the check "DBTYPE_ERROR != result" for unmapped types (DECIMAL, DATE, ...): cast them in the SQL.
    DBTYPE ColumnType(uint32_t index) const;
    bool IsColumnUnsigned(uint32_t index) const;
    bool IsColumnBinary(uint32_t index) const;
    uint32_t GetRowCount() const;

    // The query's error.
    DBErrorInfo error;

private:
    friend class DBcore;

    // Takes over *res (and nulls it); frees the previous result.
    void _SetResult(MYSQL_RES** res, uint32_t colCount);
    const MYSQL_FIELD* _Field(uint32_t index) const;

    uint32_t mColumnCount;
    MYSQL_RES* mResult;
    std::vector<MYSQL_FIELD*> mFields;
};

// The server's one connection to its database. Every call that talks to the
// server holds the core's mutex for its whole run, reconnect and retry included.
//
// A call that fails leaves the state at Error, and the next call reconnects first.
// "Server gone away" (2006) means the text never reached the server: the call
// reconnects and sends it once more. "Lost connection during the query" (2013)
// is retried the same way for reads (the RunQuery forms) only; a statement may
// already have been applied and is reported as failed, never run twice.
//
// SQL longer than the buffers (kQueryMaxLength for queries, qax::kMaxFormattedLength
// for statements) is refused with kErrTooLong and a log line; it is never cut.
//
// SQL carrying secrets (passwords, password hashes) goes through the *Redacted
// forms: their log lines show logText (or "<redacted>" when it is null) in place
// of the SQL, and server error texts, which may quote parts of the SQL, are cut
// at their first quote, in the log and in the returned error record alike.
//
// Transactions (BeginTransaction .. CommitTransaction, or DBTransaction below)
// are all or nothing. Inside one nothing reconnects and nothing is sent twice:
// once its connection is lost or any call in it fails, the transaction has
// failed; every later statement fails unsent (kErrTransactionFailed), and the
// commit answers false and rolls back. A transaction belongs to the thread that
// began it: the core's mutex stays held until it ends. Transactions nest: an
// inner begin joins the open one, an inner commit only counts down, an inner
// rollback fails the whole.
//
// A transaction costs as few round trips as it can: its begin, and the statements
// whose only outcome is the transaction's (QueueStatement), wait and go to the
// server together with its next statement, query or commit, as one text of several
// statements. So a transaction of writes alone is one round trip, and one that
// never sent anything costs none. The connection takes texts of several statements
// for this; every text of a client is escaped (Escape), so none can end a statement.
class DBcore : public Singleton<DBcore>
{
public:
    enum State : uint32_t { Disconnected = 0, Connected = 1, Error = 2 };

    // Longest query text of the RunQuery forms.
    static constexpr uint32_t kQueryMaxLength = 16384;
    // Error numbers set by the core itself.
    static constexpr uint32_t kErrNoResult = 0xFFFF;  // a query produced no columns
    static constexpr uint32_t kErrTooLong = 0xFFFE;   // the SQL did not fit and was not sent
    static constexpr uint32_t kErrNoHost = 2005;      // no host configured (the client's "unknown host")
    static constexpr uint32_t kErrTransactionFailed = 0xFFFD;  // the open transaction failed; not sent
    static constexpr uint32_t kErrNoRow = 0xFFFC;              // RunQueryRow: the query found no row
    static constexpr uint32_t kErrNotOneRow = 0xFFFB;          // QueueStatementOneRow outside a transaction
    // Longest text of queued statements before they go on their own.
    static constexpr size_t kQueueMaxLength = 1 << 20;

    explicit DBcore(bool compress = false, bool ssl = false);
    ~DBcore();

    // A connection of its own with the parameters this one was opened with, for another
    // thread (DBcore::get() stays the server's); null, err set, when it does not connect.
    std::unique_ptr<DBcore> OpenAnother(DBErrorInfo& err);

    // Stores the parameters and connects; while connected the new parameters only take
    // effect at the next reconnect. On failure err holds the number and "#%i: %s".
    bool Open(DBErrorInfo& err, const char* host, const char* user, const char* password, const char* db,
              uint16_t port, bool compress = false, bool ssl = false);
    // The same, with the number and text (at least 512 bytes) given out directly.
    bool Open(const char* host, const char* user, const char* password, const char* db, uint16_t port,
              int32_t& errnum, char* errmsg, bool compress = false, bool ssl = false);

    // Row-returning SQL; the whole result is stored into `into`. A statement without
    // columns fails with kErrNoResult, "DBcore::RunQuery: No Result".
    bool RunQuery(DBResultSet& into, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    bool RunQueryRedacted(DBResultSet& into, const char* logText, const char* fmt, ...)
        __attribute__((format(printf, 4, 5)));
    // The same for one row: true with row holding the first row (valid while into lives).
    // False when the query failed (into.error says why) or found no row (into.error holds
    // kErrNoRow, "No row"; an empty result does not fail a transaction).
    bool RunQueryRow(DBResultSet& into, DBRowView& row, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
    // RunQueryRow that logs on DATABASE__ERROR why it gives no row: no row logs notFound with
    // the key; a failure logs failure with the key (when it holds %u) and the database's error.
    bool RunQueryRowOrLog(DBResultSet& into, DBRowView& row, uint32_t key, const char* failure,
                          const char* notFound, const char* fmt, ...) __attribute__((format(printf, 7, 8)));
    // Raw form. Every output is optional; *result (freed by the caller with mysql_free_result)
    // is asked for a read. Without a result wanted, any rows are discarded.
    bool RunQuery(const char* query, uint32_t querylen, char* errbuf = nullptr, MYSQL_RES** result = nullptr,
                  uint32_t* affectedRows = nullptr, uint32_t* insertId = nullptr, int32_t* errnum = nullptr,
                  bool retry = true);

    // Statements without rows (writes); any rows a statement does return are discarded.
    bool RunStatement(DBErrorInfo& err, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    bool RunStatementAffectedRows(DBErrorInfo& err, uint32_t& affectedRows, const char* fmt, ...)
        __attribute__((format(printf, 4, 5)));
    bool RunStatementInsertID(DBErrorInfo& err, uint32_t& insertId, const char* fmt, ...)
        __attribute__((format(printf, 4, 5)));
    bool RunStatementRedacted(DBErrorInfo& err, const char* logText, const char* fmt, ...)
        __attribute__((format(printf, 4, 5)));
    bool RunStatementInsertIDRedacted(DBErrorInfo& err, uint32_t& insertId, const char* logText, const char* fmt,
                                      ...) __attribute__((format(printf, 5, 6)));
    // Inside a transaction: a statement whose only outcome is the transaction's, formatted
    // now and sent with the transaction's next statement, query or commit; when it fails
    // there, the transaction fails. Outside one it runs at once, as RunStatement. Never for
    // SQL that carries secrets.
    bool QueueStatement(DBErrorInfo& err, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    // The same for a statement that must find exactly one row (matched, not only changed):
    // any other count fails the transaction.
    bool QueueStatementOneRow(DBErrorInfo& err, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

    // Escapes text for use inside a single-quoted SQL literal ('%s'; connection-aware).
    // Every text that reaches SQL from a client or from stored data goes through it.
    void Escape(std::string& to, const std::string& from);
    std::string Escape(const std::string& from);
    // The same on raw bytes; `to` holds at least 2 * length + 1 bytes. Returns the escaped length.
    unsigned long EscapeRaw(char* to, const char* from, unsigned long length);
    // No single quote and no backslash.
    static bool IsSafeText(const char* text);

    // False when no transaction could begin (or the one it would join has failed).
    bool BeginTransaction(DBErrorInfo& err);
    // The outermost commit sends COMMIT; false (and rolled back) when the transaction
    // failed. An inner commit answers whether the transaction still stands.
    bool CommitTransaction(DBErrorInfo& err);
    void RollbackTransaction();
    bool InTransaction() const { return mTxDepth != 0; }
    // Memory that follows the open transaction: undo runs (newest first) when it rolls
    // back or its commit fails, done runs (oldest first) once it is committed. Outside a
    // transaction done runs at once and undo is dropped.
    void AtRollback(std::function<void()> undo);
    void AtCommit(std::function<void()> done);

    // Pings the server when the mutex is free at once; does nothing otherwise.
    void Ping();
    State GetState() const { return mState; }
    // SQL texts sent to the server so far (each try of a retried one counts), transaction
    // control included: what a piece of work costs the database, in statements.
    uint64_t StatementsSent() const { return mStatementsSent.load(); }

private:
    DBcore(Unregistered, bool compress, bool ssl);
    bool _Connect(int32_t* errnum = nullptr, char* errmsg = nullptr);
    bool _Open(const char* host, const char* user, const char* password, const char* db, uint16_t port,
               bool compress, bool ssl, int32_t* errnum, char* errmsg);
    // The caller holds the mutex. logText null: the SQL itself is logged. In a transaction
    // the queued statements go first, in the same text; the caller's result is the last.
    bool _Query(DBErrorInfo& err, const char* query, uint32_t querylen, bool retry, bool isRead,
                const char* logText);
    // Sends the text and steps over the results of its first `queued` statements; false
    // with *failed at the index of the statement that failed.
    bool _Send(const char* text, uint32_t length, uint32_t queued, uint32_t* failed);
    void _QueryFailed(DBErrorInfo& err, const char* query, uint32_t querylen, const char* logText);
    // Drops the results still waiting, of every statement of the last text.
    void _DiscardResult();
    bool _QueueVA(DBErrorInfo& err, bool oneRow, const char* fmt, va_list ap);
    // Appends one statement to the queue of the open transaction.
    void _Enqueue(const char* text, size_t length);
    void _ClearQueue();
    // The first row of a query that ran (false when it did not): into.error holds kErrNoRow
    // without one.
    bool _FirstRow(bool ran, DBResultSet& into, DBRowView& row);
    // Each takes the mutex and runs its *Locked form.
    bool _RunQueryVA(DBResultSet& into, const char* logText, const char* fmt, va_list ap);
    bool _RunStatementVA(DBErrorInfo& err, uint32_t* affectedRows, uint32_t* insertId, const char* logText,
                         const char* fmt, va_list ap);
    bool _RunQueryLocked(DBResultSet& into, const char* logText, const char* fmt, va_list ap);
    bool _RunStatementLocked(DBErrorInfo& err, uint32_t* affectedRows, uint32_t* insertId, const char* logText,
                             const char* fmt, va_list ap);
    bool _RunRawLocked(const char* query, uint32_t querylen, char* errbuf, MYSQL_RES** result,
                       uint32_t* affectedRows, uint32_t* insertId, int32_t* errnum, bool retry);
    // A call answering false inside a transaction fails it.
    bool _Checked(bool ok);
    // Ends the outermost transaction on the server: ROLLBACK, or dropping the
    // connection when it is not sound (the server then rolls back).
    void _AbandonTransaction();

    MYSQL* mSql;
    Mutex mMutex;
    State mState;

    std::string mHost;
    std::string mUser;
    std::string mPassword;
    std::string mDB;
    uint16_t mPort;
    bool mCompress;
    bool mSSL;

    // Ends the outermost transaction: releases its hold on the mutex and the caller's
    // lock, then runs the work that follows the outcome.
    void _EndTransaction(MutexLock& lock, bool committed);

    // Open transaction levels (0: none), whether the transaction failed, whether any of it
    // reached the server, and the work that follows its outcome.
    uint32_t mTxDepth = 0;
    bool mTxFailed = false;
    bool mTxSent = false;
    std::atomic<uint64_t> mStatementsSent{0};
    // The statements that wait for the transaction's next round trip, ';'-separated, and
    // where each one ends in the text.
    std::string mQueued;
    std::vector<size_t> mQueuedEnds;
    std::vector<std::function<void()>> mTxUndo;
    std::vector<std::function<void()>> mTxDone;
};

// One transaction for a scope: Commit ends it; leaving the scope without a
// successful Commit (an early return, a throw) rolls it back. A guard inside
// another joins its transaction; one left uncommitted makes the outer Commit fail.
class DBTransaction
{
public:
    DBTransaction();
    ~DBTransaction();
    DBTransaction(const DBTransaction&) = delete;
    DBTransaction& operator=(const DBTransaction&) = delete;

    // Whether the transaction could begin.
    bool Begun() const { return mBegun; }
    // True when the statements are (or, for an inner guard, may yet be) committed.
    bool Commit();

private:
    bool mBegun;
    bool mDone;
};

// A question about a list of ids, asked in a few queries whatever its length: query
// holds one %s where an IN list goes and is run once per IDListTexts run of ids; column 0
// of every row goes into into. False when a run fails (error holds why).
bool RunQueryForIDs(const std::string& query, const std::vector<uint32_t>& ids, std::set<uint32_t>& into,
                    std::string& error);
// The rows of table (a literal) whose column (a literal) holds key; false on a query error
// (logged on DATABASE__ERROR).
bool CountRowsOf(const char* table, const char* column, uint32_t key, uint32_t& count);

#endif
