/*
 * Wraps a SQLite connection: prepared statements are cached by their SQL text, failures become
 * SqliteError, and written tables are tracked until they are committed. A Statement is prepared,
 * bound, stepped, and reset by its destructor, which also frees its cache entry for the next use.
 * SQLite's hooks collect changed tables in pending_; when a statement ends outside a transaction
 * they move to committed_, where takeCommittedChanges picks them up. Statements must be gone
 * before their connection is.
 */
#include "data/db/sqlite_connection.h"

#include "data/db/errors.h"

#include <cstring>
#include <sqlite3.h>

namespace ulvek {

namespace {

// SQLite calls this for each changed row, in the middle of the write, so it must not use the
// connection; it just sets a bit. Names outside the schema match nothing. SQLite skips the hook
// for WITHOUT ROWID tables and for a DELETE that clears a whole table at once, which markChanged
// can cover.
void onRowChanged(void* context, int, const char*, const char* tableName, sqlite3_int64)
{
    auto* pending = static_cast<TableSet*>(context);
    for (Table table : allTables())
        if (std::strcmp(tableDesc(table).name, tableName) == 0)
            *pending |= table;
}

void onRollback(void* context)
{
    *static_cast<TableSet*>(context) = {};
}

} // namespace

SqliteConnection::SqliteConnection(const QString& path)
{
    const QByteArray file = path.toUtf8();
    const int rc = sqlite3_open_v2(file.constData(), &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // A failed open can still leave a handle. It must be closed here, as the destructor does not
    // run when a constructor throws, and its message must be copied before that.
    if (rc != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw SqliteError(rc, "Cannot open " + path.toStdString() + ": " + message);
    }
    // Codes now carry detail in their higher bits: SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is
    // 5, plain SQLITE_BUSY. Compare the low byte to test for a family.
    sqlite3_extended_result_codes(db_, 1);
    // The hooks keep the address of pending_, so this object must stay where it is in memory.
    sqlite3_update_hook(db_, onRowChanged, &pending_);
    sqlite3_rollback_hook(db_, onRollback, &pending_);
}

SqliteConnection::~SqliteConnection()
{
    // With statements left open, sqlite3_close would refuse with SQLITE_BUSY and the file would
    // stay open.
    for (auto& [sql, cached] : cache_)
        sqlite3_finalize(cached.statement);
    sqlite3_close(db_);
}

// The message belongs to the connection's latest call, so this must run before another SQLite call
// replaces it.
void SqliteConnection::fail(int code) const
{
    throw SqliteError(code, std::string(sqlite3_errmsg(db_)) + " (code " + std::to_string(code) + ")");
}

// A new text is compiled and cached, and an idle one is reused. A text whose cached statement is
// busy, such as a query run again inside its own row loop, gets a temporary statement that its
// destructor finalizes.
SqliteConnection::Statement SqliteConnection::prepare(std::string_view sql)
{
    auto [it, added] = cache_.try_emplace(std::string(sql));
    // Stays valid while other entries are added, because unordered_map does not move its elements
    // on a rehash.
    CachedStatement* cached = &it->second;
    if (!added && !cached->inUse) {
        cached->inUse = true;
        return Statement(*this, cached->statement, cached);
    }
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql.data(), int(sql.size()), added ? SQLITE_PREPARE_PERSISTENT : 0,
                                      &statement, nullptr);
    if (rc != SQLITE_OK) {
        // Otherwise the next call with this text would find an idle entry and hand out its null
        // statement.
        if (added)
            cache_.erase(it);
        fail(rc);
    }
    if (!added)
        return Statement(*this, statement, nullptr);
    cached->statement = statement;
    cached->inUse = true;
    return Statement(*this, statement, cached);
}

int SqliteConnection::execute(std::string_view sql, std::span<const SqlValue> args)
{
    Statement statement = prepare(sql);
    statement.bindAll(args);
    while (statement.step()) {
    }
    return statement.changes();
}

SqliteConnection::ContentVersion SqliteConnection::contentVersion()
{
    Statement statement = prepare("PRAGMA data_version");
    if (!statement.step())
        throw SqliteError(SQLITE_ERROR, "PRAGMA data_version gave no row");
    // data_version ignores this connection's own commits, so its row count is added. That count
    // does not fall on a rollback, so a differing version does not prove that the content differs.
    return {sqlite3_total_changes64(db_), statement.columnInt64(0)};
}

TableSet SqliteConnection::takeCommittedChanges()
{
    return std::exchange(committed_, {});
}

// Outside a transaction the tables skip pending_, where the next failing statement would drop
// them.
void SqliteConnection::markChanged(TableSet tables)
{
    (inTransaction() ? pending_ : committed_) |= tables;
}

bool SqliteConnection::inTransaction() const
{
    return sqlite3_get_autocommit(db_) == 0;
}

void SqliteConnection::setDefensive()
{
    if (const int rc = sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr); rc != SQLITE_OK)
        fail(rc);
}

