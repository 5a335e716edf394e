#pragma once

#include <QString>
#include <exception>
#include <stdexcept>
#include <string>

namespace ulvek {

// A JSON value of the wrong kind, or a missing value where one is required.
class TypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text that should hold a date, a number or another fixed form and does not.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A change record refused before it is written: a required column missing or a null where none may be.
class InvalidDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A stored value that cannot become a field of a row record: NULL in a NOT NULL column, a real or
// text that no integer can hold, a date out of range.
class MappingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An argument that an operation refuses, with the argument's name and the refused value.
class ArgumentError : public std::invalid_argument {
public:
    ArgumentError(std::string name, std::string message, std::string value)
        : std::invalid_argument("Invalid argument (" + name + "): " + message + ": \"" + value + "\"")
        , name_(std::move(name))
        , value_(std::move(value))
    {
    }
    const std::string& name() const { return name_; }
    const std::string& value() const { return value_; }

private:
    std::string name_;
    std::string value_;
};

// An error reported by SQLite, with its result code.
class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string& message) : std::runtime_error(message), code_(code) { }
    int code() const { return code_; }

private:
    int code_;
};

// The records database could not be opened or brought up to date; every statement of it fails with
// this, never with a plain watch or write error. Its message is a sentence for the user that names the
// file and the reason.
class DatabaseOpenError : public SqliteError {
public:
    // `reason` follows the file's name: "is a folder, not a file". Without a path it stands alone.
    DatabaseOpenError(int code, const QString& path, const QString& reason)
        : SqliteError(code, sentence(path, reason).toStdString())
    {
    }

private:
    static QString sentence(const QString& path, const QString& reason)
    {
        return (path.isEmpty() ? reason : QStringLiteral("The garage file ") + path + QLatin1Char(' ') + reason) +
            QLatin1Char('.');
    }
};

// The message of a caught failure, for the debug log.
inline QString errorText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace ulvek
