/*
 * Turns a VIN, or a make, model and year, into web requests and their JSON answers into the values
 * the app shows. The two coroutines check their input, build an address and await the replaceable
 * fetch through get(), which narrows its failures to LookupException kinds; the parsers then read
 * the body text. A recall check may need two requests in order, since a decoded VIN supplies the
 * values for the second. Requests work on their own copies of the fetch and the address. A single
 * unusable field is left absent, while an answer of the wrong overall shape fails the call.
 */
#include "data/lookup/vehicle_lookup.h"
#include "data/db/process_wide.h"

#include "build_settings.h"
#include "data/db/bounded_json.h"
#include "data/db/date_time.h"
#include "data/db/errors.h"
#include "data/lookup/http_client.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace ulvek {

namespace {

using Json = nlohmann::ordered_json;

const char* messageOf(LookupException::Kind kind)
{
    switch (kind) {
    case LookupException::Kind::InvalidVin:
        return "A VIN is 17 letters and numbers, without I, O or Q.";
    case LookupException::Kind::Unreadable:
        return "NHTSA's website sent an answer the app couldn't read. Try again later.";
    case LookupException::Kind::UnknownVin:
        return "NHTSA doesn't know this VIN. Check it for typos; it's on the dashboard by the windshield and on "
               "your registration.";
    case LookupException::Kind::Unreachable:
        return "Couldn't reach NHTSA's website. Check your internet connection and try again.";
    case LookupException::Kind::NotAnswering:
        return "NHTSA's website isn't answering right now. Try again later.";
    case LookupException::Kind::NoYear:
        return "Add the year or the VIN to this car (pencil icon) to check recalls.";
    }
    // Reached only for a value outside the enum: the switch has no default and returns for each
    // named kind.
    return "";
}

// Both the check and the address builders' callers use this form, so the VIN that is sent is the
// one that was checked.
QString normalizedVin(const QString& text)
{
    return text.trimmed().toUpper();
}

// The text form of a scalar JSON value; null, a missing key and a list or object give nothing. Lists
// and objects are refused rather than written out: no field of either answer holds one, and writing
// out a hostile nesting would recurse once per level.
std::optional<QString> scalarText(const Json& object, const char* key)
{
    // On a value that is not an object, find gives end(), so that case also ends as nothing.
    const auto found = object.find(key);
    if (found == object.end() || found->is_null() || found->is_structured())
        return std::nullopt;
    if (found->is_string())
        return QString::fromStdString(found->get_ref<const std::string&>());
    // Numbers and booleans take their JSON spelling, so 2019 gives "2019". Strings are handled
    // before this because dump would put quotes around them and escape their contents.
    return QString::fromStdString(found->dump());
}

// A decoder field: trimmed, with an empty text and "Not Applicable" counting as nothing.
std::optional<QString> decoderField(const Json& result, const char* key)
{
    std::optional<QString> text = scalarText(result, key);
    if (!text)
        return std::nullopt;
    *text = text->trimmed();
    if (text->isEmpty() || *text == QLatin1String("Not Applicable"))
        return std::nullopt;
    return text;
}

// Gives nothing unless the whole text is a decimal integer that fits an int: "2019" gives 2019,
// while "2019.5" and an empty text give nothing.
std::optional<int> wholeNumber(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    bool ok = false;
    const int value = text->toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<QString> engineText(const std::optional<QString>& displacement, const std::optional<QString>& cylinders)
{
    QStringList parts;
    if (displacement) {
        bool ok = false;
        const double litres = displacement->toDouble(&ok);
        if (ok && std::isfinite(litres) && litres > 0)
            parts << QString::number(litres, 'f', 1) + QLatin1Char('L');
    }
    if (const std::optional<int> count = wholeNumber(cylinders); count && *count > 0)
        parts << QString::number(*count) + QStringLiteral("-cylinder");
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QLatin1Char(' '));
}

// The order of the tests decides the result, because one car can match several. The
// electrification level outranks the fuel names: gasoline with a level containing "HEV" is a
// hybrid, not a gasoline car. Text that matches no test gives nothing rather than the service's
// own wording.
std::optional<QString> fuelTypeText(const std::optional<QString>& primary, const std::optional<QString>& secondary,
                                    const std::optional<QString>& electrification)
{
    const QString fuel = (primary.value_or(QString()) + QLatin1Char(' ') + secondary.value_or(QString())).toLower();
    const QString level = electrification.value_or(QString()); // case matters: "PHEV", "BEV", "HEV"
    // Must come before the "HEV" test, since "PHEV" contains "HEV" and would otherwise be reported
    // as a plain hybrid.
    if (level.contains(QLatin1String("PHEV")))
        return QStringLiteral("Plug-in hybrid");
    if (level.contains(QLatin1String("BEV")))
        return QStringLiteral("Electric");
    // An exact match, not a search: primary "Electric" with no secondary joins to "electric " and
    // matches once trimmed, while "gasoline electric" goes on to the later tests.
    if (fuel.trimmed() == QLatin1String("electric"))
        return QStringLiteral("Electric");
    if (level.contains(QLatin1String("HEV")))
        return QStringLiteral("Hybrid");
    // Tested ahead of gasoline because such a car can name both fuels: "gasoline" with a secondary
    // containing "e85" must give "Flex fuel".
    if (fuel.contains(QLatin1String("flexible")) || fuel.contains(QLatin1String("e85")))
        return QStringLiteral("Flex fuel");
    if (fuel.contains(QLatin1String("diesel")))
        return QStringLiteral("Diesel");
    if (fuel.contains(QLatin1String("gasoline")))
        return QStringLiteral("Gasoline");
    return std::nullopt;
}

// Maps free wording to a few fixed names by searching for key words, the more specific ones first.
std::optional<QString> transmissionText(const std::optional<QString>& style)
{
    if (!style)
        return std::nullopt;
    const QString text = style->toLower();
    if (text.contains(QLatin1String("cvt")) || text.contains(QLatin1String("continuously")))
        return QStringLiteral("CVT");
    if (text.contains(QLatin1String("dual-clutch")) || text.contains(QLatin1String("dct")))
        return QStringLiteral("Dual-clutch");
    // Has to precede the "manual" test, which would also match "automated manual" and report a car
    // that shifts by itself as a manual.
    if (text.contains(QLatin1String("automated manual")))
        return QStringLiteral("Automatic");
    if (text.contains(QLatin1String("manual")))
        return QStringLiteral("Manual");
    if (text.contains(QLatin1String("automatic")))
        return QStringLiteral("Automatic");
    return std::nullopt;
}

// A leading code wins over words found later in the text, so "AWD/4-Wheel" gives "AWD". Only when
// no code leads are the spelled-out forms searched for, in upper case, which is why "4x4" is
// compared as "4X4".
std::optional<QString> drivetrainText(const std::optional<QString>& type)
{
    if (!type)
        return std::nullopt;
    const QString text = type->toUpper();
    for (const char* code : {"FWD", "RWD", "AWD", "4WD"})
        if (text.startsWith(QLatin1String(code)))
            return QString::fromLatin1(code);
    if (text.contains(QLatin1String("4X4")) || text.contains(QLatin1String("4-WHEEL")))
        return QStringLiteral("4WD");
    if (text.contains(QLatin1String("ALL-WHEEL")))
        return QStringLiteral("AWD");
    if (text.contains(QLatin1String("FRONT-WHEEL")))
        return QStringLiteral("FWD");
    if (text.contains(QLatin1String("REAR-WHEEL")))
        return QStringLiteral("RWD");
    return std::nullopt;
}

// "24/01/2024" is day/month/year; anything else must be an ISO 8601 date or date-time.
std::optional<QDate> reportDate(const QString& text)
{
    // Anchored at the start only, so text after the year is ignored: "24/01/2024 10:00" still
    // gives 24 January 2024. Being static, the pattern is built once.
    static const QRegularExpression dayMonthYear(QStringLiteral(R"(^(\d{1,2})/(\d{1,2})/(\d{4}))"));
    if (const auto match = dayMonthYear.match(text); match.hasMatch()) {
        const QDate date(match.captured(3).toInt(), match.captured(2).toInt(), match.captured(1).toInt());
        // Digits in this shape are never retried as ISO: "01/24/2024" would need a month 24 and
        // gives no date.
        return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
    }
    try {
        // A time and zone after the date only place a moment; the recall was received on the day written.
        return parseIsoCalendarDate(text);
    } catch (const FormatError&) {
        // An unreadable date costs the recall only its date; parseRecalls still lists it, after
        // the dated ones.
        return std::nullopt;
    }
}

// The size limit is applied again here because the text may come from a replaced fetch or a direct
// call to a parser, neither of which passes through download's cap.
Json parseJson(const QString& body)
{
    try {
        return parseBoundedJson(body.toStdString(), std::size_t(maxAnswerBytes));
    } catch (const JsonTextError&) {
        throw LookupException(LookupException::Kind::Unreadable);
    }
}

// Takes its arguments by value, so they live in the coroutine's own frame while it waits.
QCoro::Task<QString> download(QUrl address, std::chrono::milliseconds timeout, qint64 maxBodyBytes)
{
    // The client must outlive the await below, as destroying it cancels its calls. The redirect
    // limit keeps its default.
    HttpClient client(HttpLimits{.timeout = timeout, .maxBodyBytes = maxBodyBytes});
    HttpResponse response;
    bool tooLarge = false;
    try {
        response = co_await client.get(std::move(address));
    } catch (const HttpError& error) {
        // The other kinds leave as HttpError, which get() reports as Unreachable. An oversized
        // body instead becomes a LookupException, which get() passes on unchanged.
        if (error.kind() != HttpError::Kind::BodyTooLarge)
            throw;
        tooLarge = true;
    }
    // Far more than any real answer: whatever sent it is not the answer expected.
    if (tooLarge)
        throw LookupException(LookupException::Kind::Unreadable);
    if (response.status != 200)
        throw StatusCodeException(response.status);
    // Malformed UTF-8 throws FormatError here, which get() also reports as Unreachable.
    co_return decodeUtf8Strict(response.body);
}

// Every request goes through here: the fetch's failures become the fixed messages.
QCoro::Task<QString> get(LookupFetch fetch, QUrl address, bool noMatchIsEmpty)
{
    std::optional<LookupException::Kind> failure;
    try {
        // An empty fetch ends as Unreachable too, since the catch-all below takes this error.
        if (!fetch)
            throw std::logic_error("no fetch");
        co_return co_await fetch(std::move(address));
    } catch (const LookupException&) {
        // Must stand before the catch-all, which would turn an Unreadable from the fetch into
        // Unreachable.
        throw;
    } catch (const StatusCodeException& error) {
        // With noMatchIsEmpty, a 404 leaves failure unset and the call gives an empty text, which
        // parseRecalls reads as no recalls. Without it, as for decoding, the same 404 is
        // NotAnswering. A 503 is NotAnswering either way.
        const bool noMatch = error.statusCode() == 400 || error.statusCode() == 404;
        if (!(noMatchIsEmpty && noMatch))
            failure = LookupException::Kind::NotAnswering;
    } catch (...) {
        failure = LookupException::Kind::Unreachable;
    }
    if (failure)
        throw LookupException(*failure);
    co_return QString();
}

QUrl vinAddressAt(const NhtsaEndpoints& endpoints, const QString& vin)
{
    // The VIN is percent-encoded before joining, so a "/" or "?" in it can't alter the path or
    // start the query. fromEncoded takes the result as already encoded.
    return QUrl::fromEncoded(endpoints.vinDecoderBase.toUtf8() + "/api/vehicles/DecodeVinValues/" +
                             QUrl::toPercentEncoding(vin) + "?format=json");
}

// Takes the endpoints as an argument so that checkRecalls can use its copy after a suspension. A
// model "TOWN & COUNTRY" is sent as "TOWN+%26+COUNTRY", so its "&" doesn't begin a new parameter.
QUrl recallsAddressAt(const NhtsaEndpoints& endpoints, const QString& make, const QString& model, int year)
{
    return QUrl::fromEncoded(endpoints.recallsBase.toUtf8() + "/recalls/recallsByVehicle?make=" + formEncode(make) +
                             "&model=" + formEncode(model) + "&modelYear=" + QByteArray::number(year));
}

// A free function with its own copies, so it needs no VehicleLookup while it waits. The false
// makes status 400 or 404 a failure: a VIN counts as unknown only when a readable answer names
// neither make nor model.
QCoro::Task<VinInfo> decode(LookupFetch fetch, QUrl address)
{
    const QString body = co_await get(std::move(fetch), std::move(address), false);
    co_return parseVinDecode(body);
}

} // namespace

