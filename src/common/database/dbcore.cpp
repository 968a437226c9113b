/*
 * Runs SQL over a single MySQL connection and turns its results into typed rows. Reads and
 * statements take the mutex, format their text and pass through _Query, which connects when
 * needed, sends, and repeats a call once if the connection turns out to be gone. A transaction
 * holds the mutex from begin to end and collects queued statements as one text, which travels in
 * front of the next read, direct statement or commit. Depth, failed and sent flags decide whether
 * a statement may still go out or reconnect. A result set owns the stored rows, and row views only
 * point into it, so they must not outlive it.
 */
#include "common/database/dbcore.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <errmsg.h>

#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "common/utils/Assert.h"
#include "common/utils/Misc.h"
#include "common/utils/StrUtils.h"

namespace {

// Callers pass errmsg and errbuf without a size, so a buffer handed to Open or the raw RunQuery
// must hold at least this many bytes.
const size_t kErrMsgSize = 512;
// MySQL's number for the binary character set, which tells a BLOB from a TEXT column, as both
// arrive with the same field type.
const unsigned int kBinaryCharset = 63;
const char* const kRedacted = "<redacted>";

// Rows 0..26: MySQL field types 0..16 and 246..255 (shifted down by 229).
const DBTYPE kSignedTypes[27] = {
    DBTYPE_ERROR,    // DECIMAL
    DBTYPE_I1,       // TINY
    DBTYPE_I2,       // SHORT
    DBTYPE_I4,       // LONG
    DBTYPE_R4,       // FLOAT
    DBTYPE_R8,       // DOUBLE
    DBTYPE_ERROR,    // NULL
    DBTYPE_FILETIME, // TIMESTAMP
    DBTYPE_I8,       // LONGLONG
    DBTYPE_I4,       // INT24
    DBTYPE_ERROR,    // DATE
    DBTYPE_ERROR,    // TIME
    DBTYPE_ERROR,    // DATETIME
    DBTYPE_ERROR,    // YEAR
    DBTYPE_ERROR,    // NEWDATE
    DBTYPE_ERROR,    // VARCHAR
    DBTYPE_BOOL,     // BIT
    DBTYPE_ERROR,    // NEWDECIMAL
    DBTYPE_ERROR,    // ENUM
    DBTYPE_ERROR,    // SET
    DBTYPE_WSTR,     // TINY_BLOB
    DBTYPE_WSTR,     // MEDIUM_BLOB
    DBTYPE_WSTR,     // LONG_BLOB
    DBTYPE_WSTR,     // BLOB
    DBTYPE_WSTR,     // VAR_STRING
    DBTYPE_WSTR,     // STRING
    DBTYPE_ERROR,    // GEOMETRY
};

// Types without an unsigned twin pass through, so an unsigned FLOAT stays DBTYPE_R4.
DBTYPE UnsignedType(DBTYPE signedType)
{
    switch (signedType) {
    case DBTYPE_I1: return DBTYPE_UI1;
    case DBTYPE_I2: return DBTYPE_UI2;
    case DBTYPE_I4: return DBTYPE_UI4;
    case DBTYPE_I8: return DBTYPE_UI8;
    default: return signedType;
    }
}

// The server's error text; for redacted calls cut at the first quote, since server
// texts quote values and fragments of the SQL.
std::string ErrorText(MYSQL* sql, const char* logText)
{
    std::string text = mysql_error(sql);
    if (logText != nullptr) {
        // For example, "Duplicate entry 'bob' for key" becomes "Duplicate entry <redacted>". A
        // text without a quote is kept whole.
        const size_t quote = text.find_first_of("'\"`");
        if (quote != std::string::npos)
            text = text.substr(0, quote) + kRedacted;
    }
    return text;
}

// strtoul as it reads on a 32-bit long: "-n" wraps modulo 2^32, overflow saturates.
uint32_t ParseUInt32(const char* text)
{
    // Skips the white space that strtoull skips too, only to learn whether a minus sign follows.
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    const bool negative = (*p == '-');
    // strtoull sets errno on overflow but does not clear it, so an old ERANGE would otherwise
    // saturate a good value.
    errno = 0;
    // Base 0 reads "0x10" as 16 and "010" as 8.
    const unsigned long long v = std::strtoull(text, nullptr, 0);
    if (errno == ERANGE)
        return UINT32_MAX;
    // strtoull returns "-1" as 2^64 - 1. Negating that gives magnitude 1, which then wraps to
    // 4294967295, while "-5000000000" has a magnitude above 32 bits and saturates.
    const unsigned long long magnitude = negative ? 0ULL - v : v;
    if (magnitude > UINT32_MAX)
        return UINT32_MAX;
    return negative ? 0U - static_cast<uint32_t>(magnitude) : static_cast<uint32_t>(magnitude);
}

}  // namespace

/* DBErrorInfo */

DBErrorInfo::DBErrorInfo()
{
    ClearError();
}

void DBErrorInfo::SetError(uint32_t err, const char* text)
{
    mErrNo = err;
    mErrStr = text;
}

void DBErrorInfo::ClearError()
{
    mErrNo = 0;
    mErrStr = "No Error";
}

/* DBRowView */

DBRowView::DBRowView() : mRow(nullptr), mLengths(nullptr), mResult(nullptr) {}

// A view that no GetRow has filled has no result, so reading it fails the assertion here instead
// of following a null row.
void DBRowView::_Check(uint32_t index) const
{
    QAX_ASSERT(mResult != nullptr && index < mResult->ColumnCount());
}

uint32_t DBRowView::ColumnCount() const
{
    QAX_ASSERT(mResult != nullptr);
    return mResult->ColumnCount();
}