// In BEGIN, UPDATE, COMMIT the first two end inside the transaction and leave pending_ alone;
// after COMMIT autocommit is back on and the tables move to committed_. A failure outside a
// transaction drops them, as SQLite has undone the write.
void SqliteConnection::statementFinished(bool succeeded)
{
    if (inTransaction())
        return;
    if (succeeded)
        committed_ |= pending_;
    pending_ = {};
}

SqliteConnection::Statement::Statement(SqliteConnection& connection, sqlite3_stmt* statement, CachedStatement* cached)
    : connection_(&connection), statement_(statement), cached_(cached)
{
}

SqliteConnection::Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_)
    , statement_(std::exchange(other.statement_, nullptr))
    , cached_(other.cached_)
    , finished_(other.finished_)
{
}

SqliteConnection::Statement::~Statement()
{
    if (!statement_)
        return;
    // Reset once: it ends an unfinished run and readies a cached statement for its next use. Every use
    // binds all of its parameters, so old bindings need no clearing.
    const int rc = sqlite3_reset(statement_);
    // Covers a statement left before its last row, such as a query read for one row. A finished
    // one was already counted in step.
    if (!finished_)
        connection_->statementFinished(rc == SQLITE_OK);
    if (cached_)
        cached_->inUse = false;
    else
        sqlite3_finalize(statement_);
}

void SqliteConnection::Statement::bindNull(int index)
{
    if (const int rc = sqlite3_bind_null(statement_, index); rc != SQLITE_OK)
        connection_->fail(rc);
}

void SqliteConnection::Statement::bind(int index, qint64 value)
{
    if (const int rc = sqlite3_bind_int64(statement_, index, value); rc != SQLITE_OK)
        connection_->fail(rc);
}

void SqliteConnection::Statement::bind(int index, double value)
{
    if (const int rc = sqlite3_bind_double(statement_, index, value); rc != SQLITE_OK)
        connection_->fail(rc);
}

void SqliteConnection::Statement::bind(int index, const QString& value)
{
    // The length is in bytes, so "abc" passes 6. SQLITE_TRANSIENT makes SQLite copy the text, so
    // the string may go away before the step.
    const int rc =
        sqlite3_bind_text16(statement_, index, value.utf16(), int(value.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        connection_->fail(rc);
}

void SqliteConnection::Statement::bind(int index, const SqlValue& value)
{
    std::visit(
        [&](const auto& v) {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>)
                bindNull(index);
            else
                bind(index, v);
        },
        value);
}

void SqliteConnection::Statement::bindAll(std::span<const SqlValue> values, int firstIndex)
{
    for (const SqlValue& value : values)
        bind(firstIndex++, value);
}

bool SqliteConnection::Statement::step()
{
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW)
        return true;
    // Set before fail can throw, so that the destructor does not count this run a second time.
    finished_ = true;
    connection_->statementFinished(rc == SQLITE_DONE);
    if (rc != SQLITE_DONE)
        connection_->fail(rc);
    return false;
}

int SqliteConnection::Statement::changes() const
{
    return sqlite3_changes(connection_->db_);
}

int SqliteConnection::Statement::columnCount() const
{
    return sqlite3_column_count(statement_);
}

const char* SqliteConnection::Statement::columnName(int column) const
{
    return sqlite3_column_name(statement_, column);
}

int SqliteConnection::Statement::columnType(int column) const
{
    return sqlite3_column_type(statement_, column);
}

qint64 SqliteConnection::Statement::columnInt64(int column) const
{
    return sqlite3_column_int64(statement_, column);
}

double SqliteConnection::Statement::columnDouble(int column) const
{
    return sqlite3_column_double(statement_, column);
}

std::string_view SqliteConnection::Statement::columnUtf8(int column) const
{
    // The text is fetched before its length, since the fetch may convert the value and change its
    // size. The view lasts until the next step or reset; NULL gives an empty view.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return text ? std::string_view(text, std::size_t(sqlite3_column_bytes(statement_, column))) : std::string_view();
}

QString SqliteConnection::Statement::columnText(int column) const
{
    const std::string_view text = columnUtf8(column);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

SqlValue SqliteConnection::Statement::columnValue(int column) const
{
    // The type is read first, as SQLite leaves it undefined after a column has been converted.
    // Blobs take the text path.
    switch (columnType(column)) {
    case SQLITE_INTEGER:
        return columnInt64(column);
    case SQLITE_FLOAT:
        return columnDouble(column);
    case SQLITE_NULL:
        return std::monostate{};
    default:
        return columnText(column);
    }
}

} // namespace ulvek
