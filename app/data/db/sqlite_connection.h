#pragma once

#include "data/db/date_time.h"
#include "data/db/schema.h"

#include <QString>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace ulvek {

// A value bound to, or read from, a statement.
using SqlValue = std::variant<std::monostate, qint64, double, QString>;

// One SQLite connection with a cache of prepared statements and a record of the tables changed by
// committed writes. It is used by one thread at a time.
class SqliteConnection {
public:
    // Opens (creating when missing) the file. Throws SqliteError.
    explicit SqliteConnection(const QString& path);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    class Statement;
    // A cached statement, reset and cleared when the returned object goes away.
    Statement prepare(std::string_view sql);

    // Runs a statement to its end with the values bound in order; gives the number of changed rows.
    int execute(std::string_view sql, std::span<const SqlValue> args = {});

    // The tables written by committed changes since the last call, or nothing.
    TableSet takeCommittedChanges();
    // Counts the tables as written by the current transaction, or as committed outside one.
    void markChanged(TableSet tables);
    // Forgets the changes not yet committed, so that they are never announced.
    void discardPendingChanges() { pending_ = {}; }
    bool inTransaction() const;
    // Refuses statements that would corrupt the file's schema or pages, whatever the file holds.
    void setDefensive();

    // Moves with every row this connection changes and every commit of another connection to the file:
    // two equal versions mean the content did not change in between.
    struct ContentVersion {
        qint64 ownChanges = 0;
        qint64 othersCommits = 0;
        bool operator==(const ContentVersion&) const = default;
    };
    ContentVersion contentVersion();

    sqlite3* handle() const { return db_; }
    [[noreturn]] void fail(int code) const;

private:
    friend class Statement;
    struct CachedStatement {
        sqlite3_stmt* statement = nullptr;
        bool inUse = false;
    };
    void statementFinished(bool succeeded);

    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, CachedStatement> cache_;
    TableSet pending_;
    TableSet committed_;
};

class SqliteConnection::Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    ~Statement();

    void bind(int index, const SqlValue& value);
    void bindNull(int index);
    void bind(int index, qint64 value);
    void bind(int index, double value);
    void bind(int index, const QString& value);
    void bindAll(std::span<const SqlValue> values, int firstIndex = 1);

    // True while a row is ready; throws SqliteError on failure.
    bool step();
    int changes() const;

    int columnCount() const;
    const char* columnName(int column) const;
    int columnType(int column) const; // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL
    qint64 columnInt64(int column) const;
    double columnDouble(int column) const;
    QString columnText(int column) const;
    std::string_view columnUtf8(int column) const;
    SqlValue columnValue(int column) const;

private:
    friend class SqliteConnection;
    Statement(SqliteConnection& connection, sqlite3_stmt* statement, CachedStatement* cached);

    SqliteConnection* connection_;
    sqlite3_stmt* statement_;
    CachedStatement* cached_; // null for a statement prepared beside a busy cached one
    bool finished_ = false;
};

} // namespace ulvek