LookupException::LookupException(Kind kind) : std::runtime_error(messageOf(kind)), kind_(kind) { }

// Only the make is recased; title case would turn the model "CR-V" into "Cr-V". Year 2019,
// "HONDA", "CR-V" and "EX" give "2019 Honda CR-V EX".
QString VinInfo::label() const
{
    QStringList parts;
    if (year)
        parts << QString::number(*year);
    if (make)
        parts << titleCase(*make);
    if (model)
        parts << *model;
    if (trim)
        parts << *trim;
    return parts.join(QLatin1Char(' '));
}

LookupFetch httpLookupFetch(std::chrono::milliseconds timeout, qint64 maxBodyBytes)
{
    // Not a coroutine itself: the download must not depend on this lambda outliving the call.
    return [timeout, maxBodyBytes](QUrl address) { return download(std::move(address), timeout, maxBodyBytes); };
}

NhtsaEndpoints NhtsaEndpoints::standard()
{
    // The order must follow the struct's fields: both are strings, so swapping them would compile
    // and send each request to the other service.
    return {QString::fromUtf8(build::nhtsaVinDecoderBase), QString::fromUtf8(build::nhtsaRecallsBase)};
}

VehicleLookup::VehicleLookup(NhtsaEndpoints endpoints, LookupFetch fetcher) : fetch(std::move(fetcher))
{
    // The address builders append paths that begin with "/", so a base ending in one would give a
    // double slash. The loop removes several in a row: "base//" becomes "base".
    const auto withoutSlash = [](QString base) {
        while (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        return base;
    };
    endpoints_ = {withoutSlash(std::move(endpoints.vinDecoderBase)), withoutSlash(std::move(endpoints.recallsBase))};
}

QUrl VehicleLookup::vinDecodeAddress(const QString& vin) const
{
    return vinAddressAt(endpoints_, vin);
}

QUrl VehicleLookup::recallsAddress(const QString& make, const QString& model, int year) const
{
    return recallsAddressAt(endpoints_, make, model, year);
}

QCoro::Task<VinInfo> VehicleLookup::decodeVin(QString vin) const
{
    // The fetch and the address are taken before the first suspension.
    const QString normalized = normalizedVin(vin);
    // Thrown inside the coroutine, so the caller receives it on awaiting the task, not from the
    // call itself.
    if (!isValidVin(normalized))
        throw LookupException(LookupException::Kind::InvalidVin);
    co_return co_await decode(fetch, vinDecodeAddress(normalized));
}

QCoro::Task<RecallResult> VehicleLookup::checkRecalls(QString make, QString model, std::optional<QString> vin,
                                                      std::optional<int> year) const
{
    // Everything the requests need is taken now: the object may change or go away meanwhile.
    const LookupFetch fetchNow = fetch;
    const NhtsaEndpoints endpoints = endpoints_;
    // Unlike in decodeVin, an invalid VIN is no error here: it is skipped and the given year is
    // used.
    if (vin && isValidVin(*vin)) {
        try {
            const VinInfo info = co_await decode(fetchNow, vinAddressAt(endpoints, normalizedVin(*vin)));
            // Merged field by field, and only after decoding succeeded, so a partial answer keeps
            // the caller's other values. If the VIN gives a make and model but no year, a given
            // 2018 stays.
            make = info.make.value_or(make);
            model = info.model.value_or(model);
            year = info.year ? info.year : year;
        } catch (const LookupException& error) {
            // A VIN the decoder does not know is no failure of the service; without a year to fall
            // back on, a failed service is the answer, not a request for the year.
            if (!year && error.kind() != LookupException::Kind::UnknownVin)
                throw;
        }
    }
    // Also reached when the decoder doesn't know the VIN and no year was given, so the user is
    // asked for the year instead of being told about the VIN.
    if (!year)
        throw LookupException(LookupException::Kind::NoYear);
    const QString body = co_await get(fetchNow, recallsAddressAt(endpoints, make, model, *year), true);
    co_return RecallResult{
        .label = QString::number(*year) + QLatin1Char(' ') + titleCase(make) + QLatin1Char(' ') + titleCase(model),
        .recalls = parseRecalls(body),
    };
}

VehicleLookup& vehicleLookup()
{
    static VehicleLookup* instance = nullptr;
    // Made with the constructor's defaults, so it uses the real HTTP fetch with its default
    // time-out and size cap.
    return processWide(instance, [] { return new VehicleLookup; });
}

// Checks length and alphabet only, so a well-formed VIN that was never issued passes. The text
// itself is not changed: a caller that sends it must normalize it as well.
bool isValidVin(const QString& text)
{
    const QString vin = normalizedVin(text);
    if (vin.size() != 17)
        return false;
    return std::all_of(vin.begin(), vin.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z' && u != 'I' && u != 'O' && u != 'Q');
    });
}

