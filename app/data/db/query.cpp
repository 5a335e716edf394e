/*
 * Carries values between C++ fields and SQLite columns, spells the SQL for whole tables and runs
 * free-form statements on the connection. Numbers, flags and dates are checked against the type
 * actually stored, since an ordinary SQLite column may hold other types than its declared one, and
 * a misfit throws a MappingError that names the column. Statements are spelled from the table
 * descriptions, with one bit of a mask per column, and result columns are matched to the
 * description by name, not by position.
 */
#include "data/db/query.h"

#include <charconv>
#include <cmath>
#include <sqlite3.h>

namespace ulvek {

namespace detail {

void bindField(SqliteConnection::Statement& statement, int index, const QString& value)
{
    statement.bind(index, value);
}

void bindField(SqliteConnection::Statement& statement, int index, qint64 value)
{
    statement.bind(index, value);
}

void bindField(SqliteConnection::Statement& statement, int index, double value)
{
    statement.bind(index, value);
}

void bindField(SqliteConnection::Statement& statement, int index, bool value)
{
    statement.bind(index, qint64(value ? 1 : 0));
}

// Only the instant is stored, not the UTC flag: a UTC moment is read back as a local one at the
// same second.
void bindField(SqliteConnection::Statement& statement, int index, const DateTime& value)
{
    statement.bind(index, value.storedSeconds());
}

bool isNull(const SqliteConnection::Statement& s, int column)
{
    return s.columnType(column) == SQLITE_NULL;
}

void failNull(const ColumnDesc& desc)
{
    throw MappingError(std::string("Null value in non-null column ") + desc.name + " (" + desc.field + ")");
}

namespace {

[[noreturn]] void unrepresentable(const ColumnDesc& desc, const std::string& what)
{
    throw MappingError(std::string("Column ") + desc.name + " holds " + what + ", which is no " +
                       (desc.kind == ColumnKind::DateTime ? "date-time" : "integer"));
}

// An integer column also takes a stored real (cut to its integer part) or a decimal integer text.
qint64 readInteger(const SqliteConnection::Statement& s, int column, const ColumnDesc& desc)
{
    switch (s.columnType(column)) {
    case SQLITE_INTEGER:
        return s.columnInt64(column);
    case SQLITE_FLOAT: {
        // Cut towards zero: 12.9 gives 12 and -12.9 gives -12.
        const double value = std::trunc(s.columnDouble(column));
        // 2^63 itself is out of range; every double below it in magnitude converts exactly.
        if (!std::isfinite(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0)
            unrepresentable(desc, "the real " + std::to_string(s.columnDouble(column)));
        return qint64(value);
    }
    case SQLITE_TEXT: {
        std::string_view text = s.columnUtf8(column);
        // from_chars takes a minus sign but no plus, so "+42" is read as "42".
        if (!text.empty() && text.front() == '+')
            text.remove_prefix(1);
        qint64 value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be used up: "12.5" stops at the point with 12 read and is refused,
        // as is a number too large for 64 bits.
        if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
            // Quoted only when short: a stored text may be of any size.
            const std::string_view stored = s.columnUtf8(column);
            unrepresentable(desc,
                            stored.size() <= 40 ? "the text \"" + std::string(stored) + "\""
                                                : "a text of " + std::to_string(stored.size()) + " bytes");
        }
        return value;
    }
    // A NULL would be reported as a blob here, so isNull has to be asked before reading.
    default:
        unrepresentable(desc, "a blob");
    }
}

} // namespace

void readField(const SqliteConnection::Statement& s, int column, const ColumnDesc&, QString& out)
{
    out = s.columnText(column);
}

namespace {

// Compares without decoding, which works only for ASCII, where one UTF-8 byte is one UTF-16 unit.
// With any other byte the answer is false even for equal texts, and the caller then decodes as
// usual.
bool sameAsciiText(std::string_view bytes, const QString& text)
{
    if (qsizetype(bytes.size()) != text.size())
        return false;
    const QChar* chars = text.constData();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x80 || chars[i].unicode() != byte)
            return false;
    }
    return true;
}

} // namespace