const char* DBRowView::ColumnName(uint32_t index) const
{
    _Check(index);
    return mResult->ColumnName(index);
}

DBTYPE DBRowView::ColumnType(uint32_t index) const
{
    _Check(index);
    return mResult->ColumnType(index);
}

bool DBRowView::IsNull(uint32_t index) const
{
    _Check(index);
    return mRow[index] == nullptr;
}

// Null for SQL NULL. The pointer leads into the stored result, so copy the text if it must outlive
// the result set.
const char* DBRowView::GetText(uint32_t index) const
{
    _Check(index);
    return mRow[index];
}

// Zero for NULL as well as for an empty value, so IsNull is what tells them apart.
uint32_t DBRowView::ColumnLength(uint32_t index) const
{
    _Check(index);
    return static_cast<uint32_t>(mLengths[index]);
}

// Copies by length, so zero bytes inside binary data survive. NULL comes back as an empty string.
std::string DBRowView::GetString(uint32_t index) const
{
    if (IsNull(index))
        return std::string();
    return std::string(mRow[index], mLengths[index]);
}

// Clamps where long is wider than 32 bits: "3000000000" gives 2147483647. NULL gives 0.
int32_t DBRowView::GetInt(uint32_t index) const
{
    if (IsNull(index))
        return 0;
    const long v = std::strtol(mRow[index], nullptr, 0);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

uint32_t DBRowView::GetUInt(uint32_t index) const
{
    return IsNull(index) ? 0 : ParseUInt32(mRow[index]);
}

int64_t DBRowView::GetInt64(uint32_t index) const
{
    return IsNull(index) ? 0 : static_cast<int64_t>(std::strtoll(mRow[index], nullptr, 0));
}

uint64_t DBRowView::GetUInt64(uint32_t index) const
{
    return IsNull(index) ? 0 : static_cast<uint64_t>(std::strtoull(mRow[index], nullptr, 0));
}

float DBRowView::GetFloat(uint32_t index) const
{
    return static_cast<float>(GetDouble(index));
}

double DBRowView::GetDouble(uint32_t index) const
{
    return IsNull(index) ? 0.0 : std::strtod(mRow[index], nullptr);
}

// Meant for BIT columns, whose value arrives as raw bytes: the byte 1 is true. The text "1" of an
// integer column is byte 0x31 and reads as false.
bool DBRowView::GetBool(uint32_t index) const
{
    return !IsNull(index) && mLengths[index] > 0 && mRow[index][0] == '\x01';
}

/* DBResultSet */

DBResultSet::DBResultSet() : mColumnCount(0), mResult(nullptr) {}

DBResultSet::~DBResultSet()
{
    _SetResult(nullptr, 0);
}

// Frees the old result and takes over *res, which is nulled so that the caller cannot free it too.
// Passing null just empties the set, as the destructor does.
void DBResultSet::_SetResult(MYSQL_RES** res, uint32_t colCount)
{
    // These pointers lead into the old result and would dangle once it is freed.
    mFields.clear();
    if (mResult != nullptr)
        mysql_free_result(mResult);
    mResult = nullptr;
    mColumnCount = 0;
    if (res == nullptr || *res == nullptr)
        return;

    mResult = *res;
    *res = nullptr;
    mColumnCount = colCount;
    mFields.resize(colCount);
    for (uint32_t i = 0; i < colCount; ++i)
        mFields[i] = mysql_fetch_field_direct(mResult, i);
}

// On false the view is left untouched, so after a read loop it still points at the last row.
bool DBResultSet::GetRow(DBRowView& into)
{
    if (mResult == nullptr)
        return false;
    MYSQL_ROW row = mysql_fetch_row(mResult);
    if (row == nullptr)
        return false;
    // The length array describes only the result's current row, so a view is good until the next
    // GetRow on the same set. Copy what must be kept longer.
    unsigned long* lengths = mysql_fetch_lengths(mResult);
    if (lengths == nullptr)
        return false;
    into.mRow = row;
    into.mLengths = lengths;
    into.mResult = this;
    return true;
}

// Going back works because the rows were stored on the client in full. Views filled earlier must
// be filled again.
void DBResultSet::Rewind()
{
    if (mResult != nullptr)
        mysql_data_seek(mResult, 0);
}

const MYSQL_FIELD* DBResultSet::_Field(uint32_t index) const
{
    QAX_ASSERT(index < mColumnCount);
    return mFields[index];
}

const char* DBResultSet::ColumnName(uint32_t index) const
{
    return _Field(index)->name;
}

DBTYPE DBResultSet::ColumnType(uint32_t index) const
{
    const MYSQL_FIELD* field = _Field(index);
    // 246..255 follow 0..16 in the table; anything between (e.g. 245, JSON) is unmapped.
    int t = static_cast<int>(field->type);
    // VAR_STRING is 253 and lands on row 24. The gap has to map to -1, since 245 - 229 would give
    // 16 and pass for BIT.
    if (t > 16)
        t = (t >= 246 && t <= 255) ? t - 229 : -1;
    DBTYPE result = DBTYPE_ERROR;
    if (t >= 0 && t <= 26) {
        result = kSignedTypes[t];
        if (IsColumnUnsigned(index))
            result = UnsignedType(result);
    }
    // A TEXT and a BLOB column both reach this point as DBTYPE_WSTR, and only the character set
    // separates them.
    if ((result == DBTYPE_STR || result == DBTYPE_WSTR) && IsColumnBinary(index))
        result = DBTYPE_BYTES;
    // Asking for the type of a DECIMAL, DATE or DATETIME column stops here. A query whose column
    // types are needed must cast them, as with SUM over integers, which MySQL answers as DECIMAL.
    QAX_ASSERT(DBTYPE_ERROR != result);
    return result;
}

bool DBResultSet::IsColumnUnsigned(uint32_t index) const
{
    return (_Field(index)->flags & UNSIGNED_FLAG) != 0;
}

bool DBResultSet::IsColumnBinary(uint32_t index) const
{
    return _Field(index)->charsetnr == kBinaryCharset;
}

uint32_t DBResultSet::GetRowCount() const
{
    return mResult == nullptr ? 0 : static_cast<uint32_t>(mysql_num_rows(mResult));
}

/* DBcore */

DBcore::DBcore(bool compress, bool ssl)
    : mSql(mysql_init(nullptr)), mState(Disconnected), mPort(0), mCompress(compress), mSSL(ssl)
{
    QAX_ASSERT(mSql != nullptr);
}

// Members as the constructor above sets them.
DBcore::DBcore(Unregistered tag, bool compress, bool ssl)
    : Singleton<DBcore>(tag), mSql(mysql_init(nullptr)), mState(Disconnected), mPort(0), mCompress(compress),
      mSSL(ssl)
{
    QAX_ASSERT(mSql != nullptr);
}

// The second core has its own connection and transaction state, so its statements stay outside a
// transaction open here. Null means that it could not connect, with the reason in err.
std::unique_ptr<DBcore> DBcore::OpenAnother(DBErrorInfo& err)
{
    std::unique_ptr<DBcore> other(new DBcore(Unregistered(), mCompress, mSSL));
    // Under this one's lock: its parameters stay as they are while the other connects.
    MutexLock lock(mMutex);
    if (!other->Open(err, mHost.c_str(), mUser.c_str(), mPassword.c_str(), mDB.c_str(), mPort, mCompress, mSSL))
        other.reset();
    return other;
}

DBcore::~DBcore()
{
    mysql_close(mSql);
}

bool DBcore::Open(DBErrorInfo& err, const char* host, const char* user, const char* password, const char* db,
                  uint16_t port, bool compress, bool ssl)
{
    int32_t errnum = 0;
    // _Connect empties this buffer first and fills it as "#number: text" on failure, so it is
    // readable on both paths.
    char errmsg[kErrMsgSize];
    const bool ok = _Open(host, user, password, db, port, compress, ssl, &errnum, errmsg);
    if (ok)
        err.ClearError();
    else
        err.SetError(static_cast<uint32_t>(errnum), errmsg);
    return ok;
}

bool DBcore::Open(const char* host, const char* user, const char* password, const char* db, uint16_t port,
                  int32_t& errnum, char* errmsg, bool compress, bool ssl)
{
    // _Connect writes the number only when it fails, so success has to be set beforehand.
    errnum = 0;
    return _Open(host, user, password, db, port, compress, ssl, &errnum, errmsg);
}

bool DBcore::_Open(const char* host, const char* user, const char* password, const char* db, uint16_t port,
                   bool compress, bool ssl, int32_t* errnum, char* errmsg)
{
    // The parameters are kept because later calls reconnect with them. While a connection is open
    // _Connect returns at once, so new values take effect at the next connect.
    MutexLock lock(mMutex);
    mHost = host;
    mUser = user;
    mPassword = password;
    mDB = db;
    mPort = port;
    mCompress = compress;
    mSSL = ssl;
    return _Connect(errnum, errmsg);
}

// The caller holds the mutex. Both output pointers may be null, as when _Query reconnects.
bool DBcore::_Connect(int32_t* errnum, char* errmsg)
{
    if (errmsg != nullptr)
        errmsg[0] = '\0';
    if (mState == Connected)
        return true;

    // A handle that has failed cannot simply be connected again, so it is replaced. In the
    // Disconnected state the handle is already fresh from mysql_init.
    if (mState == Error) {
        mysql_close(mSql);
        mSql = mysql_init(nullptr);
        QAX_ASSERT(mSql != nullptr);
    }

    if (mHost.empty()) {
        mState = Error;
        if (errnum != nullptr)
            *errnum = static_cast<int32_t>(kErrNoHost);
        if (errmsg != nullptr)
            std::snprintf(errmsg, kErrMsgSize, "#%i: %s", static_cast<int>(kErrNoHost), "no database host configured");
        return false;
    }

    sLog.Log("dbcore", "Connecting to\n\tDB:\t%s\n\tserver:\t%s:%d\n\tuser:\t%s", mDB.c_str(), mHost.c_str(),
             static_cast<int>(mPort), mUser.c_str());

    // Texts of several statements carry a transaction's queued statements.
    unsigned long flags = CLIENT_FOUND_ROWS | CLIENT_MULTI_STATEMENTS;
    if (mCompress)
        flags |= CLIENT_COMPRESS;
    if (mSSL)
        flags |= CLIENT_SSL;

    if (mysql_real_connect(mSql, mHost.c_str(), mUser.c_str(), mPassword.c_str(), mDB.c_str(), mPort, nullptr,
                           flags) != nullptr) {
        mState = Connected;
        // Setting it through the library also tells mysql_real_escape_string which character set
        // to escape for. If this fails, the open connection counts as failed and is replaced at
        // the next attempt.
        if (mysql_set_character_set(mSql, "utf8") == 0)
            return true;
    }

    mState = Error;
    const unsigned int number = mysql_errno(mSql);
    if (errnum != nullptr)
        *errnum = static_cast<int32_t>(number);
    if (errmsg != nullptr)
        std::snprintf(errmsg, kErrMsgSize, "#%i: %s", static_cast<int>(number), mysql_error(mSql));
    return false;
}

// Sends one text holding the queued statements and then the caller's own, and steps over the
// queued results so that the handle rests on the last one. On failure *failed is the index of the
// statement that broke: with two queued, 0 and 1 are theirs and 2 is the caller's.
bool DBcore::_Send(const char* text, uint32_t length, uint32_t queued, uint32_t* failed)
{
    *failed = 0;
    mStatementsSent += queued + 1;
    if (mysql_real_query(mSql, text, length) != 0)
        return false;
    for (uint32_t i = 0; i < queued; ++i) {
        if (mysql_field_count(mSql) != 0) {
            // A result set must be fetched before mysql_next_result may move on.
            MYSQL_RES* res = mysql_store_result(mSql);
            if (res != nullptr)
                mysql_free_result(res);
        }
        *failed = i + 1;
        // Any nonzero answer counts as failure, both an error and the -1 that means fewer results
        // arrived than statements were sent.
        if (mysql_next_result(mSql) != 0)
            return false;
    }
    return true;
}

// The caller holds the mutex. On true the result of the query is still pending on the connection,
// and the caller must store or discard it before the next call. isRead says the text may run twice
// without harm; a non-null logText replaces the SQL in the log.
bool DBcore::_Query(DBErrorInfo& err, const char* query, uint32_t querylen, bool retry, bool isRead,
                    const char* logText)
{
    const bool inTransaction = mTxDepth != 0;
    if (inTransaction && (mTxFailed || (mTxSent && mState != Connected))) {
        // The transaction lives on this connection alone: no reconnect, no second try.
        mTxFailed = true;
        _ClearQueue();
        err.SetError(kErrTransactionFailed, "DBcore: the transaction has failed; statement not sent");
        if (logText != nullptr)
            sLog.Error("DBCore Query", "Not sent, the transaction has failed: '%s'", logText);
        else
            sLog.Error("DBCore Query", "Not sent, the transaction has failed: '%.*s'", static_cast<int>(querylen),
                       query);
        return false;
    }
    // What waits goes first, in the same round trip.
    std::string text;
    std::vector<size_t> ends;
    uint32_t queued = 0;
    // Swapping empties the queue, so these statements cannot go out a second time by accident. The
    // ends stay at hand to find a failed statement in the joined text.
    if (inTransaction && !mQueuedEnds.empty()) {
        text.swap(mQueued);
        ends.swap(mQueuedEnds);
        queued = static_cast<uint32_t>(ends.size());
        text += ';';
        text.append(query, querylen);
    }
    const char* sent = queued != 0 ? text.data() : query;
    const uint32_t sentLength = queued != 0 ? static_cast<uint32_t>(text.size()) : querylen;
    // Until some of it reached the server a transaction may connect (and try again) as
    // any call: the server drops an unfinished transaction with its connection.
    const bool mayReconnect = !inTransaction || !mTxSent;
    // Set only after mayReconnect has been worked out, otherwise the first send of a transaction
    // could never connect.
    if (inTransaction)
        mTxSent = true;
    // The outcome is not checked: without a connection the send fails and the error handling after
    // it takes over.
    if (mayReconnect && mState != Connected)
        _Connect();

    uint32_t failed = 0;
    if (_Send(sent, sentLength, queued, &failed)) {
        err.ClearError();
        return true;
    }
    // The statement that failed, for the log.
    const char* shownText = query;
    uint32_t shownLength = querylen;
    const char* shownLog = logText;
    if (failed < queued) {
        // Ends are offsets just before each ';'. With ends 17 and 40 and failed 1, the statement
        // starts at 18 and is 22 characters long.
        const size_t from = failed == 0 ? 0 : ends[failed - 1] + 1;
        shownText = text.data() + from;
        shownLength = static_cast<uint32_t>(ends[failed] - from);
        // The log text describes only the caller's own statement, so a queued one is shown by its
        // SQL.
        shownLog = nullptr;
    }
    // Earlier statements already ran on this connection and would be lost with it, so repeating
    // this one alone would commit half the work.
    if (inTransaction && !mayReconnect) {
        mTxFailed = true;
        _QueryFailed(err, shownText, shownLength, shownLog);
        return false;
    }

    const unsigned int number = mysql_errno(mSql);
    // The connection is gone either way; the next attempt reconnects first.
    if (number == CR_SERVER_GONE_ERROR || number == CR_SERVER_LOST)
        mState = Error;

    // After 2006 the text never reached the server. After 2013 it may have run, so
    // only a read is sent again.
    if (retry && failed == 0 && (number == CR_SERVER_GONE_ERROR || (number == CR_SERVER_LOST && isRead))) {
        sLog.Error("DBCore", "Lost connection, attempting to recover....");
        // ends.back() is the end of the last queued statement, so the copy leaves out the final
        // ';' and the query, which the second call appends again.
        if (queued != 0) {
            // The queued statements go again with it.
            mQueued.assign(text, 0, ends.back());
            mQueuedEnds.swap(ends);
        }
        // The new connection starts the transaction over. Left set, this flag together with the
        // Error state would make the second call refuse the statement.
        if (inTransaction)
            mTxSent = false;
        // Passing false for retry limits this to one repeat.
        return _Query(err, query, querylen, false, isRead, logText);
    }

    if (inTransaction)
        mTxFailed = true;
    _QueryFailed(err, shownText, shownLength, shownLog);
    return false;
}

void DBcore::_QueryFailed(DBErrorInfo& err, const char* query, uint32_t querylen, const char* logText)
{
    // Any failed statement, even one with a syntax error, gives up the connection. The next call
    // outside a transaction starts on a new one, with no unread results left over.
    mState = Error;
    const unsigned int number = mysql_errno(mSql);
    const std::string text = ErrorText(mSql, logText);
    err.SetError(number, text.c_str());
    if (logText != nullptr)
        sLog.Error("DBCore Query", "#%d in '%s': %s", static_cast<int>(number), logText, text.c_str());
    else
        sLog.Error("DBCore Query", "#%d in '%.*s': %s", static_cast<int>(number), static_cast<int>(querylen), query,
                   text.c_str());
}

// Reads the current result and those after it. Leaving one unread would make the next command on
// the connection fail as out of sync.
void DBcore::_DiscardResult()
{
    do {
        if (mysql_field_count(mSql) != 0) {
            MYSQL_RES* res = mysql_store_result(mSql);
            if (res != nullptr)
                mysql_free_result(res);
        }
    } while (mysql_more_results(mSql) && mysql_next_result(mSql) == 0);
}

// Arguments are formatted in printf style and not escaped, so text values must go through Escape
// first.
bool DBcore::RunQuery(DBResultSet& into, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const bool ok = _RunQueryVA(into, nullptr, fmt, ap);
    va_end(ap);
    return ok;
}

// Gives an empty answer its own error number, so that callers can tell it from a query that
// failed.
bool DBcore::_FirstRow(bool ran, DBResultSet& into, DBRowView& row)
{
    if (!ran)
        return false;
    if (into.GetRow(row))
        return true;
    into.error.SetError(kErrNoRow, "No row");
    return false;
}

bool DBcore::RunQueryRow(DBResultSet& into, DBRowView& row, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const bool ok = _RunQueryVA(into, nullptr, fmt, ap);
    va_end(ap);
    return _FirstRow(ok, into, row);
}

bool DBcore::RunQueryRowOrLog(DBResultSet& into, DBRowView& row, uint32_t key, const char* failure,
                              const char* notFound, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const bool ok = _RunQueryVA(into, nullptr, fmt, ap);
    va_end(ap);
    if (_FirstRow(ok, into, row))
        return true;
    // notFound takes the key as %u. A failure text containing "%u" gets the key and then the
    // error, so its %u must come before its %s; one without gets the error alone.
    if (into.error.GetErrNo() == kErrNoRow)
        QLOG(DATABASE__ERROR, notFound, key);
    else if (std::strstr(failure, "%u") != nullptr)
        QLOG(DATABASE__ERROR, failure, key, into.error.c_str());
    else
        QLOG(DATABASE__ERROR, failure, into.error.c_str());
    return false;
}

// A null logText is replaced because further down null means that the SQL itself may be logged.
bool DBcore::RunQueryRedacted(DBResultSet& into, const char* logText, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const bool ok = _RunQueryVA(into, logText != nullptr ? logText : kRedacted, fmt, ap);
    va_end(ap);
    return ok;
}

// Also catches failures that _Query does not see, such as a text that is too long or a missing
// result set, so that a later commit cannot pass over them. Call it with the mutex held.
bool DBcore::_Checked(bool ok)
{
    if (!ok && mTxDepth != 0)
        mTxFailed = true;
    return ok;
}

bool DBcore::_RunQueryVA(DBResultSet& into, const char* logText, const char* fmt, va_list ap)
{
    // The thread that opened a transaction already holds this mutex and locks it again here, so
    // the mutex must be recursive.
    MutexLock lock(mMutex);
    return _Checked(_RunQueryLocked(into, logText, fmt, ap));
}

bool DBcore::_RunQueryLocked(DBResultSet& into, const char* logText, const char* fmt, va_list ap)
{
    char query[kQueryMaxLength + 1];
    const int len = std::vsnprintf(query, sizeof(query), fmt, ap);
    // vsnprintf returns the length the whole text needs, so a cut query is noticed and refused
    // instead of being sent.
    if (len < 0 || static_cast<uint32_t>(len) > kQueryMaxLength) {
        into.error.SetError(kErrTooLong, "DBcore::RunQuery: Query too long");
        sLog.Error("DBCore Query", "Query refused: longer than %u characters: %s", kQueryMaxLength,
                   logText != nullptr ? logText : fmt);
        return false;
    }

    // Sent as a read, so it may run twice after a lost connection. Text that changes data belongs
    // in RunStatement.
    if (!_Query(into.error, query, static_cast<uint32_t>(len), true, true, logText))
        return false;

    const char* shown = logText != nullptr ? logText : query;
    // By now the text has run. A statement without rows has had its effect even though the answer
    // is false.
    if (mysql_field_count(mSql) == 0) {
        into.error.SetError(kErrNoResult, "DBcore::RunQuery: No Result");
        sLog.Error("DBCore Query", "Query: %s failed because did not return a result", shown);
        return false;
    }

    MYSQL_RES* res = mysql_store_result(mSql);
    // The statement does have columns, so null means that fetching the rows failed, not that there
    // were none.
    if (res == nullptr) {
        _QueryFailed(into.error, query, static_cast<uint32_t>(len), logText);
        return false;
    }
    into._SetResult(&res, mysql_num_fields(res));
    return true;
}

// A non-null result marks the call as a read, and the caller must free what it receives. If the
// query itself fails, *result stays as the caller had it.
bool DBcore::RunQuery(const char* query, uint32_t querylen, char* errbuf, MYSQL_RES** result,
                      uint32_t* affectedRows, uint32_t* insertId, int32_t* errnum, bool retry)
{
    MutexLock lock(mMutex);
    return _Checked(_RunRawLocked(query, querylen, errbuf, result, affectedRows, insertId, errnum, retry));
}

bool DBcore::_RunRawLocked(const char* query, uint32_t querylen, char* errbuf, MYSQL_RES** result,
                           uint32_t* affectedRows, uint32_t* insertId, int32_t* errnum, bool retry)
{
    if (errbuf != nullptr)
        errbuf[0] = '\0';
    if (errnum != nullptr)
        *errnum = 0;

    DBErrorInfo err;
    const bool isRead = (result != nullptr);
    bool ok = _Query(err, query, querylen, retry, isRead, nullptr);
    if (ok && isRead) {
        if (mysql_field_count(mSql) == 0) {
            err.SetError(UINT32_MAX, "DBcore::RunQuery: No Result");
            sLog.Error("DBCore Query", "Query: %.*s failed because it should return a result",
                       static_cast<int>(querylen), query);
            if (errnum != nullptr)
                *errnum = -1;
            if (errbuf != nullptr)
                std::snprintf(errbuf, kErrMsgSize, "%s", err.c_str());
            return false;
        }
        *result = mysql_store_result(mSql);
        if (*result == nullptr) {
            _QueryFailed(err, query, querylen, nullptr);
            ok = false;
        }
    } else if (ok) {
        _DiscardResult();
    }

    if (!ok) {
        sLog.Error("DBCore Query", "Query: %.*s failed", static_cast<int>(querylen), query);
        if (errnum != nullptr)
            *errnum = static_cast<int32_t>(err.GetErrNo());
        if (errbuf != nullptr)
            std::snprintf(errbuf, kErrMsgSize, "%s", err.c_str());
        return false;
    }

    // After a read this is the number of rows stored.
    if (affectedRows != nullptr)
        *affectedRows = static_cast<uint32_t>(mysql_affected_rows(mSql));
    if (insertId != nullptr)
        *insertId = static_cast<uint32_t>(mysql_insert_id(mSql));
    return true;
}

// Inside a transaction this goes out at once, with the queued statements in front of it, so unlike
// QueueStatement its outcome is known on return.
bool DBcore::RunStatement(DBErrorInfo& err, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const bool ok = _RunStatementVA(err, nullptr, nullptr, nullptr, fmt, ap);
    va_end(ap);
    return ok;
}

// The connection is opened with CLIENT_FOUND_ROWS, so an UPDATE counts the rows it matched, even
// those that already held the new values. On failure affectedRows is not written.
bool DBcore::RunStatementAffectedRows(DBErrorInfo& err, uint32_t& affectedRows, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const bool ok = _RunStatementVA(err, &affectedRows, nullptr, nullptr, fmt, ap);
    va_end(ap);
    return ok;
}

// insertId is 0 when the statement generated no AUTO_INCREMENT value.
bool DBcore::RunStatementInsertID(DBErrorInfo& err, uint32_t& insertId, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const bool ok = _RunStatementVA(err, nullptr, &insertId, nullptr, fmt, ap);
    va_end(ap);
    return ok;
}

bool DBcore::RunStatementRedacted(DBErrorInfo& err, const char* logText, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const bool ok = _RunStatementVA(err, nullptr, nullptr, logText != nullptr ? logText : kRedacted, fmt, ap);
    va_end(ap);
    return ok;
}

bool DBcore::RunStatementInsertIDRedacted(DBErrorInfo& err, uint32_t& insertId, const char* logText,
                                          const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const bool ok = _RunStatementVA(err, nullptr, &insertId, logText != nullptr ? logText : kRedacted, fmt, ap);
    va_end(ap);
    return ok;
}

bool DBcore::_RunStatementVA(DBErrorInfo& err, uint32_t* affectedRows, uint32_t* insertId, const char* logText,
                             const char* fmt, va_list ap)
{
    MutexLock lock(mMutex);
    return _Checked(_RunStatementLocked(err, affectedRows, insertId, logText, fmt, ap));
}

bool DBcore::_RunStatementLocked(DBErrorInfo& err, uint32_t* affectedRows, uint32_t* insertId,
                                 const char* logText, const char* fmt, va_list ap)
{
    char* query = nullptr;
    const int len = qax::vasprintf(&query, fmt, ap);
    if (len < 0) {
        err.SetError(kErrTooLong, "DBcore::RunStatement: Statement too long");
        sLog.Error("DBCore Query", "Statement refused: longer than %d characters: %s", qax::kMaxFormattedLength,
                   logText != nullptr ? logText : fmt);
        return false;
    }

    // Not marked as a read: it is repeated only when the server never received it, since a second
    // run could apply the change twice.
    const bool ok = _Query(err, query, static_cast<uint32_t>(len), true, false, logText);
    std::free(query);
    if (!ok)
        return false;

    // Both values must be fetched before _DiscardResult, which may move on to a later result and
    // replace them.
    if (affectedRows != nullptr)
        *affectedRows = static_cast<uint32_t>(mysql_affected_rows(mSql));
    if (insertId != nullptr)
        *insertId = static_cast<uint32_t>(mysql_insert_id(mSql));
    _DiscardResult();
    return true;
}

// In a transaction, true only means queued. An error of the server shows up at a later send, at
// the latest in the commit.
bool DBcore::QueueStatement(DBErrorInfo& err, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const bool ok = _QueueVA(err, false, fmt, ap);
    va_end(ap);
    return ok;
}

bool DBcore::QueueStatementOneRow(DBErrorInfo& err, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const bool ok = _QueueVA(err, true, fmt, ap);
    va_end(ap);
    return ok;
}

bool DBcore::_QueueVA(DBErrorInfo& err, bool oneRow, const char* fmt, va_list ap)
{
    // Fails the statement on the server, right after it, unless it matched one row.
    static const char kOneRow[] =
        "IF ROW_COUNT() <> 1 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'not one row'; END IF";
    MutexLock lock(mMutex);
    if (mTxDepth == 0) {
        uint32_t rows = 0;
        const bool ok = _RunStatementLocked(err, oneRow ? &rows : nullptr, nullptr, nullptr, fmt, ap);
        // The count is of matched rows, so an UPDATE that changes nothing still passes with 1. The
        // statement has already taken effect here; only inside a transaction does a wrong count
        // undo it.
        if (ok && oneRow && rows != 1) {
            err.SetError(kErrNotOneRow, "DBcore: the statement matched no row or several");
            return false;
        }
        return ok;
    }
    if (mTxFailed) {
        err.SetError(kErrTransactionFailed, "DBcore: the transaction has failed; statement not queued");
        return false;
    }
    // A long queue goes on its own before it grows past what the server takes in one text.
    if (mQueued.size() > kQueueMaxLength) {
        // _Query sends the queue only in front of another statement, so one that does nothing
        // carries it.
        static const char kNothing[] = "DO 0";
        if (!_Query(err, kNothing, sizeof(kNothing) - 1, false, false, nullptr))
            return false;
        _DiscardResult();
    }
    // Formatted in place at the end of the queue, once when it fits a first guess.
    const size_t at = mQueued.size() + (mQueuedEnds.empty() ? 0 : 1);
    // Room includes the closing zero. A text of 700 characters fails the first try, and the second
    // has room for 701.
    size_t room = 512;
    int len = -1;
    for (int tries = 0; tries < 2; ++tries) {
        mQueued.resize(at + room);
        // vsnprintf uses up its argument list, so each try needs its own copy.
        va_list copy;
        va_copy(copy, ap);
        len = std::vsnprintf(&mQueued[at], room, fmt, copy);
        va_end(copy);
        if (len < 0 || len > qax::kMaxFormattedLength || static_cast<size_t>(len) < room)
            break;
        room = static_cast<size_t>(len) + 1;
    }
    if (len < 0 || len > qax::kMaxFormattedLength) {
        // Gives the queue back its old length, including the place kept for a separator when it
        // was not empty.
        mQueued.resize(at - (mQueuedEnds.empty() ? 0 : 1));
        err.SetError(kErrTooLong, "DBcore::QueueStatement: Statement too long");
        sLog.Error("DBCore Query", "Statement refused: longer than %d characters: %s", qax::kMaxFormattedLength, fmt);
        // Without this the commit would go through with one statement missing.
        mTxFailed = true;
        return false;
    }
    // The place before the new text was kept free for this separator. A first statement has none.
    if (at != 0)
        mQueued[at - 1] = ';';
    mQueued.resize(at + static_cast<size_t>(len));
    mQueuedEnds.push_back(mQueued.size());
    // ROW_COUNT() speaks of the statement just before it, so nothing may be queued in between.
    // Despite the ';' inside, this is one statement with one result and gets one end.
    if (oneRow)
        _Enqueue(kOneRow, sizeof(kOneRow) - 1);
    err.ClearError();
    return true;
}

// One end is recorded per statement, because _Send expects one result for each. After the 17
// characters of the begin, a statement of 10 ends at 28: 17, the ';' and 10.
void DBcore::_Enqueue(const char* text, size_t length)
{
    if (!mQueuedEnds.empty())
        mQueued += ';';
    mQueued.append(text, length);
    mQueuedEnds.push_back(mQueued.size());
}

void DBcore::_ClearQueue()
{
    mQueued.clear();
    mQueuedEnds.clear();
}

void DBcore::Escape(std::string& to, const std::string& from)
{
    // In the worst case each byte gains a backslash, and the library adds a closing zero. The
    // string is then cut to the real length.
    to.resize(from.size() * 2 + 1);
    const unsigned long len = EscapeRaw(&to[0], from.data(), static_cast<unsigned long>(from.size()));
    to.resize(len);
}

std::string DBcore::Escape(const std::string& from)
{
    std::string to;
    Escape(to, from);
    return to;
}

// The target needs room for 2 * length + 1 bytes.
unsigned long DBcore::EscapeRaw(char* to, const char* from, unsigned long length)
{
    return mysql_real_escape_string(mSql, to, from, length);
}

// Looks only for the single quote and the backslash. A double quote passes, so the text must be
// placed between single quotes.
bool DBcore::IsSafeText(const char* text)
{
    return std::strpbrk(text, "'\\") == nullptr;
}

/* Transactions */

bool DBcore::BeginTransaction(DBErrorInfo& err)
{
    // Held until the transaction ends: no other thread's statement joins it.
    mMutex.Lock();
    // A nested begin only adds a level and keeps one more hold on the mutex, which the matching
    // commit or rollback releases.
    if (mTxDepth != 0) {
        if (mTxFailed) {
            err.SetError(kErrTransactionFailed, "DBcore: the transaction has failed");
            // A refused begin keeps no hold, so it must not be followed by a commit or rollback of
            // its own.
            mMutex.Unlock();
            return false;
        }
        ++mTxDepth;
        err.ClearError();
        return true;
    }
    // Sent with the transaction's first statement.
    static const char kBegin[] = "START TRANSACTION";
    mTxDepth = 1;
    mTxFailed = false;
    mTxSent = false;
    _ClearQueue();
    _Enqueue(kBegin, sizeof(kBegin) - 1);
    err.ClearError();
    return true;
}

bool DBcore::CommitTransaction(DBErrorInfo& err)
{
    MutexLock lock(mMutex);
    if (mTxDepth == 0) {
        err.SetError(kErrTransactionFailed, "DBcore: no transaction to commit");
        return false;
    }
    bool ok = !mTxFailed;
    if (!ok)
        err.SetError(kErrTransactionFailed, "DBcore: the transaction has failed");
    else
        err.ClearError();
    // An inner commit sends nothing and releases only its own hold. The outermost one decides, and
    // the answer here just says whether the transaction is still good.
    if (mTxDepth > 1) {
        --mTxDepth;
        mMutex.Unlock();
        return ok;
    }
    static const char kCommit[] = "COMMIT";
    // A transaction that sent nothing and queued nothing but its begin has nothing to commit.
    if (ok && (mTxSent || mQueuedEnds.size() > 1))
        ok = _Query(err, kCommit, sizeof(kCommit) - 1, false, false, nullptr);
    if (!ok) {
        sLog.Error("DBCore", "Transaction rolled back: %s", err.c_str());
        _AbandonTransaction();
    }
    _EndTransaction(lock, ok);
    return ok;
}

void DBcore::RollbackTransaction()
{
    MutexLock lock(mMutex);
    if (mTxDepth == 0)
        return;
    // There is no partial undo: an inner rollback marks the whole transaction as failed, so the
    // outer commit will roll it back.
    if (mTxDepth > 1) {
        mTxFailed = true;
        --mTxDepth;
        mMutex.Unlock();
        return;
    }
    _AbandonTransaction();
    _EndTransaction(lock, false);
}

void DBcore::_EndTransaction(MutexLock& lock, bool committed)
{
    mTxDepth = 0;
    mTxFailed = false;
    mTxSent = false;
    _ClearQueue();
    // Moved out while the mutex is still held, because once it is free another thread may begin a
    // transaction and register its own work. The work itself may use the database again.
    std::vector<std::function<void()>> undo, done;
    undo.swap(mTxUndo);
    done.swap(mTxDone);
    // The transaction's hold and this call's: the work runs with the core free.
    mMutex.Unlock();
    lock.Unlock();
    if (committed) {
        for (const std::function<void()>& work : done)
            work();
    } else {
        // Newest first, so that each step finds the state its own change left behind.
        for (auto it = undo.rbegin(); it != undo.rend(); ++it)
            (*it)();
    }
}

// Outside a transaction the undo is dropped, as there is nothing to roll back. Otherwise it runs
// only if the outermost level does not commit.
void DBcore::AtRollback(std::function<void()> undo)
{
    MutexLock lock(mMutex);
    if (mTxDepth != 0)
        mTxUndo.push_back(std::move(undo));
}

void DBcore::AtCommit(std::function<void()> done)
{
    {
        MutexLock lock(mMutex);
        if (mTxDepth != 0) {
            mTxDone.push_back(std::move(done));
            return;
        }
    }
    // Without a transaction the work runs at once, after the inner block has released the lock.
    done();
}

void DBcore::_AbandonTransaction()
{
    _ClearQueue();
    // Nothing of it reached the server.
    if (!mTxSent)
        return;
    // Sent directly, because _Query refuses statements once the transaction has failed.
    static const char kRollback[] = "ROLLBACK";
    if (mState == Connected && mysql_real_query(mSql, kRollback, sizeof(kRollback) - 1) == 0)
        return;
    // Closing the connection ends the transaction on the server; the next call connects afresh.
    mysql_close(mSql);
    mSql = mysql_init(nullptr);
    QAX_ASSERT(mSql != nullptr);
    // Disconnected and not Error, since the handle is already new and _Connect need not replace
    // it.
    mState = Disconnected;
}

// If the begin fails, Commit answers false and the destructor does nothing, so callers may test
// only the commit.
DBTransaction::DBTransaction() : mBegun(false), mDone(false)
{
    DBErrorInfo err;
    mBegun = DBcore::get()->BeginTransaction(err);
    if (!mBegun)
        sLog.Error("DBCore", "Failed to start a transaction: %s", err.c_str());
}

// Leaving the scope without Commit, by an early return or an exception, rolls back.
DBTransaction::~DBTransaction()
{
    if (mBegun && !mDone)
        DBcore::get()->RollbackTransaction();
}

bool DBTransaction::Commit()
{
    if (!mBegun || mDone)
        return false;
    // Set even if the commit fails, because CommitTransaction ends this level either way. A
    // rollback from the destructor would then hit an enclosing transaction.
    mDone = true;
    DBErrorInfo err;
    return DBcore::get()->CommitTransaction(err);
}

void DBcore::Ping()
{
    // If another thread is using the connection it needs no ping, and waiting would only hold up
    // the caller.
    if (!mMutex.TryLock())
        return;
    mysql_ping(mSql);
    mMutex.Unlock();
}

// The query is a format with one %s for a list of ids, so a literal percent sign is written twice,
// and its first column must be the id wanted. Results are added to into, and those of earlier
// lists stay there when a later one fails.
bool RunQueryForIDs(const std::string& query, const std::vector<uint32_t>& ids, std::set<uint32_t>& into,
                    std::string& error)
{
    for (const std::string& list : IDListTexts(ids)) {
        DBResultSet res;
        if (!DBcore::get()->RunQuery(res, query.c_str(), list.c_str())) {
            error = res.error.c_str();
            return false;
        }
        DBRowView row;
        while (res.GetRow(row))
            into.insert(row.GetUInt(0));
    }
    return true;
}

// Table and column go into the SQL as they are, so pass fixed names only. COUNT(*) answers a row
// even when nothing matches, so zero is a success; on failure count is not written.
bool CountRowsOf(const char* table, const char* column, uint32_t key, uint32_t& count)
{
    DBResultSet res;
    DBRowView row;
    if (!DBcore::get()->RunQueryRow(res, row, "SELECT COUNT(*) FROM %s WHERE %s = %u", table, column, key)) {
        QLOG(DATABASE__ERROR, "Counting %s by %s failed: %s", table, column, res.error.c_str());
        return false;
    }
    count = row.GetUInt(0);
    return true;
}