// Only ASCII letters are raised, and only at the start or after a space or hyphen. A digit uses up
// the word start, so "3RD ROW" gives "3rd Row".
QString titleCase(const QString& text)
{
    if (text != text.toUpper())
        return text;
    QString result = text.toLower();
    bool wordStart = true;
    for (QChar& c : result) {
        if (wordStart && c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
        wordStart = c.isSpace() || c == QLatin1Char('-');
    }
    return result;
}

VinInfo parseVinDecode(const QString& body)
{
    const Json json = parseJson(body);
    if (!json.is_object())
        throw LookupException(LookupException::Kind::Unreadable);
    const auto results = json.find("Results");
    // The order matters: front() is undefined on an empty array, so the array and emptiness tests
    // must come first.
    if (results == json.end() || !results->is_array() || results->empty() || !results->front().is_object())
        throw LookupException(LookupException::Kind::Unreadable);
    // A reference into json, which therefore has to stay alive for as long as fields are read.
    // Further results are ignored.
    const Json& result = results->front();
    const auto field = [&](const char* key) { return decoderField(result, key); };

    VinInfo info{.make = field("Make"), .model = field("Model")};
    // Either one alone is enough to go on; the caller then gets a VinInfo with the other absent.
    if (!info.make && !info.model)
        throw LookupException(LookupException::Kind::UnknownVin);
    info.year = wholeNumber(field("ModelYear"));
    info.trim = field("Trim");
    // The series stands in when there is no usable trim, which includes an empty one and "Not
    // Applicable".
    if (!info.trim)
        info.trim = field("Series");
    info.engine = engineText(field("DisplacementL"), field("EngineCylinders"));
    info.fuelType = fuelTypeText(field("FuelTypePrimary"), field("FuelTypeSecondary"), field("ElectrificationLevel"));
    info.transmission = transmissionText(field("TransmissionStyle"));
    info.drivetrain = drivetrainText(field("DriveType"));
    return info;
}

std::vector<Recall> parseRecalls(const QString& body)
{
    // This is what get() returns for a 400 or 404, and it would fail as JSON.
    if (body.trimmed().isEmpty())
        return {};
    const Json json = parseJson(body);
    if (!json.is_object())
        throw LookupException(LookupException::Kind::Unreadable);
    // A null counts as missing, so "results": null still lets "Results" be tried. The pointer
    // refers into json and is valid only while that lives.
    const auto listOf = [&](const char* key) -> const Json* {
        const auto found = json.find(key);
        return found == json.end() || found->is_null() ? nullptr : &*found;
    };
    const Json* list = listOf("results");
    if (!list)
        list = listOf("Results");
    // An object with neither list means no recalls, whereas one whose list is some other type is
    // refused below.
    if (!list)
        return {};
    if (!list->is_array())
        throw LookupException(LookupException::Kind::Unreadable);

    std::vector<Recall> recalls;
    for (const Json& element : *list) {
        // One malformed entry is skipped so that the remaining recalls still reach the user.
        if (!element.is_object())
            continue;
        const auto text = [&](const char* key) { return scalarText(element, key).value_or(QString()).trimmed(); };
        const auto isTrue = [&](const char* key) {
            const auto found = element.find(key);
            // The type is tested first because get<bool> throws for other types. The text "true"
            // or the number 1 therefore gives false.
            return found != element.end() && found->is_boolean() && found->get<bool>();
        };
        const std::optional<QString> received = scalarText(element, "ReportReceivedDate");
        recalls.push_back(Recall{
            .campaignNumber = text("NHTSACampaignNumber"),
            .component = text("Component"),
            .summary = text("Summary"),
            .consequence = text("Consequence"),
            .remedy = text("Remedy"),
            .reportDate = received ? reportDate(received->trimmed()) : std::nullopt,
            .parkIt = isTrue("parkIt"),
            .parkOutSide = isTrue("parkOutSide"),
        });
    }
    // Two undated recalls compare equal, and so do two of the same day; the stable sort keeps such
    // pairs in the service's order. Undated A, 2020 B, 2023 C and undated D come out as C, B, A,
    // D.
    std::stable_sort(recalls.begin(), recalls.end(), [](const Recall& a, const Recall& b) {
        if (a.reportDate && b.reportDate)
            return *a.reportDate > *b.reportDate;
        return a.reportDate.has_value() && !b.reportDate.has_value();
    });
    return recalls;
}

} // namespace ulvek