// The caller keeps `previous` between calls. When the same ASCII text comes again, `out` shares
// the data of the earlier QString instead of decoding and allocating a new one. A null `previous`
// means there is nothing to share yet.
void readText(const SqliteConnection::Statement& s, int column, QString& previous, QString& out)
{
    const std::string_view bytes = s.columnUtf8(column);
    if (!previous.isNull() && sameAsciiText(bytes, previous)) {
        out = previous;
        return;
    }
    out = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    previous = out;
}

void readField(const SqliteConnection::Statement& s, int column, const ColumnDesc& desc, qint64& out)
{
    out = readInteger(s, column, desc);
}

// An integer counts as a number too, but a text is refused even when it spells one, unlike in
// readInteger.
void readField(const SqliteConnection::Statement& s, int column, const ColumnDesc& desc, double& out)
{
    const int type = s.columnType(column);
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER)
        throw MappingError(std::string("Column ") + desc.name + " holds no number");
    out = s.columnDouble(column);
    // SQLite keeps infinities that no JSON form, report or sum can carry.
    if (!std::isfinite(out))
        throw MappingError(std::string("Column ") + desc.name + " holds an infinite number");
}

// Any integer but 0 is true; a stored real is cut first, so 0.5 reads as false.
void readField(const SqliteConnection::Statement& s, int column, const ColumnDesc& desc, bool& out)
{
    out = readInteger(s, column, desc) != 0;
}

void readField(const SqliteConnection::Statement& s, int column, const ColumnDesc& desc, DateTime& out)
{
    const qint64 seconds = readInteger(s, column, desc);
    // 9223372036854775 seconds still fit as milliseconds; one more overflows and is refused.
    qint64 ms = 0;
    if (__builtin_mul_overflow(seconds, qint64(1000), &ms))
        unrepresentable(desc, std::to_string(seconds) + " seconds");
    out = DateTime::local(ms);
}

// Gives, for each column of the description, its place in the result, or -1 when the result lacks
// it; of two results with the same name the first counts. With the prefix "car", "car.id" matches
// the column id, while "cars.id" and a bare "id" are passed over.
std::vector<int> resultColumns(const SqliteConnection::Statement& statement, Table table, std::string_view tablePrefix)
{
    const TableDesc& desc = tableDesc(table);
    std::vector<int> columns(desc.columns.size(), -1);
    const int count = statement.columnCount();
    for (int result = 0; result < count; ++result) {
        std::string_view name = statement.columnName(result);
        if (!tablePrefix.empty()) {
            if (name.size() <= tablePrefix.size() || !name.starts_with(tablePrefix) || name[tablePrefix.size()] != '.')
                continue;
            name.remove_prefix(tablePrefix.size() + 1);
        }
        for (std::size_t i = 0; i < desc.columns.size(); ++i)
            if (columns[i] < 0 && name == desc.columns[i].name)
                columns[i] = result;
    }
    return columns;
}

std::string selectSql(Table table, std::string_view tail)
{
    std::string sql = std::string("SELECT * FROM ") + tableDesc(table).name;
    if (!tail.empty())
        sql.append(" ").append(tail);
    return sql;
}

// Bit i of the mask stands for column i of the description: with bits 0 and 2 set, the first and
// third columns get a "= ?". Values must be bound in that order, followed by those of `where`. At
// least one bit must be set, or the SET list is empty.
std::string updateSql(Table table, std::uint32_t columns, std::string_view where)
{
    const TableDesc& desc = tableDesc(table);
    std::string sql = std::string("UPDATE ") + desc.name + " SET ";
    bool first = true;
    for (std::size_t i = 0; i < desc.columns.size(); ++i) {
        if (!(columns & (1u << i)))
            continue;
        sql.append(first ? "" : ", ").append(desc.columns[i].name).append(" = ?");
        first = false;
    }
    return sql.append(" WHERE ").append(where);
}

QString invalidDataText(const QString& record, const std::vector<std::pair<const char*, const char*>>& refused)
{
    QString text = QStringLiteral("Invalid data: ") + record;
    for (const auto& [field, reason] : refused)
        text += QStringLiteral("\n") + QString::fromLatin1(field) + QStringLiteral(": ") + QString::fromLatin1(reason);
    return text;
}

} // namespace detail

// The rows of one select share a single list of names; value i belongs to name i, so both lists
// must be equally long.
ResultRow::ResultRow(std::shared_ptr<const std::vector<std::string>> names, std::vector<SqlValue> values)
    : names_(std::move(names)), values_(std::move(values))
{
}

