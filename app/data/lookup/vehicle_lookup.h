#pragma once

#include <QDate>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <vector>

// The two optional look-ups at NHTSA, made only when the user asks: decoding a VIN (the car form) and
// the safety recalls of a make, model and model year (the car page). Only the VIN, or the make, model
// and year, leave the machine.

namespace ulvek {

// A decoded VIN; each field is absent when NHTSA gives nothing usable.
struct VinInfo {
    std::optional<QString> make{}; // as NHTSA writes it, often all capitals
    std::optional<QString> model{};
    std::optional<int> year{};
    std::optional<QString> trim{};
    std::optional<QString> engine{};       // "2.5L 4-cylinder"
    std::optional<QString> fuelType{};     // one of the car form's six
    std::optional<QString> transmission{}; // "CVT", "Dual-clutch", "Automatic", "Manual"
    std::optional<QString> drivetrain{};   // "FWD", "RWD", "AWD", "4WD"

    // Those of year, title-cased make, model and trim that are present, joined with a blank.
    QString label() const;

    bool operator==(const VinInfo&) const = default;
};

struct Recall {
    QString campaignNumber{};
    QString component{};
    QString summary{};
    QString consequence{};
    QString remedy{};
    std::optional<QDate> reportDate{};
    // Only when NHTSA sends the JSON value true.
    bool parkIt = false;
    bool parkOutSide = false;

    bool operator==(const Recall&) const = default;
};

struct RecallResult {
    QString label{};               // "2019 Honda Cr-V"
    std::vector<Recall> recalls{}; // newest report first, undated ones last
};

// The one failure of the look-ups. Its message is shown to the user as it is; the kind says which of
// the fixed messages it is.
class LookupException : public std::runtime_error {
public:
    enum class Kind {
        InvalidVin,
        Unreadable,   // the answer is not the expected JSON
        UnknownVin,   // the decoder knows neither make nor model
        Unreachable,  // no connection, time-out, or a body that is not valid UTF-8
        NotAnswering, // any other status than 200
        NoYear,       // recalls asked for a car without a usable year
    };

    explicit LookupException(Kind kind);
    Kind kind() const { return kind_; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    Kind kind_;
};

// An answer other than 200, as a fetch reports it. The look-ups turn it into a LookupException.
class StatusCodeException : public std::runtime_error {
public:
    explicit StatusCodeException(int statusCode)
        : std::runtime_error("HTTP " + std::to_string(statusCode)), statusCode_(statusCode)
    {
    }
    int statusCode() const { return statusCode_; }

private:
    int statusCode_;
};

// Address in, body text out. Throws StatusCodeException for a status other than 200; any other
// exception counts as no connection, except a LookupException, which is passed on as it is.
using LookupFetch = std::function<QCoro::Task<QString>(QUrl address)>;

// Far above any real answer; a longer one is refused as unreadable.
inline constexpr qint64 maxAnswerBytes = 8 * 1024 * 1024;

// The real fetch: an HTTP GET with no extra headers, abandoned after the time-out, its answer capped;
// a 200 answer's body must be valid UTF-8.
LookupFetch httpLookupFetch(std::chrono::milliseconds timeout = std::chrono::seconds(20),
                            qint64 maxBodyBytes = maxAnswerBytes);

// Where the two services are: their base addresses, without a trailing "/".
struct NhtsaEndpoints {
    QString vinDecoderBase{}; // the vehicle product information service
    QString recallsBase{};    // the recalls service

    // The build settings.
    static NhtsaEndpoints standard();
};

class VehicleLookup {
public:
    explicit VehicleLookup(NhtsaEndpoints endpoints = NhtsaEndpoints::standard(),
                           LookupFetch fetch = httpLookupFetch());

    // Every request of the look-ups goes through it; replaceable at any time, a call already running
    // keeps the one it started with.
    LookupFetch fetch;

    // base + "/api/vehicles/DecodeVinValues/" + VIN + "?format=json"
    QUrl vinDecodeAddress(const QString& vin) const;
    // base + "/recalls/recallsByVehicle?make=…&model=…&modelYear=…", form-encoded.
    QUrl recallsAddress(const QString& make, const QString& model, int year) const;

    // Fails at once, without a request, for a VIN that isValidVin refuses.
    QCoro::Task<VinInfo> decodeVin(QString vin) const;

    // A valid VIN is decoded first and what it gives replaces make, model and year. A decoder that does
    // not know the VIN leaves the given values; a decoding that fails because NHTSA cannot be reached or
    // answers badly does too when a year is given, and is the failure when none is. Status 400 or 404
    // for the recalls means there are none.
    QCoro::Task<RecallResult> checkRecalls(QString make, QString model, std::optional<QString> vin,
                                           std::optional<int> year) const;

private:
    NhtsaEndpoints endpoints_;
};

// The process-wide look-ups over the build settings' addresses, made on first use.
VehicleLookup& vehicleLookup();

// True when the text, trimmed and upper-cased, is 17 of A-H, J-N, P, R-Z and 0-9 (no I, O or Q).
bool isValidVin(const QString& text);

// An all-capitals text in title case ("MERCEDES-BENZ" gives "Mercedes-Benz", "F-150" stays); any text
// with a lower-case letter is returned unchanged.
QString titleCase(const QString& text);

// The parsers of the two answers; they throw LookupException, also for an answer nested too deep or
// longer than maxAnswerBytes.
VinInfo parseVinDecode(const QString& body);
std::vector<Recall> parseRecalls(const QString& body);

} // namespace ulvek
