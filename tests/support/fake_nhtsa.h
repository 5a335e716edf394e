#pragma once

#include "data/lookup/vehicle_lookup.h"
#include "support/test_http_server.h"

#include <QString>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <tuple>
#include <vector>

namespace ulvek::test {

// NHTSA's two services on 127.0.0.1, with their real paths, parameters and answers:
//   GET /api/vehicles/DecodeVinValues/<VIN>?format=json  ->  {"Count":1,"Message":…,"SearchCriteria":"VIN:…",
//       "Results":[{…every decoder variable as a text, "" when unknown…}]}; without format=json, XML.
//   GET /recalls/recallsByVehicle?make=&model=&modelYear=  ->  {"Count":n,"Message":…,"results":[{"Manufacturer",
//       "NHTSACampaignNumber","parkIt","parkOutSide","overTheAirUpdate","ReportReceivedDate":"dd/mm/yyyy",
//       "Component","Summary","Consequence","Remedy","Notes","ModelYear","Make","Model"}]}
// A VIN it does not know decodes like the real one: every field empty and an error code. A vehicle it
// has no recalls for, or a request missing a parameter, gets status 400 with an empty "results", as the
// real service answers. Make and model are matched without regard to case, as there.
class FakeNhtsa {
public:
    using Json = nlohmann::ordered_json;

    // A 2003 Honda Accord EX-V6 with three recalls on file (reported 14/03/2005, 2007-08-02 and undated).
    static constexpr const char* accordVin = "1HGCM82633A004352";
    // A 2021 Tesla Model 3, all-wheel drive, battery electric, with no recalls on file.
    static constexpr const char* teslaVin = "5YJ3E1EB0MF000001";
    // Well-formed, but no maker is registered under it.
    static constexpr const char* unknownVin = "ZZZZZZZZZZZZZZZZZ";

    FakeNhtsa();

    TestHttpServer server;

    // Both services at this server.
    NhtsaEndpoints endpoints() const;

    // The decoder's answer for a VIN: every variable NHTSA sends, empty, overlaid with the fields given.
    void addVehicle(const QString& vin, const Json& fields);
    // Recall objects for a make, model and year; each is completed with the keys NHTSA always sends.
    void addRecalls(const QString& make, const QString& model, int year, const std::vector<Json>& recalls);

    // While set, every request to that service gets this answer instead (a status, a broken body, a
    // stall, a closed connection).
    std::optional<Answer> decodeAnswer;
    std::optional<Answer> recallsAnswer;

    std::vector<ServedRequest> decodeRequests() const;
    std::vector<ServedRequest> recallsRequests() const;

    // A decoder result with every variable empty and the codes of an undecodable VIN.
    static Json blankResult(const QString& vin);

private:
    Answer decode(const ServedRequest& request) const;
    Answer recalls(const ServedRequest& request) const;

    std::map<QString, Json> vehicles_;
    std::map<std::tuple<QString, QString, int>, std::vector<Json>> recalls_;
};

} // namespace ulvek::test