bool ResultRow::has(std::string_view column) const
{
    for (const std::string& name : *names_)
        if (name == column)
            return true;
    return false;
}

// A column that is not in the row gives the same null as a stored NULL; has() tells the two apart.
const SqlValue& ResultRow::operator[](std::string_view column) const
{
    static const SqlValue null;
    for (std::size_t i = 0; i < names_->size(); ++i)
        if ((*names_)[i] == column)
            return values_[i];
    return null;
}

const std::string& Executor::insertSql(Table table, std::uint32_t columns, InsertForm form)
{
    // The mask fills the low 32 bits, the form starts at bit 32 and the table at bit 40, so
    // different statements get different keys as long as the form stays below 256.
    const std::uint64_t key = (std::uint64_t(table) << 40) | (std::uint64_t(form) << 32) | columns;
    auto [it, added] = insertSqlCache_.try_emplace(key);
    if (!added)
        return it->second;
    const TableDesc& desc = tableDesc(table);
    std::string names, values, updates;
    for (std::size_t i = 0; i < desc.columns.size(); ++i) {
        if (!(columns & (1u << i)))
            continue;
        const std::string name = desc.columns[i].name;
        names.append(names.empty() ? "" : ", ").append(name);
        values.append(values.empty() ? "?" : ", ?");
        bool isKey = false;
        for (const char* keyColumn : desc.primaryKey)
            isKey = isKey || name == keyColumn;
        // Key columns are left out of the update: they are what the conflict was found on.
        if (!isKey)
            updates.append(updates.empty() ? "" : ", ").append(name + " = excluded." + name);
    }
    std::string& sql = it->second;
    sql = std::string("INSERT INTO ") + desc.name + " (" + names + ") VALUES (" + values + ")";
    if (form == InsertForm::returning)
        sql += " RETURNING *";
    // With the key id and the columns id and name, this adds "ON CONFLICT (id) DO UPDATE SET name
    // = excluded.name". With id alone there is nothing to set, and an empty SET list would be a
    // syntax error, hence DO NOTHING.
    if (form == InsertForm::upsert) {
        std::string target;
        for (const char* keyColumn : desc.primaryKey)
            target.append(target.empty() ? "" : ", ").append(keyColumn);
        sql += " ON CONFLICT (" + target + ") " + (updates.empty() ? "DO NOTHING" : "DO UPDATE SET " + updates);
    }
    return sql;
}

int Executor::deleteWhere(Table table, std::string_view where, std::span<const SqlValue> args)
{
    return connection_.execute(std::string("DELETE FROM ") + tableDesc(table).name + " WHERE " + std::string(where),
                               args);
}

void Executor::deleteAll(Table table)
{
    connection_.execute(std::string("DELETE FROM ") + tableDesc(table).name);
    // SQLite may empty a table without a trigger in one step that reports no single row.
    connection_.markChanged(table);
}

void Executor::customStatement(std::string_view sql, std::span<const SqlValue> args)
{
    connection_.execute(sql, args);
}

// The caller names the tables the SQL changes. They are marked even when no row was affected, but
// not when the statement throws.
int Executor::customUpdate(std::string_view sql, std::span<const SqlValue> args, TableSet changed)
{
    const int changes = connection_.execute(sql, args);
    connection_.markChanged(changed);
    return changes;
}

std::vector<ResultRow> Executor::customSelect(std::string_view sql, std::span<const SqlValue> args)
{
    SqliteConnection::Statement statement = connection_.prepare(sql);
    statement.bindAll(args);
    std::vector<ResultRow> rows;
    std::shared_ptr<std::vector<std::string>> names;
    while (statement.step()) {
        const int count = statement.columnCount();
        // Names are read once, at the first row, and shared by the rest. A select without rows
        // gives an empty list and so no column names either.
        if (!names) {
            names = std::make_shared<std::vector<std::string>>();
            for (int i = 0; i < count; ++i)
                names->emplace_back(statement.columnName(i));
        }
        std::vector<SqlValue> values;
        values.reserve(std::size_t(count));
        for (int i = 0; i < count; ++i)
            values.push_back(statement.columnValue(i));
        rows.emplace_back(names, std::move(values));
    }
    return rows;
}

} // namespace ulvek
