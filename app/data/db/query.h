#pragma once

#include "data/db/errors.h"
#include "data/db/records.h"
#include "data/db/sqlite_connection.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

// The typed query layer: writes of change records and row records, selects mapped to row records by
// column name, transactions. It runs synchronously on whichever thread owns the connection.

namespace ulvek {

// Refuses a change record before it is written: on insert, a required column that is absent.
// Throws InvalidDataError naming every refused field.
template<ChangeRecord C>
void validateIntegrity(const C& change, bool isInserting = false);

// One row of a custom select, read by column name.
class ResultRow {
public:
    ResultRow(std::shared_ptr<const std::vector<std::string>> names, std::vector<SqlValue> values);
    // The value of the named column; NULL when the row has no such column.
    const SqlValue& operator[](std::string_view column) const;
    bool has(std::string_view column) const;

private:
    std::shared_ptr<const std::vector<std::string>> names_;
    std::vector<SqlValue> values_;
};

class Executor {
public:
    explicit Executor(SqliteConnection& connection) : connection_(connection) { }

    SqliteConnection& connection() { return connection_; }

    // Runs the body in one transaction (a savepoint when one is already open): committed when the body
    // returns, rolled back when it throws, and the exception passed on.
    template<class Body>
    auto transaction(Body&& body) -> std::invoke_result_t<Body&, Executor&>;

    // Inserts the record's present columns (or a row record's non-null fields); an absent id gets a new
    // UUID. Gives the stored row when asked to.
    template<class Record>
    void insert(const Record& record);
    template<ChangeRecord C>
    typename C::Row insertReturning(const C& change);
    // Plain inserts of every record in one transaction: a duplicate key fails them all.
    template<class Record>
    void insertAll(std::span<const Record> records);
    // Inserts, or on a key conflict sets the record's present columns on the existing row.
    template<class Record>
    void insertOrUpdate(const Record& record);

    // Sets the present columns on the rows the condition selects; gives the number of rows changed.
    template<ChangeRecord C>
    int update(const C& change, std::string_view where, std::span<const SqlValue> args = {});
    int deleteWhere(Table table, std::string_view where, std::span<const SqlValue> args = {});
    void deleteAll(Table table);

    // "SELECT * FROM <table> <tail>", each row mapped by column name.
    template<RowRecord R>
    std::vector<R> select(std::string_view tail = {}, std::span<const SqlValue> args = {});
    template<RowRecord R>
    std::optional<R> selectOne(std::string_view tail, std::span<const SqlValue> args = {});
    template<RowRecord R>
    std::vector<R> selectAll()
    {
        return select<R>();
    }

    // Any statement, with its values bound; it announces nothing.
    void customStatement(std::string_view sql, std::span<const SqlValue> args = {});
    // Any write, announcing the named tables as changed; gives the number of rows changed.
    int customUpdate(std::string_view sql, std::span<const SqlValue> args, TableSet changed);
    std::vector<ResultRow> customSelect(std::string_view sql, std::span<const SqlValue> args = {});

    // Maps the rows of a running statement by column name, with an optional "prefix." before each.
    template<RowRecord R>
    static std::vector<R> mapRows(SqliteConnection::Statement& statement, std::string_view tablePrefix = {});

private:
    enum class InsertForm : std::uint8_t { plain, returning, upsert };
    // The SQL of an insert of the given columns (a bit per column), built once per form and column set.
    const std::string& insertSql(Table table, std::uint32_t columns, InsertForm form);
    template<class Record>
    SqliteConnection::Statement bindInsert(const Record& record, InsertForm form);

