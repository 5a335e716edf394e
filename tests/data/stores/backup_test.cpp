/*
 * Exercises making a backup archive of a garage, restoring one, and clearing away what interrupted
 * runs left behind. Tests build throwaway installations, run makeBackup, restoreBackup or
 * removeLeftovers on them, and wait for the returned futures. Results are judged from outside: the
 * archive through unzip and libzip, the garage through its rows and a listing of its stored-files
 * folder. For restores that must fail, a snapshot taken beforehand is compared with one taken
 * afterwards, so a changed row or a stray file shows. Hand-made archives and SQLite files supply
 * the input that the program itself would not write.
 */
#include "data/db/database_copies.h"
#include "data/db/errors.h"
#include "data/stores/backup.h"
#include "platform/zip_archive.h"
#include "support/async.h"
#include "support/file_limits.h"
#include "support/temp_garage.h"
#include "support/unix_files.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#ifdef Q_OS_LINUX
#include <sys/resource.h>
#endif
#include <csignal>
#include <functional>
#include <map>
#include <zip.h>

using namespace ulvek;
using test::await;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Both times fall on whole seconds and lie 600'000 ms, ten minutes, apart, so a row stamped by a
// second restore can be told from one stamped by the first.
const DateTime restoredAt = DateTime::local(1'750'000'000'000);
const DateTime laterRestore = DateTime::local(1'750'000'600'000);

// DateTime::local counts in milliseconds while the test data is written in seconds, hence the
// factor: secs(1'600'000'050) is 1'600'000'050'000 ms.
DateTime secs(qint64 seconds)
{
    return DateTime::local(seconds * 1000);
}

std::string str(const QString& text)
{
    return text.toStdString();
}

// Turns each row into its debug text and keeps the order, so whole tables can be compared as
// strings and a mismatch prints the differing row. Callers must therefore select both sides in the
// same order.
template<RowRecord R>
std::vector<std::string> texts(const std::vector<R>& rows)
{
    std::vector<std::string> out;
    for (const R& row : rows)
        out.push_back(debugText(row).toStdString());
    return out;
}

// The size also seeds the generator: equal sizes give equal bytes and a run can be repeated, while
// files that must differ need different sizes. The word count is rounded up, so 200'001 bytes take
// 50'001 words, and the surplus bytes are cut off on return.
QByteArray randomBytes(qsizetype size)
{
    std::vector<quint32> words(std::size_t(size + 3) / 4);
    QRandomGenerator generator{quint32(size)};
    generator.fillRange(words.data(), qsizetype(words.size()));
    return QByteArray(reinterpret_cast<const char*>(words.data()), size);
}

// A file that cannot be opened yields a marker instead of an exception, so a comparison with the
// expected content fails with a readable value and a missing file stays distinct from an empty
// one.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Parent folders are made on the way, which tests also use to plant a folder: writing
// "b.pdf/inside.txt" leaves a folder named b.pdf. A short write throws, so a test does not go on
// with half its input.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// Everything a restore may change: every row of every table, and the stored-files folder whole
// (hidden entries and folders too, so a staging folder left behind shows).
struct State {
    std::vector<std::string> rows;
    std::map<std::string, std::string> folder;
    // Rows are compared in sequence, not as a set. Two states are comparable because
    // Garage::state() gathers the tables in one fixed order and sorts within each.
    bool operator==(const State&) const = default;
};

// GoogleTest finds this overload through the argument's type when a comparison of states fails.
// File contents are given by size alone, since some run to tens of thousands of bytes.
void PrintTo(const State& state, std::ostream* out)
{
    for (const std::string& row : state.rows)
        *out << "\n  " << row;
    for (const auto& [name, content] : state.folder)
        *out << "\n  file " << name << " (" << content.size() << " bytes)";
}

// One installation: a garage, its stored-files folder and its temporary folder.
struct Garage {
    // The order of these members matters, as they are initialised from top to bottom: the database
    // and the folder are derived from place, and the store refers to the database. Destruction
    // runs the other way, so the store goes first and place last.
    test::TempGarage place;
    std::unique_ptr<AppDatabase> database = place.open();
    QString folder = place.locations.documents + QStringLiteral("/garage_files");
    // The folder path is captured by copy, so the callable handed to FolderFiles does not depend
    // on the address of this object.
    FileStore store{*database, std::make_unique<FolderFiles>([f = folder] { return f; })};

    QString temp() const { return place.locations.temp; }
    // A file of the test's own beside the garage.
    QString beside(const QString& name) const { return place.root.filePath(name); }

    template<RowRecord R>
    std::vector<R> rows(std::string tail = "ORDER BY id")
    {
        // The tail is appended to the query as SQL. The default sorts by id to make comparisons
        // repeatable; a caller that passes its own WHERE clause gives up that order unless it adds
        // one.
        return await(database->run([tail](Executor& ex) { return ex.select<R>(tail); }));
    }
    // Each tombstone becomes "table/row id", for example "vehicles/gone-long-ago", so a test can
    // search for one without building a row.
    std::vector<std::string> tombstones()
    {
        std::vector<std::string> out;
        for (const SyncTombstone& tombstone : rows<SyncTombstone>("ORDER BY table_name, row_id"))
            out.push_back(str(tombstone.source + QLatin1Char('/') + tombstone.rowId));
        return out;
    }
    void sql(const std::string& statement)
    {
        // Waiting here means a trigger or row made by the statement is in place before the test's
        // next step, and an error in the SQL surfaces at once.
        await(database->run([statement](Executor& ex) { ex.customStatement(statement); }));
    }
    // Writes the file without a document row, unlike attach(). Tests need that difference to plant
    // files that no record names.
    void putFile(const QString& name, const QByteArray& bytes) { writeFile(QDir(folder).filePath(name), bytes); }
    // Lists one level only: a folder is entered as "<folder>" and its contents are not looked at,
    // so a test that cares about a file inside one reads it separately. A link to a folder also
    // counts as a folder. Without a stored-files folder the map is empty.
    std::map<std::string, std::string> storedFiles() const
    {
        std::map<std::string, std::string> out;
        for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            out[str(name)] = QFileInfo(QDir(folder).filePath(name)).isDir()
                ? std::string("<folder>")
                : readFile(QDir(folder).filePath(name)).toStdString();
        return out;
    }
    State state()
    {
        State state;
        // The braces fix the order of the tables. A table added to the backup has to be added here
        // too, or a failed restore could change it without a test noticing.
        for (auto part :
             {texts(rows<Vehicle>()), texts(rows<ServiceRecord>()), texts(rows<ScheduleItem>()),
              texts(rows<Document>()), texts(rows<FuelEntry>()), texts(rows<OdometerReading>()), tombstones()})
            state.rows.insert(state.rows.end(), part.begin(), part.end());
        state.folder = storedFiles();
        return state;
    }
    // The temporary folders of backups and restores still lying about.
    QStringList leftovers() const
    {
        // Matches by prefix alone, so a user's file such as garage_restore_notes.txt is listed as
        // well. A test that plants one has to filter the result instead of expecting it to be
        // empty.
        return QDir(temp()).entryList({QStringLiteral("garage_backup*"), QStringLiteral("garage_restore*")},
                                      QDir::AllEntries | QDir::Hidden);
    }

