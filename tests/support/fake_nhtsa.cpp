/*
 * Answers vehicle decoding and recall requests from two in-memory maps, so that tests need not
 * reach the real services. The constructor routes both paths to member functions and then fills
 * the maps through addVehicle and addRecalls, which tests can call for more. A request is looked
 * up when it arrives, so data added between two requests shows in the second. Keys are upper-cased
 * both on storing and on lookup, and the two must stay alike or matches are lost. The routes
 * capture this, so the object must not move while its server runs.
 */
#include "support/fake_nhtsa.h"

#include <cstring>

namespace ulvek::test {

namespace {

using Json = FakeNhtsa::Json;

// The variables of the decoder's flat answer, in the order it sends them.
const char* const decoderVariables[] = {
    "ABS",
    "ActiveSafetySysNote",
    "AdaptiveCruiseControl",
    "AdaptiveDrivingBeam",
    "AdaptiveHeadlights",
    "AdditionalErrorText",
    "AirBagLocCurtain",
    "AirBagLocFront",
    "AirBagLocKnee",
    "AirBagLocSeatCushion",
    "AirBagLocSide",
    "AutoReverseSystem",
    "AutomaticPedestrianAlertingSound",
    "AxleConfiguration",
    "Axles",
    "BasePrice",
    "BatteryA",
    "BatteryA_to",
    "BatteryCells",
    "BatteryInfo",
    "BatteryKWh",
    "BatteryKWh_to",
    "BatteryModules",
    "BatteryPacks",
    "BatteryType",
    "BatteryV",
    "BatteryV_to",
    "BedLengthIN",
    "BedType",
    "BlindSpotIntervention",
    "BlindSpotMon",
    "BodyCabType",
    "BodyClass",
    "BrakeSystemDesc",
    "BrakeSystemType",
    "BusFloorConfigType",
    "BusLength",
    "BusType",
    "CAN_AACN",
    "CIB",
    "CashForClunkers",
    "ChargerLevel",
    "ChargerPowerKW",
    "CoolingType",
    "CurbWeightLB",
    "CustomMotorcycleType",
    "DaytimeRunningLight",
    "DestinationMarket",
    "DisplacementCC",
    "DisplacementCI",
    "DisplacementL",
    "Doors",
    "DriveType",
    "DriverAssist",
    "DynamicBrakeSupport",
    "EDR",
    "ESC",
    "EVDriveUnit",
    "ElectrificationLevel",
    "EngineConfiguration",
    "EngineCycles",
    "EngineCylinders",
    "EngineHP",
    "EngineHP_to",
    "EngineKW",
    "EngineManufacturer",
    "EngineModel",
    "EntertainmentSystem",
    "ErrorCode",
    "ErrorText",
    "ForwardCollisionWarning",
    "FuelInjectionType",
    "FuelTypePrimary",
    "FuelTypeSecondary",
    "GCWR",
    "GCWR_to",
    "GVWR",
    "GVWR_to",
    "KeylessIgnition",
    "LaneCenteringAssistance",
    "LaneDepartureWarning",
    "LaneKeepSystem",
    "LowerBeamHeadlampLightSource",
    "Make",
    "MakeID",
    "Manufacturer",
    "ManufacturerId",
    "Model",
    "ModelID",
    "ModelYear",
    "MotorcycleChassisType",
    "MotorcycleSuspensionType",
    "NCSABodyType",
    "NCSAMake",
    "NCSAMapExcApprovedBy",
    "NCSAMapExcApprovedOn",
    "NCSAMappingException",
    "NCSAModel",
    "NCSANote",
    "NonLandUse",
    "Note",
    "OtherBusInfo",
    "OtherEngineInfo",
    "OtherMotorcycleInfo",
    "OtherRestraintSystemInfo",
    "OtherTrailerInfo",
    "ParkAssist",
    "PedestrianAutomaticEmergencyBraking",
    "PlantCity",
    "PlantCompanyName",
    "PlantCountry",
    "PlantState",
    "PossibleValues",
    "Pretensioner",
    "RearAutomaticEmergencyBraking",
    "RearCrossTrafficAlert",
    "RearVisibilitySystem",
    "SAEAutomationLevel",
    "SAEAutomationLevel_to",
    "SeatBeltsAll",
    "SeatRows",
    "Seats",
    "SemiautomaticHeadlampBeamSwitching",
    "Series",
    "Series2",
    "SteeringLocation",
    "SuggestedVIN",
    "TPMS",
    "TopSpeedMPH",
    "TrackWidth",
    "TractionControl",
    "TrailerBodyType",
    "TrailerLength",
    "TrailerType",
    "TransmissionSpeeds",
    "TransmissionStyle",
    "Trim",
    "Trim2",
    "Turbo",
    "VIN",
    "ValveTrainDesign",
    "VehicleDescriptor",
    "VehicleType",
    "WheelBaseLong",
    "WheelBaseShort",
    "WheelBaseType",
    "WheelSizeFront",
    "WheelSizeRear",
    "Wheels",
    "Windows",
};

const char decodeMessage[] =
    "Results returned successfully. NOTE: Any missing decoded values should be interpreted as NHTSA does not have "
    "data on the specific variable. Missing value should NOT be interpreted as an indication that a feature or "
    "technology is unavailable for a vehicle.";

// Json is an ordered type, so the keys go out in the order they were written. dump() throws on
// text that is not valid UTF-8, so test data must be UTF-8.
Answer jsonAnswer(const Json& json, int status = 200)
{
    return Answer::json(QByteArray::fromStdString(json.dump()), status);
}

// Used both for a bad request and for a vehicle without an entry, so a client cannot tell the two
// apart by the answer. The empty list is spelled Json::array() because a bare Json value would be
// sent as null.
Answer noRecalls()
{
    return jsonAnswer(Json{{"Count", 0}, {"Message", "Results returned successfully"}, {"results", Json::array()}},
                      400);
}

} // namespace

FakeNhtsa::FakeNhtsa()
{
    // The VIN is the last part of the path, hence a prefix route here and an exact one for
    // recalls, whose parameters are in the query.
    server.routePrefix("GET", "/api/vehicles/DecodeVinValues/",
                       [this](const ServedRequest& request) { return decode(request); });
    server.route("GET", "/recalls/recallsByVehicle", [this](const ServedRequest& request) { return recalls(request); });

    // Values are texts even for numbers, like the empty ones they replace. ErrorCode has to be
    // given, since addVehicle starts from a result that carries code 7.
    addVehicle(QString::fromLatin1(accordVin),
               Json{{"BodyClass", "Coupe"},
                    {"DisplacementCC", "2998.832712"},
                    {"DisplacementCI", "183.00"},
                    {"DisplacementL", "2.998832712"},
                    {"Doors", "2"},
                    {"DriveType", "FWD/Front-Wheel Drive"},
                    {"EngineCylinders", "6"},
                    {"EngineHP", "240"},
                    {"EngineModel", "J30A4"},
                    {"ErrorCode", "0"},
                    {"ErrorText", "0 - VIN decoded clean. Check Digit (9th position) is correct"},
                    {"FuelTypePrimary", "Gasoline"},
                    {"Make", "HONDA"},
                    {"MakeID", "474"},
                    {"Manufacturer", "AMERICAN HONDA MOTOR CO., INC."},
                    {"ManufacturerId", "988"},
                    {"Model", "Accord"},
                    {"ModelID", "1861"},
                    {"ModelYear", "2003"},
                    {"PlantCity", "MARYSVILLE"},
                    {"PlantCountry", "UNITED STATES (USA)"},
                    {"PlantState", "OHIO"},
                    {"Series", ""},
                    {"TransmissionSpeeds", "5"},
                    {"TransmissionStyle", "Automatic"},
                    {"Trim", "EX-V6"},
                    {"VehicleType", "PASSENGER CAR"}});
    // The decoder flags the check digit yet still decodes, as it does for many real VINs.
    addVehicle(QString::fromLatin1(teslaVin),
               Json{{"BodyClass", "Sedan/Saloon"},
                    {"DriveType", "AWD/All-Wheel Drive"},
                    {"ElectrificationLevel", "BEV (Battery Electric Vehicle)"},
                    {"ErrorCode", "1"},
                    {"ErrorText", "1 - Check Digit (9th position) does not calculate properly"},
                    {"FuelTypePrimary", "Electric"},
                    {"Make", "TESLA"},
                    {"MakeID", "441"},
                    {"Manufacturer", "TESLA, INC."},
                    {"Model", "Model 3"},
                    {"ModelID", "17834"},
                    {"ModelYear", "2021"},
                    {"Trim", "Long Range AWD"},
                    {"VehicleType", "PASSENGER CAR"}});

    // The records differ in shape: the first has no date and has spaces around its consequence,
    // the second a day-first date and parkOutSide, the third a year-first date and parkIt. They
    // are served in this order.
    addRecalls(QStringLiteral("HONDA"), QStringLiteral("ACCORD"), 2003,
               {Json{{"Manufacturer", "Honda (American Honda Motor Co.)"},
                     {"NHTSACampaignNumber", "03V999000"},
                     {"Component", "UNKNOWN OR OTHER"},
                     {"Summary", "A label on some vehicles may be wrong."},
                     {"Consequence", "  The owner may be misinformed.  "},
                     {"Remedy", "Dealers will replace the label."}},
                Json{{"Manufacturer", "Honda (American Honda Motor Co.)"},
                     {"NHTSACampaignNumber", "05V025000"},
                     {"ReportReceivedDate", "14/03/2005"},
                     {"Component", "AIR BAGS:FRONTAL:PASSENGER SIDE"},
                     {"Summary", "The passenger frontal air bag inflator may rupture."},
                     {"Consequence", "Metal fragments could strike the occupants."},
                     {"Remedy", "Dealers will replace the inflator free of charge."},
                     {"parkOutSide", true}},
                Json{{"Manufacturer", "Honda (American Honda Motor Co.)"},
                     {"NHTSACampaignNumber", "07V349000"},
                     {"parkIt", true},
                     {"ReportReceivedDate", "2007-08-02"},
                     {"Component", "POWER TRAIN:AUTOMATIC TRANSMISSION"},
                     {"Summary", "The transmission may not engage park."},
                     {"Consequence", "The vehicle could roll away."},
                     {"Remedy", "Dealers will update the transmission software."},
                     {"Notes", "Owners may also contact NHTSA's Vehicle Safety Hotline."}}});
}

NhtsaEndpoints FakeNhtsa::endpoints() const
{
    // One base address can serve both because the routes begin differently, with /api/ and with
    // /recalls/.
    return {server.base(), server.base()};
}

// Serves both as the base that addVehicle overlays and as the whole answer for a VIN not in the
// map. The VIN is echoed as given, without a change of case.
FakeNhtsa::Json FakeNhtsa::blankResult(const QString& vin)
{
    Json result = Json::object();
    // The order of insertion fixes the order of the answer, so this loop comes first; the
    // assignments below replace the values of existing keys and leave them in place.
    for (const char* variable : decoderVariables)
        result[variable] = "";
    result["ErrorCode"] = "7";
    result["ErrorText"] = "7 - Manufacturer is not registered with NHTSA for sale or importation in the U.S. for use "
                          "on U.S roads; Please contact the manufacturer directly for more information.";
    result["VIN"] = vin.toStdString();
    return result;
}

void FakeNhtsa::addVehicle(const QString& vin, const Json& fields)
{
    // Starting from the full blank set means a test names just the fields it cares about, and the
    // rest go out as empty texts. A key outside the table is added at the end.
    Json result = blankResult(vin);
    for (const auto& [key, value] : fields.items())
        result[key] = value;
    // A second call for the same VIN, whatever its case, replaces the first result.
    vehicles_[vin.toUpper()] = std::move(result);
}

void FakeNhtsa::addRecalls(const QString& make, const QString& model, int year, const std::vector<Json>& recalls)
{
    // The subscript creates the list when it is missing, so repeated calls for one vehicle add to
    // it. A call with no recalls still leaves an entry, and recalls() then answers 200 with a
    // count of 0 instead of 400.
    auto& list = recalls_[{make.toUpper(), model.toUpper(), year}];
    for (const Json& given : recalls) {
        Json recall{{"Manufacturer", ""},
                    {"NHTSACampaignNumber", ""},
                    {"parkIt", false},
                    {"parkOutSide", false},
                    {"overTheAirUpdate", false},
                    {"ReportReceivedDate", ""},
                    {"Component", ""},
                    {"Summary", ""},
                    {"Consequence", ""},
                    {"Remedy", ""},
                    {"Notes", ""},
                    {"ModelYear", std::to_string(year)},
                    {"Make", make.toUpper().toStdString()},
                    {"Model", model.toUpper().toStdString()}};
        // Given values win over the defaults, even Make or ModelYear, but the lookup key stays
        // that of the arguments. A parkIt of true replaces the false and keeps its place among the
        // keys.
        for (const auto& [key, value] : given.items())
            recall[key] = value;
        list.push_back(std::move(recall));
    }
}

std::vector<ServedRequest> FakeNhtsa::decodeRequests() const
{
    std::vector<ServedRequest> matching;
    for (const ServedRequest& request : server.requests())
        if (request.path.startsWith("/api/vehicles/DecodeVinValues/"))
            matching.push_back(request);
    return matching;
}

std::vector<ServedRequest> FakeNhtsa::recallsRequests() const
{
    return server.requestsTo("/recalls/recallsByVehicle");
}

Answer FakeNhtsa::decode(const ServedRequest& request) const
{
    // Checked before the path is read, so a test can force a failure for known VINs too. The
    // answer is copied and stays set for later requests.
    if (decodeAnswer)
        return *decodeAnswer;
    // The prefix is 30 characters long; what follows it is taken as the VIN and percent-decoded,
    // so that "A%20B" becomes "A B".
    const QString vin = QString::fromUtf8(
        QByteArray::fromPercentEncoding(request.path.mid(qsizetype(strlen("/api/vehicles/DecodeVinValues/")))));
    const auto found = vehicles_.find(vin.toUpper());
    // An unknown VIN is not an HTTP error: the blank result goes out with status 200 and a count
    // of 1, and a client has to read ErrorCode to notice.
    const Json result = found == vehicles_.end() ? blankResult(vin) : found->second;
    // Without format=json the service answers in XML.
    if (request.queryValue(QStringLiteral("format"))
            .value_or(QString())
            .compare(QLatin1String("json"), Qt::CaseInsensitive) != 0) {
        // A missing format counts as an empty text and so lands here, while "JSON" in capitals
        // does not. Of the variables only the make is carried; it has to be a text, because
        // get<std::string>() throws for another type.
        QByteArray xml = "<Response xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><Count>1</Count><Message>" +
            QByteArray(decodeMessage) + "</Message><SearchCriteria>VIN:" + vin.toUtf8() +
            "</SearchCriteria><Results><DecodedVINValues><Make>" +
            QByteArray::fromStdString(result.at("Make").get<std::string>()) +
            "</Make></DecodedVINValues></Results></Response>";
        Answer answer = Answer::bare(200).withHeader("Content-Type", "text/xml; charset=utf-8");
        answer.body = std::move(xml);
        return answer;
    }
    return jsonAnswer(Json{{"Count", 1},
                           {"Message", decodeMessage},
                           {"SearchCriteria", "VIN:" + vin.toStdString()},
                           {"Results", Json::array({result})}});
}

Answer FakeNhtsa::recalls(const ServedRequest& request) const
{
    if (recallsAnswer)
        return *recallsAnswer;
    const auto make = request.queryValue(QStringLiteral("make"));
    const auto model = request.queryValue(QStringLiteral("model"));
    const auto yearText = request.queryValue(QStringLiteral("modelYear"));
    bool yearOk = false;
    // yearOk stays false both when the parameter is missing and when it is not a number, as in
    // "20x3", so one flag covers both cases below.
    const int year = yearText ? yearText->toInt(&yearOk) : 0;
    if (!make || !model || !yearOk)
        return noRecalls();
    // With make=honda, model=Accord and modelYear=2003 the key is HONDA, ACCORD, 2003, which the
    // constructor filled.
    const auto found = recalls_.find({make->toUpper(), model->toUpper(), year});
    if (found == recalls_.end())
        return noRecalls();
    // Begun as an array so that an entry without recalls is sent as [] and not null.
    Json list = Json::array();
    for (const Json& recall : found->second)
        list.push_back(recall);
    return jsonAnswer(Json{{"Count", list.size()}, {"Message", "Results returned successfully"}, {"results", list}});
}

} // namespace ulvek::test