    SqliteConnection& connection_;
    int depth_ = 0;
    std::unordered_map<std::uint64_t, std::string> insertSqlCache_;
};

namespace detail {

template<class T>
bool written(const T&)
{
    return true;
}
template<class T>
bool written(const std::optional<T>& value)
{
    return value.has_value();
}
template<class T>
bool written(const ColumnValue<T>& value)
{
    return value.present();
}

void bindField(SqliteConnection::Statement& statement, int index, const QString& value);
void bindField(SqliteConnection::Statement& statement, int index, qint64 value);
void bindField(SqliteConnection::Statement& statement, int index, double value);
void bindField(SqliteConnection::Statement& statement, int index, bool value);
void bindField(SqliteConnection::Statement& statement, int index, const DateTime& value);
template<class T>
void bindField(SqliteConnection::Statement& statement, int index, const std::optional<T>& value)
{
    if (value)
        bindField(statement, index, *value);
    else
        statement.bindNull(index);
}
template<class T>
void bindField(SqliteConnection::Statement& statement, int index, const ColumnValue<T>& value)
{
    bindField(statement, index, value.value());
}

void readField(const SqliteConnection::Statement& s, int column, const ColumnDesc& desc, QString& out);
void readField(const SqliteConnection::Statement& s, int column, const ColumnDesc& desc, qint64& out);
void readField(const SqliteConnection::Statement& s, int column, const ColumnDesc& desc, double& out);
void readField(const SqliteConnection::Statement& s, int column, const ColumnDesc& desc, bool& out);
void readField(const SqliteConnection::Statement& s, int column, const ColumnDesc& desc, DateTime& out);
bool isNull(const SqliteConnection::Statement& s, int column);
[[noreturn]] void failNull(const ColumnDesc& desc);

template<class T>
void readColumn(const SqliteConnection::Statement& s, int column, const ColumnDesc& desc, T& out)
{
    if (column < 0 || isNull(s, column))
        failNull(desc);
    readField(s, column, desc, out);
}
template<class T>
void readColumn(const SqliteConnection::Statement& s, int column, const ColumnDesc& desc, std::optional<T>& out)
{
    if (column < 0 || isNull(s, column))
        out.reset();
    else
        readField(s, column, desc, out.emplace());
}

// A column's text, sharing the QString of the row before when the bytes are the same: the owner's id,
// categories, shops and stations repeat row after row, and each new QString is an allocation.
void readText(const SqliteConnection::Statement& s, int column, QString& previous, QString& out);

// As readColumn; texts are shared with the same column of the row before where they repeat.
template<class T>
void readColumn(const SqliteConnection::Statement& s, int column, const ColumnDesc& desc, T& out, QString&)
{
    readColumn(s, column, desc, out);
}
inline void readColumn(const SqliteConnection::Statement& s, int column, const ColumnDesc& desc, QString& out,
                       QString& previous)
{
    if (column < 0 || isNull(s, column))
        failNull(desc);
    readText(s, column, previous, out);
}
inline void readColumn(const SqliteConnection::Statement& s, int column, const ColumnDesc&, std::optional<QString>& out,
                       QString& previous)
{
    if (column < 0 || isNull(s, column))
        out.reset();
    else
        readText(s, column, previous, out.emplace());
}

// The result column of each table column, by name; -1 where the result lacks it.
std::vector<int> resultColumns(const SqliteConnection::Statement& statement, Table table, std::string_view tablePrefix);
std::string selectSql(Table table, std::string_view tail);
std::string updateSql(Table table, std::uint32_t columns, std::string_view where);
QString invalidDataText(const QString& record, const std::vector<std::pair<const char*, const char*>>& refused);

} // namespace detail

template<ChangeRecord C>
void validateIntegrity(const C& change, bool isInserting)
{
    // A null in a NOT NULL column cannot be expressed: those fields' types hold no null. What is left
    // to refuse is a required column missing from an insert.
    if (!isInserting)
        return;
    std::vector<std::pair<const char*, const char*>> refused;
    C::forEachField(
        [&](const ColumnDesc& column, const auto& value) {
            if (!value.present() && column.required())
                refused.emplace_back(column.field, "is required, but not present");
        },
        change);
    if (!refused.empty())
        throw InvalidDataError(detail::invalidDataText(debugText(change), refused).toStdString());
}

template<class Body>
auto Executor::transaction(Body&& body) -> std::invoke_result_t<Body&, Executor&>
{
    const int outerDepth = depth_;
    const bool outermost = outerDepth == 0;
    const std::string savepoint = std::string("s").append(std::to_string(outerDepth));
    connection_.execute(outermost ? std::string("BEGIN IMMEDIATE") : std::string("SAVEPOINT ").append(savepoint));
    const auto commit = [&] {
        depth_ = outerDepth;
        connection_.execute(outermost ? std::string("COMMIT") : std::string("RELEASE ").append(savepoint));
    };
    ++depth_;
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Body&, Executor&>>) {
            body(*this);
            commit();
        } else {
            auto result = body(*this);
            commit();
            return result;
        }
    } catch (...) {
        depth_ = outerDepth;
        if (outermost) {
            if (connection_.inTransaction())
                connection_.execute("ROLLBACK");
            connection_.discardPendingChanges();
        } else if (connection_.inTransaction()) {
            connection_.execute(std::string("ROLLBACK TO ").append(savepoint));
            connection_.execute(std::string("RELEASE ").append(savepoint));
        }
        throw;
    }
}