    // With no odometer time given the column stays empty, and a restore is then expected to fill
    // it from updatedAt, 100 seconds after createdAt here. The id is not supplied, so it is taken
    // from the row that the insert returns.
    QString addCar(const QString& model, std::optional<DateTime> odometerUpdatedAt = std::nullopt)
    {
        return await(database->run([model, odometerUpdatedAt](Executor& ex) {
                   return ex.insertReturning(VehiclesCompanion{.brandId = QStringLiteral("mazda"),
                                                               .model = model,
                                                               .odometer = 1200,
                                                               .odometerUpdatedAt = odometerUpdatedAt,
                                                               .createdAt = secs(1'600'000'000),
                                                               .updatedAt = secs(1'600'000'100)});
               }))
            .id;
    }
    // Goes through the store, which writes the file and its document row together. The stored name
    // differs from the given one, so tests look it up in the row's fileName.
    void attach(const QString& carId, const QString& name, const QByteArray& bytes)
    {
        await(store.attach({name, bytes}, std::nullopt, std::nullopt, carId));
    }
    void backupTo(const QString& path) { await(makeBackup(store, path, temp())); }
    // The future is handed back unawaited so that a test can start several operations together or
    // pass a failing one to expectFailure.
    QFuture<RestoreResult> restore(const QString& path, DateTime at = restoredAt)
    {
        return restoreBackup(store, path, at, temp());
    }
};

// Two cars with a record of every kind and three attached files.
void fill(Garage& garage)
{
    // One car leaves its odometer time empty and the other sets it, so a restore of this garage
    // covers both the filled-in and the preserved value.
    const QString first = garage.addCar(QStringLiteral("CX-5"));
    const QString second = garage.addCar(QStringLiteral("MX-5"), secs(1'600'000'050));
    await(garage.database->run([first](Executor& ex) {
        ex.insert(ServiceRecordsCompanion{.vehicleId = first,
                                          .category = QStringLiteral("Maintenance"),
                                          .title = QStringLiteral("Oil"),
                                          .serviceDate = secs(1'600'001'000),
                                          .odometer = 1100,
                                          .cost = 49.5,
                                          .updatedAt = secs(1'600'001'000)});
        ex.insert(ScheduleItemsCompanion{.vehicleId = first,
                                         .title = QStringLiteral("Oil"),
                                         .category = QStringLiteral("Engine"),
                                         .intervalMiles = 5000,
                                         .updatedAt = secs(1'600'001'000)});
        ex.insert(FuelEntriesCompanion{.vehicleId = first,
                                       .fillDate = secs(1'600'002'000),
                                       .odometer = 1150,
                                       .gallons = 10.5,
                                       .updatedAt = secs(1'600'002'000)});
        ex.insert(OdometerReadingsCompanion{
            .vehicleId = first, .readingDate = secs(1'600'003'000), .miles = 1200, .updatedAt = secs(1'600'003'000)});
    }));
    // The random contents hardly compress, while the 50'000 equal letters shrink to very little,
    // so the archive holds both extremes of deflated data.
    garage.attach(first, QStringLiteral("receipt.pdf"), randomBytes(70'000));
    garage.attach(first, QStringLiteral("photo.jpg"), randomBytes(10'000));
    garage.attach(second, QStringLiteral("manual.pdf"), QByteArray(50'000, 'm'));
}

// An exit code of -1 stands for a program that could not be started or did not end in time; output
// then holds the reason instead of the program's text.
struct ToolRun {
    int exitCode = -1;
    QString output;
};

ToolRun runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // Error output is merged in, so a complaint by the tool appears in the failure message of the
    // test that ran it.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return {-1, program + QStringLiteral(" did not run: ") + process.errorString()};
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

// The entry names as "unzip -l" lists them, in archive order.
QStringList zipEntryNames(const QString& path)
{
    // A listing by an independent tool shows what other programs see in the archive, not merely
    // what the restore code can read back.
    const ToolRun listing = runTool(QStringLiteral("unzip"), {QStringLiteral("-l"), path});
    EXPECT_EQ(listing.exitCode, 0) << str(listing.output);
    // Between the two rules: length, date, time, name.
    QStringList names;
    // Counts the dashed lines: the headings come before the first, and the totals after the
    // second, so only lines met while the count is 1 are entries. Of those the fourth field
    // onwards is the name, which keeps names with spaces whole.
    int rules = 0;
    for (const QString& line : listing.output.split(QLatin1Char('\n'))) {
        if (line.trimmed().startsWith(QStringLiteral("---")))
            ++rules;
        else if (rules == 1)
            names << line.section(QLatin1Char(' '), 3, -1, QString::SectionSkipEmpty);
    }
    return names;
}

// ---- archives made by hand, as other tools (or an attacker) would make them

struct ZipEntry {
    QByteArray name;
    QByteArray bytes;
    // A stored entry keeps its bytes verbatim in the archive, which damage() needs to find them by
    // content. A folder entry uses the name alone and ignores the bytes.
    enum How { deflated, stored, folder } how = deflated;
    QString sourceFile = {}; // read from this file instead of bytes
};

// Makes an archive with the names exactly as given, including backslashes, dots and folders that a
// backup would not contain. An existing file at the path is replaced.
void writeZip(const QString& path, const std::vector<ZipEntry>& entries)
{
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        throw std::runtime_error("cannot make " + path.toStdString());
    for (const ZipEntry& entry : entries) {
        zip_int64_t index;
        if (entry.how == ZipEntry::folder) {
            index = zip_dir_add(archive, entry.name.constData(), 0);
        } else {
            // The buffer is not copied: libzip reads it when the archive is closed. The entries
            // must stay alive and unchanged until then, which holds because the caller's vector
            // outlives this call. The same goes for a source file on disk.
            zip_source_t* source = entry.sourceFile.isEmpty()
                ? zip_source_buffer(archive, entry.bytes.constData(), zip_uint64_t(entry.bytes.size()), 0)
                : zip_source_file(archive, QFile::encodeName(entry.sourceFile).constData(), 0, -1);
            // Without the overwrite flag libzip refuses a second entry of the same name.
            // "garage_files/a.pdf" and "garage_files\a.pdf" can still stand side by side, because
            // they differ as bytes.
            index = zip_file_add(archive, entry.name.constData(), source, 0);
            if (index >= 0)
                zip_set_file_compression(archive, zip_uint64_t(index),
                                         entry.how == ZipEntry::stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 1);
        }
        if (index < 0)
            throw std::runtime_error(std::string("cannot add an entry: ") + zip_strerror(archive));
    }
    // Nothing has been compressed or written until this call, so errors in reading a source or
    // filling the disk come up here.
    if (zip_close(archive) != 0)
        throw std::runtime_error(std::string("cannot write the archive: ") + zip_strerror(archive));
}

// Returns the entry uncompressed, or an empty array when the archive has no entry of that name. A
// test that builds further input from the result should make sure it is not empty.
QByteArray zipEntry(const QString& path, const char* name)
{
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!archive)
        throw std::runtime_error("cannot open " + path.toStdString());
    zip_stat_t stat;
    QByteArray bytes;
    if (zip_stat(archive, name, 0, &stat) == 0) {
        bytes.resize(qsizetype(stat.size));
        zip_file_t* file = zip_fopen(archive, name, 0);
        zip_fread(file, bytes.data(), stat.size);
        zip_fclose(file);
    }
    // The archive was opened for reading only, so it is discarded without the writing step that
    // zip_close stands for.
    zip_discard(archive);
    return bytes;
}

// Flips one byte of an entry's stored data, found by its content.
void damage(const QString& path, const QByteArray& marker)
{
    QByteArray bytes = readFile(path);
    // The marker can be found only if the entry was stored without compression, and the first
    // match is the one changed. Choose a marker that occurs nowhere earlier in the archive.
    const qsizetype at = bytes.indexOf(marker);
    ASSERT_GE(at, 0);
    // XOR with a non-zero value is sure to change the byte. In "SQLite format 3" the byte at
    // offset 3 is 'i', 0x69, which becomes 0x33, so the content no longer agrees with the checksum
    // recorded for it.
    bytes[at + 3] = char(bytes[at + 3] ^ 0x5a);
    writeFile(path, bytes);
}

// Builds the value from the highest byte down; the cast to quint8 keeps a byte above 0x7f from
// being sign-extended. The bytes 10 27 00 00 give 0x2710, which is 10'000. The caller must leave
// four bytes after the position.
quint32 littleEndian32(const QByteArray& bytes, qsizetype at)
{
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | quint8(bytes[at + i]);
    return value;
}

// The reverse of littleEndian32, lowest byte first: 1000, or 0x3e8, is written as e8 03 00 00. It
// overwrites in place, so offsets elsewhere in the archive remain valid.
void setLittleEndian32(QByteArray& bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xff);
}

// Makes the archive claim a smaller uncompressed size for the entry than its data holds, in both the
// local and the central header.
void understateSize(const QString& path, const QByteArray& name, quint32 size)
{
    QByteArray bytes = readFile(path);
    int patched = 0;
    // Scans for header signatures byte by byte instead of parsing the archive. The bound leaves
    // room for the 46 fixed bytes of a central header, which also covers the 30 of a local one, so
    // the reads inside the loop stay within the array.
    for (qsizetype at = 0; at + 46 < bytes.size(); ++at) {
        // The name follows the fixed part of a header. Its length is a 16-bit field, hence the
        // mask on a 32-bit read. Comparing the name as well as the signature leaves other entries
        // alone and rules out chance matches inside compressed data.
        if (bytes.mid(at, 4) == QByteArray("PK\x03\x04", 4) &&
            bytes.mid(at + 30, qsizetype(littleEndian32(bytes, at + 26) & 0xffff)) == name) {
            setLittleEndian32(bytes, at + 22, size);
            ++patched;
        } else if (bytes.mid(at, 4) == QByteArray("PK\x01\x02", 4) &&
                   bytes.mid(at + 46, qsizetype(littleEndian32(bytes, at + 28) & 0xffff)) == name) {
            setLittleEndian32(bytes, at + 24, size);
            ++patched;
        }
    }
    // Exactly one local and one central header must have been changed. With any other count the
    // archive would not be the contradiction the test wants to feed in.
    ASSERT_EQ(patched, 2);
    writeFile(path, bytes);
}

// A SQLite file made beside the program, as another one (or an older version) would leave it.
QByteArray sqliteFile(const QString& path, const std::string& sql)
{
    sqlite3* handle = nullptr;
    // Opens the file if it exists and creates it otherwise, so the same helper builds a database
    // from nothing or alters a copy taken from a backup.
    if (sqlite3_open(QFile::encodeName(path).constData(), &handle) != SQLITE_OK)
        throw std::runtime_error("cannot open " + path.toStdString());
    char* error = nullptr;
    const int rc = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &error);
    // The text belongs to SQLite and is copied before it is freed, as the exception is thrown only
    // after the handle has been closed.
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(handle);
    if (rc != SQLITE_OK)
        throw std::runtime_error("SQL failed: " + message);
    // Read after the connection is closed, so that the main file by itself holds what the
    // statements wrote.
    return readFile(path);
}

// A fixture that cannot be read comes back as "<missing>", which is no valid SQL, so sqliteFile()
// then throws instead of making an empty database.
std::string fixture(const char* name)
{
    return readFile(QStringLiteral(ULVEK_FIXTURES "/%1.sql").arg(QLatin1String(name))).toStdString();
}

// Peak resident memory since the last reset, in bytes (Linux only).
std::optional<qint64> peakResident()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The kernel gives the figure in kilobytes, as in "VmHWM:   12345 kB". The label's six
    // characters are cut off, the first word is read as a number, and 12'345 becomes 12'641'280
    // bytes.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong() * 1024;
    return std::nullopt;
}

// Writing 5 to this file makes the kernel restart the peak from the present usage. Returns false
// where that is not possible, and the caller then skips its memory check instead of comparing with
// an old peak.
bool resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// Waits for the future and hands whatever it threw to the check as an exception_ptr, which can be
// rethrown to match on its type. If nothing was thrown the test fails and the check does not run.
template<class T, class Check>
void expectFailure(QFuture<T> future, Check&& check)
{
    try {
        await(future);
        ADD_FAILURE() << "it succeeded";
    } catch (...) {
        check(std::current_exception());
    }
}

// For input that is not a backup at all. expectDamaged is its counterpart for an archive that
// looks like one but whose contents cannot be read; the two must give the user different messages.
void expectNotABackup(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const FormatError& error) {
        EXPECT_STREQ(error.what(), notABackupMessage);
    } catch (const std::exception& error) {
        ADD_FAILURE() << "another failure: " << error.what();
    }
}

// A damaged entry is told in a sentence for a person: no temporary path, no reader's jargon.
void expectDamaged(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const FormatError& error) {
        EXPECT_STREQ(error.what(), damagedBackupMessage);
    } catch (const std::exception& error) {
        ADD_FAILURE() << "another failure: " << error.what();
    }
}

} // namespace

TEST(Backup, HoldsTheDatabaseFirstThenEveryStoredFile)
{
    Garage garage;
    fill(garage);
    // Neither a sub-folder nor an unfinished write belongs to the stored files.
    QDir().mkpath(garage.folder + QStringLiteral("/sub"));
    garage.putFile(QStringLiteral("sub/inside.pdf"), "inside");
    garage.putFile(QStringLiteral(".ulvek-partial-123456"), "half");

    const QString backup = garage.beside(QStringLiteral("backup.zip"));
    garage.backupTo(backup);
    EXPECT_TRUE(garage.leftovers().isEmpty());

    const QStringList names = zipEntryNames(backup);
    // The database and the three attached files; the sub-folder's file and the partial write would
    // make it six.
    ASSERT_EQ(names.size(), 4);
    EXPECT_EQ(names.front(), QStringLiteral("garage.sqlite"));
    QStringList expected;
    for (const Document& document : garage.rows<Document>())
        expected << QStringLiteral("garage_files/") + document.fileName;
    // The database must come first, but no order is expected among the stored files, so both lists
    // are sorted before they are compared.
    QStringList files = names.mid(1);
    files.sort();
    expected.sort();
    EXPECT_EQ(files, expected);

    const ToolRun tested = runTool(QStringLiteral("unzip"), {QStringLiteral("-tq"), backup});
    EXPECT_EQ(tested.exitCode, 0) << str(tested.output);
    EXPECT_THAT(str(tested.output), HasSubstr("No errors detected"));
    // Deflated, and the stored files as plain readable files.
    const ToolRun details = runTool(QStringLiteral("unzip"), {QStringLiteral("-Z"), backup});
    // In this listing each line starts with the permissions, and "unx" and "def" tell that the
    // entry was made for Unix and is deflated.
    for (const QString& line : details.output.split(QLatin1Char('\n')))
        if (line.contains(QStringLiteral("garage_files/"))) {
            EXPECT_TRUE(line.startsWith(QStringLiteral("-rw-r--r--"))) << str(line);
            EXPECT_THAT(str(line), HasSubstr(" unx "));
            EXPECT_THAT(str(line), HasSubstr(" def"));
        }
    EXPECT_TRUE(zipEntry(backup, "garage.sqlite").startsWith("SQLite format 3"));
    for (const Document& document : garage.rows<Document>())
        EXPECT_EQ(zipEntry(backup, ("garage_files/" + document.fileName).toUtf8().constData()),
                  readFile(QDir(garage.folder).filePath(document.fileName)));

    // On an empty installation the backup brings back both cars and all three files.
    Garage fresh;
    EXPECT_EQ(await(fresh.restore(backup)), (RestoreResult{2, 3}));
    // The expectation is taken from the source's folder, which still holds the two items the
    // backup leaves out, so these are removed from it first.
    std::map<std::string, std::string> restored = garage.storedFiles();
    restored.erase("sub");
    restored.erase(".ulvek-partial-123456");
    EXPECT_EQ(fresh.storedFiles(), restored);
    EXPECT_TRUE(fresh.leftovers().isEmpty());
}

TEST(Backup, HoldsNoPipeAndNoFileFromOutsideTheGarage)
{
    Garage garage;
    fill(garage);
    const QString outside = garage.beside(QStringLiteral("private.txt"));
    writeFile(outside, "not part of the garage");
    const QString in = garage.folder + QLatin1Char('/');
    // Opening a pipe for reading blocks until someone writes to it, so a backup that tried to read
    // this one would hang.
    test::makeFifo(in + QStringLiteral("pipe.pdf"));
    ASSERT_TRUE(QFile::link(outside, in + QStringLiteral("outside.pdf")));
    // This link's target does not exist. The backup must pass over it rather than fail because it
    // cannot be opened.
    ASSERT_TRUE(QFile::link(in + QStringLiteral("gone.pdf"), in + QStringLiteral("dangling.pdf")));

    const QString backup = garage.beside(QStringLiteral("backup.zip"));
    garage.backupTo(backup);
    QStringList names = zipEntryNames(backup);
    QStringList expected{QStringLiteral("garage.sqlite")};
    for (const Document& document : garage.rows<Document>())
        expected << QStringLiteral("garage_files/") + document.fileName;
    names.sort();
    expected.sort();
    // Joined into one string on each side, so a failure shows the complete list of names.
    EXPECT_EQ(str(names.join(QStringLiteral(", "))), str(expected.join(QStringLiteral(", "))));
}

TEST(Backup, ReplacesTheDestinationOnlyWhenComplete)
{
    Garage garage;
    fill(garage);
    const QString backup = garage.beside(QStringLiteral("backup.zip"));
    // The old content is not a ZIP archive, so the four entries listed afterwards can only come
    // from a complete replacement.
    writeFile(backup, "an older backup");
    garage.backupTo(backup);
    EXPECT_EQ(zipEntryNames(backup).size(), 4);
    EXPECT_EQ(QDir(garage.place.root.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("backup.zip")}); // no temporary file beside it

    // A failed backup leaves the destination as it was, and no temporary folder behind.
    EXPECT_THROW(await(makeBackup(garage.store, garage.beside(QStringLiteral("no/such/folder/b.zip")), garage.temp())),
                 std::runtime_error);
    EXPECT_TRUE(garage.leftovers().isEmpty());
    // The first failure came from a destination folder that does not exist. Here the destination
    // is fine and the closed database makes the backup fail, which is the case where an existing
    // backup could be lost.
    const QByteArray before = readFile(backup);
    await(garage.database->close());
    EXPECT_THROW(await(makeBackup(garage.store, backup, garage.temp())), std::runtime_error);
    EXPECT_EQ(readFile(backup), before);
    EXPECT_TRUE(garage.leftovers().isEmpty());
}

TEST(Backup, RestoreReplacesEveryRecordAndStampsItWithTheRestoreTime)
{
    Garage source;
    fill(source);
    const QString backup = source.beside(QStringLiteral("backup.zip"));
    source.backupTo(backup);

    Garage garage;
    // This car and its file are unknown to the backup, so the restore has to remove both and leave
    // a tombstone for the car.
    const QString local = garage.addCar(QStringLiteral("Local only"));
    garage.attach(local, QStringLiteral("local.pdf"), "local");
    // The backup's first car was deleted here once; restoring it takes its tombstone away.
    const QString firstId = source.rows<Vehicle>("WHERE model = 'CX-5'").front().id;
    garage.sql("INSERT INTO sync_tombstones (table_name, row_id, deleted_at) VALUES ('vehicles', '" + str(firstId) +
               "', 1600000000), ('vehicles', 'gone-long-ago', 1600000000)");

    EXPECT_EQ(await(garage.restore(backup)), (RestoreResult{2, 3}));

    // Takes the rows by value and changes the copies, giving the source's records as they should
    // look after a restore at the given time. Everything except updatedAt must match.
    const auto stamped = [](auto rows, DateTime at) {
        for (auto& row : rows)
            row.updatedAt = at;
        return texts(rows);
    };
    std::vector<Vehicle> cars = source.rows<Vehicle>();
    for (Vehicle& car : cars)
        if (!car.odometerUpdatedAt)
            car.odometerUpdatedAt = car.updatedAt; // the backed-up last edit, not the restore time
    EXPECT_EQ(texts(garage.rows<Vehicle>()), stamped(cars, restoredAt));
    // The CX-5 was saved without an odometer time and gets its own updatedAt, second 100; the MX-5
    // keeps the 50 it had. Taking the restore time instead would make an old reading look new.
    EXPECT_EQ(garage.rows<Vehicle>("WHERE model = 'CX-5'").front().odometerUpdatedAt, secs(1'600'000'100));
    EXPECT_EQ(garage.rows<Vehicle>("WHERE model = 'MX-5'").front().odometerUpdatedAt, secs(1'600'000'050));
    EXPECT_EQ(texts(garage.rows<ServiceRecord>()), stamped(source.rows<ServiceRecord>(), restoredAt));
    EXPECT_EQ(texts(garage.rows<ScheduleItem>()), stamped(source.rows<ScheduleItem>(), restoredAt));
    EXPECT_EQ(texts(garage.rows<Document>()), stamped(source.rows<Document>(), restoredAt));
    EXPECT_EQ(texts(garage.rows<FuelEntry>()), stamped(source.rows<FuelEntry>(), restoredAt));
    EXPECT_EQ(texts(garage.rows<OdometerReading>()), stamped(source.rows<OdometerReading>(), restoredAt));

    // What was only here leaves tombstones; what came back has none; old ones for other ids stay.
    const std::vector<std::string> tombstones = garage.tombstones();
    EXPECT_NE(std::find(tombstones.begin(), tombstones.end(), "vehicles/" + str(local)), tombstones.end());
    EXPECT_NE(std::find(tombstones.begin(), tombstones.end(), "vehicles/gone-long-ago"), tombstones.end());
    // Includes the CX-5, whose tombstone was planted above: a car that is present must not be
    // marked as deleted at the same time.
    for (const Vehicle& car : garage.rows<Vehicle>())
        EXPECT_EQ(std::find(tombstones.begin(), tombstones.end(), "vehicles/" + str(car.id)), tombstones.end());
    std::map<std::string, std::string> expectedFiles = source.storedFiles();
    EXPECT_EQ(garage.storedFiles(), expectedFiles); // local.pdf is gone with its row

    // Again, later: the same records with the later time.
    EXPECT_EQ(await(garage.restore(backup, laterRestore)), (RestoreResult{2, 3}));
    EXPECT_EQ(texts(garage.rows<Document>()), stamped(source.rows<Document>(), laterRestore));
    // The odometer times in cars still come from the backup. A second restore must not replace
    // them with the time of the first.
    EXPECT_EQ(texts(garage.rows<Vehicle>()), stamped(cars, laterRestore));
    EXPECT_TRUE(garage.leftovers().isEmpty());
}

TEST(Backup, AnOlderBackupIsUpgradedAndTheFilesItsRowsNameAreKept)
{
    Garage garage;
    const QString database = garage.beside(QStringLiteral("v7.sqlite"));
    // Builds the old database from its SQL text, so the upgrade starts from the tables as that
    // version had them.
    sqliteFile(database, fixture("v7"));
    const QString backup = garage.beside(QStringLiteral("old.zip"));
    writeZip(backup, {{"garage.sqlite", readFile(database)}});

    // Its document row names "a1b2.pdf", which is here but not in the backup: the row would lose its
    // file if the clean-up took every name the archive lacks.
    garage.putFile(QStringLiteral("a1b2.pdf"), "the receipt");
    garage.putFile(QStringLiteral("stale.pdf"), "named by nothing");

    // The fixture has three cars, and no files are counted because the archive holds the database
    // alone.
    EXPECT_EQ(await(garage.restore(backup)), (RestoreResult{3, 0}));
    EXPECT_EQ(garage.storedFiles(), (std::map<std::string, std::string>{{"a1b2.pdf", "the receipt"}}));

    // Sorted by id, which is what makes the fixed positions below dependable: car-mazda comes
    // first and car-subaru last.
    const std::vector<Vehicle> cars = garage.rows<Vehicle>();
    ASSERT_EQ(cars.size(), 3u);
    EXPECT_EQ(cars[0].id, QStringLiteral("car-mazda"));
    EXPECT_EQ(cars[0].odometerUpdatedAt, secs(1'695'000'000)); // was empty: its last edit
    EXPECT_EQ(cars[2].id, QStringLiteral("car-subaru"));
    EXPECT_EQ(cars[2].odometerUpdatedAt, secs(1'700'000'500));
    for (const Vehicle& car : cars) {
        EXPECT_EQ(car.updatedAt, restoredAt);
        EXPECT_FALSE(car.position.has_value());
    }
    const std::vector<ScheduleItem> items = garage.rows<ScheduleItem>();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, QStringLiteral("item-oil"));
    EXPECT_EQ(items[0].startOdometer, 12000);             // filled by the upgrade
    EXPECT_EQ(garage.rows<OdometerReading>().size(), 2u); // made by the upgrade, restored too
}

TEST(Backup, WhatIsNoBackupIsRefusedAndChangesNothing)
{
    Garage source;
    source.addCar(QStringLiteral("From the backup"));
    const QString real = source.beside(QStringLiteral("real.zip"));
    source.backupTo(real);
    // A sound database for the cases that spoil something else, so their failure can be put down
    // to the entry they change.
    const QByteArray database = zipEntry(real, "garage.sqlite");
    ASSERT_FALSE(database.isEmpty());

    Garage garage;
    fill(garage);
    // Several archives below carry a file of this same name with other content. If a refused
    // restore had already placed its files, the snapshot would differ here.
    garage.putFile(QStringLiteral("cccccccc-shared.pdf"), "mine");
    const State before = garage.state();

    const QString file = garage.beside(QStringLiteral("picked"));
    const QString never = garage.beside(QStringLiteral("never-set-up.sqlite"));
    const QString nullModel = garage.beside(QStringLiteral("null-model.sqlite"));
    const QByteArray document = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << >>\n%%EOF\n";
    // Surrounds a database with two ordinary files, one that would replace a file of the garage
    // and one that would be new to it.
    const auto withFiles = [&](QByteArray db) {
        return std::vector<ZipEntry>{{"garage.sqlite", std::move(db)},
                                     {"garage_files/cccccccc-shared.pdf", "from the backup"},
                                     {"garage_files/new.pdf", "new"}};
    };
    // Each case writes its input to the same path and names the failure it must lead to. The
    // making is deferred to a function because the loop deletes the input files before each case.
    const struct {
        const char* what;
        std::function<void()> make;
        std::function<void(std::exception_ptr)> check;
    } cases[] = {
        {"a PDF file", [&] { writeFile(file, document); }, expectNotABackup},
        {"an empty file", [&] { writeFile(file, {}); }, expectNotABackup},
        {"a ZIP without the database",
         [&] {
             writeZip(file, {{"garage_files/new.pdf", "new"}, {"readme.txt", "hello"}});
         },
         expectNotABackup},
        {"a ZIP with the database in a folder",
         [&] {
             writeZip(file, {{"backup/garage.sqlite", database}});
         },
         expectNotABackup},
        {"an empty database entry", [&] { writeZip(file, withFiles({})); }, expectNotABackup},
        {"a database never set up (user version 0)",
         [&] { writeZip(file, withFiles(sqliteFile(never, "CREATE TABLE vehicles (id TEXT, model TEXT)"))); },
         expectNotABackup},
        {"a database entry that is no database", [&] { writeZip(file, withFiles(QByteArray(4096, 'z'))); },
         expectNotABackup},
        {"a database entry with the header alone",
         [&] { writeZip(file, withFiles(database.left(100) + QByteArray(4000, '\x7f'))); }, expectDamaged},
        {"a damaged database entry",
         [&] {
             // Stored, not deflated, since damage() looks for the header text in the archive's raw
             // bytes.
             writeZip(file, {{"garage.sqlite", database, ZipEntry::stored}});
             damage(file, "SQLite format 3");
         },
         expectDamaged},
        {"a damaged file entry",
         [&] {
             std::vector<ZipEntry> entries = withFiles(database);
             // The database in front of it is intact, so the restore has to reject the whole
             // archive because of one unreadable file.
             entries.push_back({"garage_files/damaged.pdf", "DAMAGE-ME-" + QByteArray(2000, 'd'), ZipEntry::stored});
             writeZip(file, entries);
             damage(file, "DAMAGE-ME-");
         },
         expectDamaged},
        {"a damaged deflated entry",
         [&] {
             std::vector<ZipEntry> entries = withFiles(database);
             entries.push_back({"garage_files/deflated.pdf", randomBytes(20'000)});
             writeZip(file, entries);
             QByteArray bytes = readFile(file);
             // The first match is the name in the entry's local header, with the compressed data
             // right behind it. Random bytes hardly shrink, so 20'000 of them reach well past the
             // 200 bytes inverted from offset 200, and the headers stay untouched.
             const qsizetype at = bytes.indexOf("garage_files/deflated.pdf");
             ASSERT_GE(at, 0);
             for (qsizetype i = at + 200; i < at + 400; ++i)
                 bytes[i] = char(bytes[i] ^ 0xff);
             writeFile(file, bytes);
         },
         expectDamaged},
        {"a file entry longer than it says",
         [&] {
             writeZip(file, withFiles(database));
             // The content "new" has three bytes and the headers now claim two, so the data runs
             // past its stated size.
             understateSize(file, "garage_files/new.pdf", 2);
         },
         expectDamaged},
        {"a car without a model",
         [&] {
             // Setting a user version gets this file past the refusal of a database never set up.
             // The restore then reaches the row, and its NULL model fails to map.
             writeZip(file,
                      withFiles(sqliteFile(nullModel,
                                           "CREATE TABLE vehicles (id TEXT, brand_id TEXT, model TEXT);"
                                           "INSERT INTO vehicles VALUES ('bad', 'kia', NULL);"
                                           "PRAGMA user_version = 11;")));
         },
         [](std::exception_ptr failure) { EXPECT_THROW(std::rethrow_exception(failure), MappingError); }},
        {"a file that is not there", [&] { QFile::remove(file); },
         [](std::exception_ptr failure) { EXPECT_THROW(std::rethrow_exception(failure), std::runtime_error); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting without the input means that a case which failed to make its file is seen as a
        // missing file, not silently run with the archive of the case before.
        QFile::remove(file);
        QFile::remove(never);
        QFile::remove(nullModel);
        c.make();
        expectFailure(garage.restore(file), c.check);
        // The garage is shared by all cases, so it is compared after each one; otherwise damage
        // done by one would be blamed on a later one.
        EXPECT_EQ(garage.state(), before);
        EXPECT_TRUE(garage.leftovers().isEmpty());
    }
}

TEST(Backup, EntryNamesAreNormalisedBeforeTheyAreChecked)
{
    Garage source;
    source.addCar(QStringLiteral("Any"));
    const QString real = source.beside(QStringLiteral("real.zip"));
    source.backupTo(real);

    Garage garage;
    const QString backup = garage.beside(QStringLiteral("windows.zip"));
    // Backslashes count as separators, and only the last part of a name below garage_files is
    // kept, so "garage_files/deep/er/d.pdf" becomes "d.pdf". Folders, names that start with a dot
    // and entries outside garage_files are passed over.
    writeZip(backup,
             {
                 {"garage.sqlite", zipEntry(real, "garage.sqlite")},
                 {"garage_files/a.pdf", "first a"},
                 {"garage_files\\b.pdf", "b"},
                 {"garage_files\\sub\\c.pdf", "c"},
                 {"garage_files/deep/er/d.pdf", "d"},
                 {"garage_files\\a.pdf", "second a"}, // the same stored file, counted once
                 {"garage_files/.hidden", "hidden"},
                 {"garage_files\\.dotted", "dotted"},
                 {"garage_files\\sub\\..", "dots"},
                 {"garage_files/", {}, ZipEntry::folder},
                 {"garage_files/folder/", {}, ZipEntry::folder},
                 {"garage_files\\folder\\", "not a file"},
                 {"other\\e.pdf", "e"},
                 {"e.pdf", "e"},
             });
    // One car, and four files although five entries are accepted: both spellings of a.pdf lead to
    // one stored file, and the later entry supplies its content.
    EXPECT_EQ(await(garage.restore(backup)), (RestoreResult{1, 4}));
    EXPECT_EQ(
        garage.storedFiles(),
        (std::map<std::string, std::string>{{"a.pdf", "second a"}, {"b.pdf", "b"}, {"c.pdf", "c"}, {"d.pdf", "d"}}));
}

TEST(Backup, ANameTooLongForTheFileSystemIsShortenedAsAnAttachedFileIs)
{
    // Nine characters, 300 accented letters of two bytes each and the extension make 613 bytes in
    // UTF-8. Many file systems allow 255 for a name, so the limit has to be measured in bytes, not
    // characters.
    const QString tooLong = QStringLiteral("3f1c2a9e-") + QString(300, QChar(u'\u00e9')) + QStringLiteral(".pdf");
    const QString shortened = fitStoredFileName(tooLong);
    ASSERT_LE(shortened.toUtf8().size(), maxStoredNameBytes);
    ASSERT_TRUE(shortened.endsWith(QStringLiteral(".pdf")));

    Garage source;
    const QString car = source.addCar(QStringLiteral("Any"));
    // Written by SQL so that the long name enters the database as it stands. The file itself
    // cannot be made on disk, so its entry is added to the archive by hand further down.
    source.sql("INSERT INTO documents (id, vehicle_id, kind, name, file_name, original_name, size_bytes) VALUES "
               "('doc-long', '" +
               str(car) + "', 'Receipt', 'long', '" + str(tooLong) + "', 'long.pdf', 4)");
    const QString real = source.beside(QStringLiteral("real.zip"));
    source.backupTo(real);

    Garage garage;
    const QString backup = garage.beside(QStringLiteral("long.zip"));
    writeZip(backup,
             {{"garage.sqlite", zipEntry(real, "garage.sqlite")},
              {"garage_files/" + tooLong.toUtf8(), "long"},
              {"garage_files/short.pdf", "short"}});
    EXPECT_EQ(await(garage.restore(backup)), (RestoreResult{1, 2}));
    EXPECT_EQ(garage.storedFiles(),
              (std::map<std::string, std::string>{{str(shortened), "long"}, {"short.pdf", "short"}}));
    ASSERT_EQ(garage.rows<Document>().size(), 1u);
    // The row has to be changed along with the file. If only the file were shortened, the read
    // below would look for a name that does not exist.
    EXPECT_EQ(garage.rows<Document>().front().fileName, shortened);
    EXPECT_EQ(await(garage.store.read(garage.rows<Document>().front())), QByteArray("long"));
}

// The database entry of a real backup of one car, changed by the statements.
QByteArray changedDatabase(Garage& garage, const QString& realBackup, const std::string& sql)
{
    // The random number keeps calls for the same garage apart, so each set of statements is
    // applied to a fresh copy of the backup's database.
    const QString path = garage.beside(QStringLiteral("changed-%1.sqlite").arg(QRandomGenerator::global()->generate()));
    writeFile(path, zipEntry(realBackup, "garage.sqlite"));
    return sqliteFile(path, sql);
}

TEST(Backup, OnlyRealTablesAreReadFromABackup)
{
    Garage source;
    source.addCar(QStringLiteral("Real"));
    const QString real = source.beside(QStringLiteral("real.zip"));
    source.backupTo(real);

    Garage garage;
    fill(garage);
    const State before = garage.state();
    const QString backup = garage.beside(QStringLiteral("changed.zip"));
    // Each statement list keeps or drops the real table and puts something else under its name.
    // SQLite ignores case in table names, hence the VEHICLES variant, and the endless view would
    // keep a restore busy for good if it were queried before being refused.
    const struct {
        const char* what;
        const char* sql;
    } cases[] = {
        {"cars as a view", "ALTER TABLE vehicles RENAME TO cars; CREATE VIEW vehicles AS SELECT * FROM cars;"},
        {"cars as a view whose name differs in case",
         "ALTER TABLE vehicles RENAME TO cars; CREATE VIEW VEHICLES AS SELECT * FROM cars;"},
        {"cars as a view that yields rows for ever",
         "ALTER TABLE vehicles RENAME TO cars; CREATE VIEW vehicles AS WITH RECURSIVE n(i) AS "
         "(SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT printf('car-%d', i) AS id, 'kia' AS brand_id, "
         "'Rio' AS model FROM n;"},
        {"cars as a virtual table",
         "ALTER TABLE vehicles RENAME TO cars; CREATE VIRTUAL TABLE vehicles USING fts5(id, brand_id, model);"},
        {"tombstones as a view",
         "DROP TABLE sync_tombstones; CREATE VIEW sync_tombstones AS SELECT 'vehicles' AS table_name, "
         "'x' AS row_id, 0 AS deleted_at;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rest of the archive is in order and includes a file, so the state comparison also
        // shows that nothing was placed before the refusal.
        writeZip(backup, {{"garage.sqlite", changedDatabase(garage, real, c.sql)}, {"garage_files/a.pdf", "a"}});
        expectFailure(garage.restore(backup), expectNotABackup);
        EXPECT_EQ(garage.state(), before);
        EXPECT_TRUE(garage.leftovers().isEmpty());
    }
}

TEST(Backup, AValueFarLargerThanAnyFormMakesIsRefused)
{
    Garage source;
    source.addCar(QStringLiteral("Real"));
    const QString real = source.beside(QStringLiteral("real.zip"));
    source.backupTo(real);

    Garage garage;
    fill(garage);
    const State before = garage.state();
    const QString backup = garage.beside(QStringLiteral("large.zip"));
    // Zeros compress to almost nothing: the archive is small whatever the rows hold.
    writeZip(backup,
             {{"garage.sqlite",
               changedDatabase(garage, real, "UPDATE vehicles SET nickname = CAST(zeroblob(5000000) AS TEXT);")}});
    // Under 1 MiB although one value holds 5'000'000 bytes: the size of the archive says nothing
    // about the size of its rows.
    ASSERT_LT(QFileInfo(backup).size(), 1 << 20);
    expectFailure(garage.restore(backup), [](std::exception_ptr failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const FormatError& error) {
            EXPECT_STREQ(error.what(), recordTooLargeMessage);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "another failure: " << error.what();
        }
    });
    EXPECT_EQ(garage.state(), before);
    EXPECT_TRUE(garage.leftovers().isEmpty());

    // Rows of large values within the cap restore, a batch at a time.
    const QString large = garage.beside(QStringLiteral("within.zip"));
    writeZip(large,
             {{"garage.sqlite",
               changedDatabase(garage, real,
                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
                               "INSERT INTO vehicles (id, brand_id, model, nickname, odometer, created_at, "
                               "updated_at) SELECT printf('car-%d', i), 'kia', 'Rio', "
                               "CAST(zeroblob(1000000) AS TEXT) || i, 0, 0, 0 FROM n;")}});
    // Forty generated cars and the one from the real backup. Their nicknames add up to about 40
    // MB, though each alone is within the limit.
    EXPECT_EQ(await(garage.restore(large)).vehicleCount, 41);
    // A million characters from the blob and the digit 7 appended to them, which shows that the
    // value came through uncut.
    EXPECT_EQ(garage.rows<Vehicle>("WHERE id = 'car-7'").front().nickname->size(), 1'000'001);
}

TEST(Backup, AZipBombIsStreamedToDiskNotHeldInMemory)
{
    Garage source;
    source.addCar(QStringLiteral("Any"));
    const QString real = source.beside(QStringLiteral("real.zip"));
    source.backupTo(real);

    Garage garage;
    // 128 MiB of zeros in a few hundred kilobytes.
    constexpr qint64 bombBytes = qint64(128) << 20;
    // The zeros lie in a file, not in a byte array, so that building the archive does not itself
    // take 128 MiB of memory and blur the measurement.
    const QString zeros = garage.beside(QStringLiteral("zeros"));
    {
        QFile file(zeros);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(bombBytes)); // sparse
    }
    const QString bomb = garage.beside(QStringLiteral("bomb.zip"));
    writeZip(
        bomb,
        {{"garage.sqlite", zipEntry(real, "garage.sqlite")}, {"garage_files/bomb.bin", {}, ZipEntry::deflated, zeros}});
    // Can go now, as writeZip() has closed the archive and with that read its source.
    QFile::remove(zeros);
    ASSERT_LT(QFileInfo(bomb).size(), 2 << 20);

    // Reset just before the restore, so that the peak reached while building the archive is not
    // counted.
    const bool measured = resetPeakResident();
    const qint64 start = peakResident().value_or(0);
    EXPECT_EQ(await(garage.restore(bomb)), (RestoreResult{1, 1}));
    if (measured) {
        const qint64 growth = peakResident().value_or(0) - start;
        // The limit of 64 MiB is half the unpacked size: a restore that held the entry in memory
        // as a whole would exceed it, while one that copies it in pieces stays far below.
        EXPECT_LT(growth, qint64(64) << 20) << "peak resident memory grew by " << growth << " bytes";
    }
    EXPECT_EQ(QFileInfo(QDir(garage.folder).filePath(QStringLiteral("bomb.bin"))).size(), bombBytes);

    // The same bomb claiming to be small is refused, and what it had begun to write is gone.
    Garage other;
    other.addCar(QStringLiteral("Kept"));
    const State before = other.state();
    // Changes the archive in place, so this part has to come after the restore that needs it
    // intact.
    understateSize(bomb, "garage_files/bomb.bin", 1000);
    expectFailure(other.restore(bomb), expectDamaged);
    EXPECT_EQ(other.state(), before);
}

TEST(Backup, AFullDiskWhileWritingFilesLeavesTheGarageAsItWas)
{
    Garage source;
    const QString car = source.addCar(QStringLiteral("From the backup"));
    source.attach(car, QStringLiteral("small.pdf"), "small");
    // Three MiB, above the cap of one MiB set below, while small.pdf fits. The restore therefore
    // fails after it may already have written a file.
    source.attach(car, QStringLiteral("large.pdf"), randomBytes(3 << 20));
    const QString backup = source.beside(QStringLiteral("backup.zip"));
    source.backupTo(backup);

    Garage garage;
    fill(garage);
    const State before = garage.state();
    {
        // The cap lasts until the end of this block. The backup was made before it, and the
        // comparison and second restore come after it, so only the failing restore runs under it.
        const test::FileSizeCap full(1 << 20);
        expectFailure(garage.restore(backup), [](std::exception_ptr failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::runtime_error& error) {
                EXPECT_THAT(error.what(), HasSubstr("large.pdf"));
                // The system's reason, not an unknown error.
                EXPECT_THAT(error.what(), HasSubstr("File too large"));
            }
        });
    }
    EXPECT_EQ(garage.state(), before);
    EXPECT_TRUE(garage.leftovers().isEmpty());

    // With room again, the same backup restores.
    EXPECT_EQ(await(garage.restore(backup)), (RestoreResult{1, 2}));
}

TEST(Backup, AFailedTransactionLeavesTheStoredFilesAsTheyWere)
{
    Garage source;
    const QString car = source.addCar(QStringLiteral("Refused"));
    source.attach(car, QStringLiteral("new.pdf"), "new from the backup");
    const QString backup = source.beside(QStringLiteral("backup.zip"));
    source.backupTo(backup);
    // The stored name is made when the file is attached, so it is read from the row to plant a
    // clashing file under exactly that name.
    const QString sharedName = source.rows<Document>().front().fileName;

    Garage garage;
    fill(garage);
    // A file of the same name as the backup's, which a restore written before its transaction would
    // already have replaced.
    garage.putFile(sharedName, "mine");
    // Makes the insert of the backup's car fail inside the restore's transaction. It fires for
    // that model alone, so the rows already here are not affected.
    garage.sql("CREATE TRIGGER refuse BEFORE INSERT ON vehicles WHEN NEW.model = 'Refused' "
               "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const State before = garage.state();

    expectFailure(garage.restore(backup), [](std::exception_ptr failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const SqliteError& error) {
            EXPECT_THAT(error.what(), HasSubstr("refused"));
        }
    });
    EXPECT_EQ(garage.state(), before);
    EXPECT_EQ(readFile(QDir(garage.folder).filePath(sharedName)), "mine");
    EXPECT_TRUE(garage.leftovers().isEmpty());
}

TEST(Backup, AFileThatCannotBePutInPlaceAfterTheRecordsCommittedIsKeptAndReported)
{
    Garage source;
    const QString car = source.addCar(QStringLiteral("From the backup"));
    // These three files have no document rows. A backup takes what lies in the folder, whether a
    // record names it or not.
    source.putFile(QStringLiteral("a.pdf"), "backup's a");
    source.putFile(QStringLiteral("b.pdf"), "backup's b");
    // Occupies the first name that b.pdf would be kept under, so the restore must go on to "b
    // (restored 2).pdf" instead of overwriting another file of the backup.
    source.putFile(QStringLiteral("b (restored).pdf"), "backup's own b (restored)");
    const QString backup = source.beside(QStringLiteral("backup.zip"));
    source.backupTo(backup);

    Garage garage;
    fill(garage);
    garage.putFile(QStringLiteral("a.pdf"), "old a");
    // A folder where b.pdf should go, as a file held open by a viewer would be on Windows.
    garage.putFile(QStringLiteral("b.pdf/inside.txt"), "in the way");

    const RestoreResult result = await(garage.restore(backup));
    EXPECT_EQ(result.vehicleCount, 1);
    // Counts a.pdf and "b (restored).pdf". The file that was kept under another name is reported
    // in unplaced and not counted here.
    EXPECT_EQ(result.fileCount, 2);
    ASSERT_EQ(result.unplaced.size(), 1u);
    EXPECT_EQ(result.unplaced[0].name, QStringLiteral("b.pdf"));
    EXPECT_EQ(result.unplaced[0].keptAs, garage.folder + QStringLiteral("/b (restored 2).pdf"));
    // Checked only for being present, as the wording comes from the system.
    EXPECT_FALSE(result.unplaced[0].reason.isEmpty());

    // The records are the backup's; every file that could be placed is, the rest kept beside.
    ASSERT_EQ(garage.rows<Vehicle>().size(), 1u);
    EXPECT_EQ(garage.rows<Vehicle>().front().id, car);
    EXPECT_EQ(garage.storedFiles(),
              (std::map<std::string, std::string>{
                  {"a.pdf", "backup's a"},
                  {"b (restored).pdf", "backup's own b (restored)"},
                  {"b (restored 2).pdf", "backup's b"},
                  {"b.pdf", "<folder>"},
              }));
    // The listing shows b.pdf merely as a folder, so its content is read to make sure that it was
    // not cleared to make room.
    EXPECT_EQ(readFile(garage.folder + QStringLiteral("/b.pdf/inside.txt")), "in the way");
    EXPECT_TRUE(garage.leftovers().isEmpty());
}

TEST(Backup, BackupsAndRestoresTakeTurns)
{
    Garage first;
    const QString firstCar = first.addCar(QStringLiteral("First"));
    // The changing size gives each file different bytes, because randomBytes() seeds itself with
    // the size.
    for (int i = 0; i < 5; ++i)
        first.attach(firstCar, QStringLiteral("first-%1.pdf").arg(i), randomBytes(200'000 + i));
    const QString firstBackup = first.beside(QStringLiteral("first.zip"));
    first.backupTo(firstBackup);

    Garage second;
    const QString secondCar = second.addCar(QStringLiteral("Second"));
    second.attach(secondCar, QStringLiteral("second.pdf"), "second");
    const QString secondBackup = second.beside(QStringLiteral("second.zip"));
    second.backupTo(secondBackup);

    // Started together: the second restore waits for the first, and the backup for both.
    Garage garage;
    const QString after = garage.beside(QStringLiteral("after.zip"));
    // None of the three is awaited before the next is started. Interleaved, the two restores could
    // mix their rows and files, and the backup could catch a state that belongs to neither.
    QFuture<RestoreResult> one = garage.restore(firstBackup);
    QFuture<RestoreResult> two = garage.restore(secondBackup, laterRestore);
    QFuture<void> backup = makeBackup(garage.store, after, garage.temp());
    EXPECT_EQ(await(one), (RestoreResult{1, 5}));
    EXPECT_EQ(await(two), (RestoreResult{1, 1}));
    await(backup);

    // The restore started last decides the result: none of the five files of the first may remain.
    EXPECT_EQ(garage.storedFiles(), second.storedFiles());
    ASSERT_EQ(garage.rows<Vehicle>().size(), 1u);
    EXPECT_EQ(garage.rows<Vehicle>().front().model, QStringLiteral("Second"));
    const QStringList names = zipEntryNames(after);
    // The backup was started last and holds just the second garage's content, so it did not read
    // the folder or the database while a restore was under way.
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("garage.sqlite"),
                           QStringLiteral("garage_files/") + second.rows<Document>().front().fileName}));
}

TEST(Backup, LeftoversOfEarlierRunsAreRemovedButNothingADocumentNames)
{
    Garage garage;
    fill(garage);
    const QString car = garage.rows<Vehicle>().front().id;
    // Sync may bring any plain name; a row naming one with the program's prefix keeps its file.
    garage.sql("INSERT INTO documents (id, vehicle_id, kind, name, file_name, original_name, size_bytes) VALUES "
               "('doc-odd', '" +
               str(car) + "', 'Other', 'odd', '.ulvek-partial-named', 'odd', 4)");
    garage.putFile(QStringLiteral(".ulvek-partial-named"), "kept");
    // A restore and a backup killed halfway, and a write cut short.
    garage.putFile(QStringLiteral(".ulvek-partial-restore-Ab12Cd/receipt.pdf"), "staged");
    garage.putFile(QStringLiteral(".ulvek-partial-Xy34Zw"), "half written");
    writeFile(garage.temp() + QStringLiteral("/garage_restoreQw12Er/garage.sqlite"), "copy");
    writeFile(garage.temp() + QStringLiteral("/garage_backupTy56Ui/garage.sqlite"), "snapshot");
    // And one named exactly as the copies' folders are made.
    std::unique_ptr<QTemporaryDir> made = makeTemporaryFolder(garage.temp(), QStringLiteral("garage_restore"));
    // Without this the folder would be deleted together with the object. It has to stay on disk,
    // as it does when a process is killed.
    made->setAutoRemove(false);
    const QString madePath = made->path();
    made.reset();
    // What is not the program's stays: other names, and links, which the program never makes (their
    // targets above all).
    garage.putFile(QStringLiteral("mine.txt"), "the user's");
    writeFile(garage.temp() + QStringLiteral("/garage_restore_notes.txt"), "the user's");
    writeFile(garage.beside(QStringLiteral("elsewhere/precious.txt")), "precious");
    ASSERT_TRUE(QFile::link(garage.beside(QStringLiteral("elsewhere")),
                            garage.temp() + QStringLiteral("/garage_backupLink01")));
    ASSERT_TRUE(QFile::link(garage.beside(QStringLiteral("elsewhere")),
                            garage.folder + QStringLiteral("/.ulvek-partial-restore-Link01")));
    // Taken from the folder before the clean-up, less the two items that must go. The file that a
    // row names and the link therefore have to survive, even though their names carry the
    // program's prefix.
    std::map<std::string, std::string> expected = garage.storedFiles();
    expected.erase(".ulvek-partial-restore-Ab12Cd");
    expected.erase(".ulvek-partial-Xy34Zw");

    await(removeLeftovers(garage.store, garage.temp()));
    EXPECT_EQ(garage.storedFiles(), expected);
    // leftovers() still reports the user's notes and the link, which match its patterns, so the
    // two removed folders are looked for by name.
    EXPECT_TRUE(garage.leftovers().filter(QStringLiteral("garage_restoreQw12Er")).isEmpty());
    EXPECT_TRUE(garage.leftovers().filter(QStringLiteral("garage_backupTy56Ui")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(madePath)) << str(madePath);
    EXPECT_TRUE(QFileInfo(garage.temp() + QStringLiteral("/garage_backupLink01")).isSymLink());
    EXPECT_EQ(readFile(garage.temp() + QStringLiteral("/garage_restore_notes.txt")), "the user's");
    // Checks the target of both links: a clean-up that followed one would have emptied this
    // folder.
    EXPECT_EQ(readFile(garage.beside(QStringLiteral("elsewhere/precious.txt"))), "precious");

    // Nothing to do is no error, also without a stored-files folder.
    Garage empty;
    await(removeLeftovers(empty.store, empty.temp()));
}

TEST(Backup, StagedFilesTheRecordsNameAreMovedIntoPlaceBeforeTheLeftoversGo)
{
    // A restore stopped between its commit and moving its files: the rows name files still staged.
    Garage garage;
    const QString car = garage.addCar(QStringLiteral("CX-5"));
    // Both rows name a file, but only Present.pdf is in place; staged.pdf exists nowhere but in
    // the staging folder, so deleting that folder first would lose it.
    for (const char* name : {"staged.pdf", "Present.pdf"})
        garage.sql("INSERT INTO documents (id, vehicle_id, kind, name, file_name, original_name, size_bytes) VALUES "
                   "('" +
                   std::string(name) + "', '" + str(car) + "', 'Other', 'n', '" + name + "', 'n', 6)");
    garage.putFile(QStringLiteral("Present.pdf"), "stored");
    const QString staging = QStringLiteral(".ulvek-partial-restore-Qz81Lk/");
    garage.putFile(staging + QStringLiteral("staged.pdf"), "staged");
    // Differs from the stored file in case alone. It must neither replace Present.pdf nor appear
    // beside it, as the record already has its file.
    garage.putFile(staging + QStringLiteral("present.pdf"), "older copy");
    garage.putFile(staging + QStringLiteral("unnamed.pdf"), "no row names it");

    await(removeLeftovers(garage.store, garage.temp()));
    // staged.pdf has been moved out because a row names it; the older copy and the unnamed file
    // went with the staging folder.
    EXPECT_EQ(garage.storedFiles(),
              (std::map<std::string, std::string>{{"Present.pdf", "stored"}, {"staged.pdf", "staged"}}));
}

TEST(Backup, NamesAndStamps)
{
    // Half a minute before midnight, so a date taken from a shifted time would show up as the next
    // day.
    EXPECT_EQ(backupFileName(DateTime::fromQDateTime(QDateTime(QDate(2025, 3, 5), QTime(23, 59, 30)))),
              QStringLiteral("Ulvek backup 2025-03-05.zip"));
    // The stamp is the next whole second after the given time: 999 ms past the second moves up by
    // 1 ms, and a time already on the second moves up by a full one. The result is local even when
    // the input is in UTC.
    EXPECT_EQ(restoreStamp(DateTime::local(1'700'000'000'999)), DateTime::local(1'700'000'001'000));
    EXPECT_EQ(restoreStamp(DateTime::local(1'700'000'000'000)), DateTime::local(1'700'000'001'000));
    EXPECT_EQ(restoreStamp(DateTime::utc(1'700'000'000'123)), DateTime::local(1'700'000'001'000));
}
