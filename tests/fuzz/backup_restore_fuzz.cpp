// The backup reader: an archive whose "garage.sqlite" entry is the input, beside one stored file, is
// restored into a garage of its own. Whatever the entry holds, the restore succeeds or fails with an
// error; the garage can still be read after it.
#include "data/stores/backup.h"
#include "fuzz_support.h"
#include "platform/zip_archive.h"
#include "support/temp_garage.h"

#include <cstdlib>

namespace {

using namespace ulvek;

struct Place {
    test::TempGarage garage;
    std::unique_ptr<AppDatabase> database = (fuzz::application(), garage.open());
    QString stored = garage.locations.documents + QStringLiteral("/garage_files");
    FileStore store{*database, std::make_unique<FolderFiles>([f = stored] { return f; })};
    QString entry = garage.root.filePath(QStringLiteral("entry.sqlite"));
    QString file = garage.root.filePath(QStringLiteral("file.pdf"));
    QString backup = garage.root.filePath(QStringLiteral("backup.zip"));

    Place()
    {
        QDir().mkpath(garage.locations.temp);
        fuzz::writeFile(file, "%PDF-1.4 a receipt");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Place place;
    fuzz::writeFile(place.entry, fuzz::bytesOf(data, size));
    {
        ZipWriter zip(place.backup);
        zip.addFile(QStringLiteral("garage.sqlite"), place.entry, 0644);
        zip.addFile(QStringLiteral("garage_files/receipt.pdf"), place.file, 0644);
        zip.commit();
    }
    try {
        test::await(restoreBackup(place.store, place.backup, DateTime::currentLocal(), place.garage.locations.temp));
    } catch (const std::exception&) {
        // refused or failed with an error, the garage as it was
    }
    try {
        test::await(place.database->run([](Executor& executor) { return executor.selectAll<Vehicle>(); }));
    } catch (const std::exception&) {
        std::abort(); // the garage no longer reads
    }
    return 0;
}