template<class Record>
SqliteConnection::Statement Executor::bindInsert(const Record& record, InsertForm form)
{
    if constexpr (ChangeRecord<Record>)
        validateIntegrity(record, true);
    std::uint32_t columns = 0;
    std::uint32_t bit = 1;
    Record::forEachField(
        [&](const ColumnDesc& column, const auto& value) {
            if (detail::written(value) || column.isId())
                columns |= bit;
            bit <<= 1;
        },
        record);
    SqliteConnection::Statement statement = connection_.prepare(insertSql(Record::table, columns, form));
    int index = 1;
    Record::forEachField(
        [&](const ColumnDesc& column, const auto& value) {
            if (detail::written(value))
                detail::bindField(statement, index++, value);
            else if (column.isId())
                statement.bind(index++, newUuid());
        },
        record);
    return statement;
}

template<class Record>
void Executor::insert(const Record& record)
{
    SqliteConnection::Statement statement = bindInsert(record, InsertForm::plain);
    while (statement.step()) {
    }
}

template<ChangeRecord C>
typename C::Row Executor::insertReturning(const C& change)
{
    SqliteConnection::Statement statement = bindInsert(change, InsertForm::returning);
    std::vector<typename C::Row> rows = mapRows<typename C::Row>(statement);
    return std::move(rows.front());
}

template<class Record>
void Executor::insertAll(std::span<const Record> records)
{
    transaction([&](Executor&) {
        for (const Record& record : records)
            insert(record);
    });
}

template<class Record>
void Executor::insertOrUpdate(const Record& record)
{
    SqliteConnection::Statement statement = bindInsert(record, InsertForm::upsert);
    while (statement.step()) {
    }
}

template<ChangeRecord C>
int Executor::update(const C& change, std::string_view where, std::span<const SqlValue> args)
{
    validateIntegrity(change, false);
    std::uint32_t columns = 0;
    std::uint32_t bit = 1;
    C::forEachField(
        [&](const ColumnDesc&, const auto& value) {
            if (value.present())
                columns |= bit;
            bit <<= 1;
        },
        change);
    if (columns == 0)
        return 0;
    SqliteConnection::Statement statement = connection_.prepare(detail::updateSql(C::table, columns, where));
    int index = 1;
    C::forEachField(
        [&](const ColumnDesc&, const auto& value) {
            if (value.present())
                detail::bindField(statement, index++, value);
        },
        change);
    statement.bindAll(args, index);
    while (statement.step()) {
    }
    return statement.changes();
}

template<RowRecord R>
std::vector<R> Executor::mapRows(SqliteConnection::Statement& statement, std::string_view tablePrefix)
{
    std::vector<R> rows;
    if (!statement.step())
        return rows;
    const std::vector<int> columns = detail::resultColumns(statement, R::table, tablePrefix);
    std::vector<QString> previous(columns.size());
    do {
        R& row = rows.emplace_back();
        std::size_t index = 0;
        R::forEachField(
            [&](const ColumnDesc& desc, auto& field) {
                const std::size_t at = index++;
                detail::readColumn(statement, columns[at], desc, field, previous[at]);
            },
            row);
    } while (statement.step());
    return rows;
}

template<RowRecord R>
std::vector<R> Executor::select(std::string_view tail, std::span<const SqlValue> args)
{
    SqliteConnection::Statement statement = connection_.prepare(detail::selectSql(R::table, tail));
    statement.bindAll(args);
    return mapRows<R>(statement);
}

template<RowRecord R>
std::optional<R> Executor::selectOne(std::string_view tail, std::span<const SqlValue> args)
{
    std::vector<R> rows = select<R>(tail, args);
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

} // namespace ulvek
