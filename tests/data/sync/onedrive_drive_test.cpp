/*
 * Tests OneDriveDrive against a fake Graph server and a separate fake download host, checking both
 * what the calls return and the exact requests the fakes recorded. A read goes in two steps: a
 * metadata request to Graph carrying the bearer token, then a fetch of the bytes from the download
 * host without it. Uploads, listings, deletes and kept copies go to Graph directly. The fixture
 * holds the fakes, the token source and the service settings, and a test changes those settings
 * before it builds a drive from them. Failures are told apart by type: CloudError for an answer
 * with a bad status, HttpError for a broken transfer, CloudChanged for a lost race and TypeError
 * for an answer of the wrong shape.
 */
#include "data/db/errors.h"
#include "data/lookup/http_client.h"
#include "data/sync/microsoft_account.h"
#include "data/sync/onedrive_drive.h"
#include "support/async.h"
#include "support/fake_graph.h"

#include <QBuffer>
#include <gtest/gtest.h>

using namespace ulvek;
using namespace ulvek::test;
using namespace std::chrono_literals;

namespace {

// The drive built by drive() calls back into this fixture and is given its client, so it must not
// outlive the test body.
class Drive : public ::testing::Test {
protected:
    FakeGraph graph;
    HttpClient client;
    // Raised by the default token source only; a test that installs its own token function has to
    // count for itself.
    int tokensAsked = 0;
    std::function<QCoro::Task<QString>()> token = [this]() -> QCoro::Task<QString> {
        ++tokensAsked;
        co_return QString::fromLatin1(FakeGraph::testToken);
    };
    // The fake's addresses and limits. Tests that shorten a limit or cap the size change this
    // member before calling drive().
    GraphService service = graph.service();

    OneDriveDrive drive()
    {
        // The lambda looks up the token member at each call instead of copying the function, so
        // whichever source the fixture holds at that moment is the one asked.
        return OneDriveDrive([this] { return token(); }, client, service);
    }

    // The CloudError a call raises; a call that succeeds fails the test.
    template<class T>
    std::optional<CloudError> cloudErrorOf(QCoro::Task<T> task)
    {
        // Only CloudError is caught here. An HttpError or TypeError passes through and fails the
        // test as an unexpected exception, so a wrong error type cannot be mistaken for the right
        // one.
        try {
            awaitTask(std::move(task));
            ADD_FAILURE() << "expected a CloudError";
        } catch (const CloudError& error) {
            return error;
        }
        // Reached only after the failure above was recorded. Callers check the result with
        // ASSERT_TRUE before dereferencing it.
        return std::nullopt;
    }

    // Every request reached Graph with the bearer token, and the download host never saw it.
    void expectTokenOnlyAtGraph()
    {
        // Both loops pass when nothing was recorded, so callers that depend on a request having
        // been made also assert the counts.
        for (const ServedRequest& request : graph.graphRequests())
            EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer ") + FakeGraph::testToken)
                << request.target.toStdString();
        for (const ServedRequest& request : graph.downloadRequests())
            EXPECT_FALSE(request.header("Authorization")) << request.target.toStdString();
    }
};

// An attachment's bytes as the drive streams them.
QCoro::Task<QByteArray> fetch(OneDriveDrive& cloud, QString name)
{
    // The buffer lives in the coroutine's frame and so stays valid while readFile is suspended.
    // The name is taken by value for the same reason, whereas the drive is a reference that the
    // caller must keep alive until the task ends.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    co_await cloud.readFile(std::move(name), buffer);
    co_return buffer.data();
}

// Each name holds something an address or a header could mangle: spaces, a fragment mark, a bare
// percent sign, letters outside ASCII, query separators or a question mark.
const QString awkwardNames[] = {
    QStringLiteral("receipt 2024.pdf"),    QStringLiteral("invoice #7.pdf"),
    QStringLiteral("100% done.jpg"),       QStringLiteral("Grüße aus Köln – 東京.png"),
    QStringLiteral("a+b&c=d;e,f$g@h.txt"), QStringLiteral("(copy) it's *fine*! ~1.heic"),
    QStringLiteral("what?.txt"),
};

} // namespace

TEST_F(Drive, ItemAddressesEncodeThePathAsAUriComponentKeepingItsSlashes)
{
    const OneDriveDrive cloud = drive();
    // Graph addresses an item by path between colons: the part after `approot:/` is the path, and
    // the next colon ends it and introduces `/content`.
    const QByteArray base = graph.server.base().toUtf8() + "/v1.0/me/drive/special/approot:/";
    // Reserved characters become percent escapes of their UTF-8 bytes: `ü` is C3 BC and gives
    // `%C3%BC`, and the bare `%` in `100% done` gives `%25`. Parentheses, the apostrophe, `*`, `!`
    // and `~` stay as they are. A colon inside a name must become `%3A`, or it would end the path
    // early, and a raw `?` or `#` would cut the path off at a query or fragment.
    const std::pair<QString, QByteArray> cases[] = {
        {QStringLiteral("garage.json"), "garage.json:/content"},
        {QStringLiteral("files/receipt 2024.pdf"), "files/receipt%202024.pdf:/content"},
        {QStringLiteral("files/invoice #7.pdf"), "files/invoice%20%237.pdf:/content"},
        {QStringLiteral("files/100% done.jpg"), "files/100%25%20done.jpg:/content"},
        {QStringLiteral("files/Grüße.png"), "files/Gr%C3%BC%C3%9Fe.png:/content"},
        {QStringLiteral("files/a+b&c=d;e,f$g@h?.txt"), "files/a%2Bb%26c%3Dd%3Be%2Cf%24g%40h%3F.txt:/content"},
        {QStringLiteral("files/(copy) it's *fine*! ~1"), "files/(copy)%20it's%20*fine*!%20~1:/content"},
        {QStringLiteral("files/x:y"), "files/x%3Ay:/content"},
    };
    // The encoded form is compared because that is what goes over the wire; a decoded comparison
    // would hide a missing or doubled escape.
    for (const auto& [path, encoded] : cases)
        EXPECT_EQ(cloud.itemAddress(path, "/content").toEncoded(), base + encoded) << path.toStdString();
}

TEST_F(Drive, TheSyncFileIsNoneUntilWrittenThenReadWithItsETag)
{
    OneDriveDrive cloud = drive();
    // A file that does not exist is an empty result and not an error. This read is also request 0
    // in the indices used below.
    EXPECT_FALSE(awaitTask(cloud.readGarage()));

    // Passing no eTag means create only: the upload must fail if the file has appeared in the
    // meantime.
    const QString eTag = awaitTask(cloud.writeGarage(R"({"format":1})", std::nullopt));
    EXPECT_EQ(eTag, graph.eTagOf(QStringLiteral("garage.json")));
    // The quotes belong to the eTag and are kept, since If-Match has to carry the value in its
    // quoted form.
    EXPECT_TRUE(eTag.startsWith(u'"') && eTag.endsWith(u'"'));
    const std::optional<CloudFile> read = awaitTask(cloud.readGarage());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->bytes, R"({"format":1})");
    EXPECT_EQ(read->eTag, eTag);

    // Request 0 was the read that found nothing, 1 is this upload and 2 is the metadata step of
    // the second read.
    const ServedRequest& create = graph.graphRequests()[1];
    EXPECT_EQ(create.method, "PUT");
    EXPECT_EQ(create.target,
              "/v1.0/me/drive/special/approot:/garage.json:/content?@microsoft.graph.conflictBehavior=fail");
    // The create-only rule is stated twice, by `conflictBehavior=fail` in the address and by this
    // header. If-Match must be absent because there is no earlier version to name.
    EXPECT_EQ(create.header("If-None-Match"), "*");
    EXPECT_FALSE(create.header("If-Match"));
    EXPECT_EQ(create.header("Content-Type"), "application/json");
    EXPECT_EQ(graph.graphRequests()[2].target,
              "/v1.0/me/drive/special/approot:/garage.json:?select=eTag,@microsoft.graph.downloadUrl");
    // One download for two reads: the first read found no file and so had no address to follow.
    ASSERT_EQ(graph.downloadRequests().size(), 1u);
    expectTokenOnlyAtGraph();
    // Three Graph requests make three token calls. The download asks for none, which is why it
    // does not count here.
    EXPECT_EQ(tokensAsked, int(graph.graphRequests().size()));
}

TEST_F(Drive, AnUploadOverTheVersionReadGivesANewETag)
{
    graph.put(QStringLiteral("garage.json"), "v1");
    OneDriveDrive cloud = drive();
    const QString first = awaitTask(cloud.readGarage())->eTag;
    // Handing back the eTag that was read makes this a replacement of exactly that version.
    const QString second = awaitTask(cloud.writeGarage("v2", first));
    EXPECT_NE(second, first);
    EXPECT_EQ(graph.contentOf(QStringLiteral("garage.json")), "v2");
    const ServedRequest& put = graph.graphRequests().back();
    // Unlike a create, a replacement has no conflictBehavior in its address; If-Match alone guards
    // it.
    EXPECT_EQ(put.target, "/v1.0/me/drive/special/approot:/garage.json:/content");
    EXPECT_EQ(put.header("If-Match"), first.toUtf8());
    EXPECT_FALSE(put.header("If-None-Match"));
    // The eTag returned by one upload is enough for the next, with no read between them.
    const QString third = awaitTask(cloud.writeGarage("v3", second));
    EXPECT_EQ(third, graph.eTagOf(QStringLiteral("garage.json")));
}

TEST_F(Drive, AnUploadOverAnotherVersionIsCloudChanged)
{
    // createOnly selects an upload without an eTag. For those cases createConflictStatus sets
    // which status the fake gives when the file already exists, and both 409 and 412 have to end
    // as CloudChanged.
    struct Case {
        const char* name;
        int createConflictStatus;
        bool createOnly;
    };
    const Case cases[] = {
        {"stale eTag", 409, false},
        {"created meanwhile, 409", 409, true},
        {"created meanwhile, 412", 412, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left behind, so the create-only cases really start without
        // a file.
        graph.remove(QStringLiteral("garage.json"));
        graph.createConflictStatus = c.createConflictStatus;
        OneDriveDrive cloud = drive();
        std::optional<QString> eTag;
        if (!c.createOnly) {
            graph.put(QStringLiteral("garage.json"), "v1");
            eTag = graph.eTagOf(QStringLiteral("garage.json"));
        }
        // Another device writes just before this upload arrives.
        graph.beforeUpload = [this](const QString& path) {
            graph.put(path, "the other device's");
            // The hook removes itself, so the other device writes once per case.
            graph.beforeUpload = nullptr;
        };
        EXPECT_THROW(awaitTask(cloud.writeGarage("mine", eTag)), CloudChanged);
        // The exception alone would not show that the upload was refused; the other device's bytes
        // must still be there.
        EXPECT_EQ(graph.contentOf(QStringLiteral("garage.json")), "the other device's");
    }
}

TEST_F(Drive, AttachmentsWithAwkwardNamesTravelBothWays)
{
    OneDriveDrive cloud = drive();
    // Before the first attachment is stored, listing gives an empty set instead of an error.
    EXPECT_TRUE(awaitTask(cloud.fileNames()).isEmpty());
    QSet<QString> expected;
    int n = 0;
    for (const QString& name : awkwardNames) {
        awaitTask(cloud.writeFile(name, "bytes of " + name.toUtf8()));
        EXPECT_TRUE(graph.has(QStringLiteral("files/") + name)) << name.toStdString();
        expected.insert(name);
        ++n;
    }
    // Names must come back in their original spelling, not percent-encoded. Comparing sets leaves
    // the order of the listing open.
    EXPECT_EQ(awaitTask(cloud.fileNames()), expected);
    for (const QString& name : awkwardNames)
        EXPECT_EQ(awaitTask(fetch(cloud, name)), "bytes of " + name.toUtf8()) << name.toStdString();
    // The same name again replaces it.
    awaitTask(cloud.writeFile(awkwardNames[0], "newer"));
    EXPECT_EQ(awaitTask(fetch(cloud, awkwardNames[0])), "newer");
    for (const ServedRequest& request : graph.graphRequests()) {
        // This test uploads attachments only, so every PUT must be octet-stream; the sync file
        // would be sent as application/json.
        if (request.method == "PUT") {
            EXPECT_EQ(request.header("Content-Type"), "application/octet-stream");
        }
    }
    expectTokenOnlyAtGraph();
}

TEST_F(Drive, AMissingAttachmentIsFileNotFound)
{
    OneDriveDrive cloud = drive();
    const auto error = cloudErrorOf(fetch(cloud, QStringLiteral("gone.pdf")));
    ASSERT_TRUE(error);
    // A missing attachment is an error, unlike a missing sync file, which readGarage reports as an
    // empty result.
    EXPECT_EQ(error->statusCode(), 404);
    EXPECT_EQ(error->body(), QStringLiteral("File not found"));
    EXPECT_STREQ(error->what(), "CloudError(404): File not found");
}

TEST_F(Drive, WithoutADownloadAddressTheContentComesWithTheTokenAndItsRedirectDropsIt)
{
    // The metadata answer then lacks a download address, and the drive has to fall back to the
    // content address on Graph.
    graph.offerDownloadUrl = false;
    graph.put(QStringLiteral("files/scan.pdf"), "scanned");
    OneDriveDrive cloud = drive();
    EXPECT_EQ(awaitTask(fetch(cloud, QStringLiteral("scan.pdf"))), "scanned");
    // The first request is the metadata that offered no address, the second is the fallback to
    // `/content`.
    ASSERT_EQ(graph.graphRequests().size(), 2u);
    EXPECT_EQ(graph.graphRequests()[1].target, "/v1.0/me/drive/special/approot:/files/scan.pdf:/content");
    // The content address sent the client on to the download host, which refuses a bearer token.
    ASSERT_EQ(graph.downloadRequests().size(), 1u);
    expectTokenOnlyAtGraph();
}

TEST_F(Drive, ADownloadAddressMustBeHttps)
{
    graph.put(QStringLiteral("garage.json"), "{}");
    // The fake download host serves plain HTTP on loopback, which is accepted only under this
    // flag. With it off, the address must be refused before anything is fetched, as the empty
    // download list shows.
    service.allowLoopbackHttpDownloads = false;
    OneDriveDrive cloud = drive();
    const auto error = cloudErrorOf(cloud.readGarage());
    ASSERT_TRUE(error);
    EXPECT_TRUE(graph.downloadRequests().empty());
}

TEST_F(Drive, ADownloadIsCappedAndCheckedAgainstItsLength)
{
    // The cap is inclusive: 1000 bytes pass and 1001 fail.
    service.maxFileBytes = 1000;
    graph.put(QStringLiteral("files/big.bin"), QByteArray(1001, 'b'));
    graph.put(QStringLiteral("files/exact.bin"), QByteArray(1000, 'e'));
    OneDriveDrive cloud = drive();
    EXPECT_EQ(awaitTask(fetch(cloud, QStringLiteral("exact.bin"))).size(), 1000);

    struct Case {
        const char* name;
        // Empty means the fake serves the stored file itself, here the 1001 bytes of big.bin.
        std::optional<Answer> answer;
        HttpError::Kind kind;
    };
    // Declares five thousand million bytes but holds five. Stalled after those five, it can only
    // be rejected in time from its declared length, since the bytes received never come near the
    // cap.
    Answer lyingLength = Answer::bare(200).withHeader("Content-Length", "5000000000");
    lyingLength.body = "short";
    // The chunked answer declares no length, so its 5000 bytes have to be counted as they arrive.
    // In the last case 900 is under the cap, but the connection closes after 100, which must count
    // as a broken connection and not as a complete short file.
    const Case cases[] = {
        {"larger than the cap", std::nullopt, HttpError::Kind::BodyTooLarge},
        {"declared larger than the cap", Answer(lyingLength).stalledAfter(5), HttpError::Kind::BodyTooLarge},
        {"chunked past the cap", Answer::text(QByteArray(5000, 'c')).inChunks(), HttpError::Kind::BodyTooLarge},
        {"shorter than declared",
         Answer::text(QByteArray(100, 's')).withHeader("Content-Length", "900").closedAfter(100),
         HttpError::Kind::Connection},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        graph.downloadAnswer = c.answer;
        try {
            awaitTask(fetch(cloud, QStringLiteral("big.bin")));
            ADD_FAILURE() << "expected a failure";
        } catch (const HttpError& error) {
            // These failures arise while the body is being transferred, so they are HttpErrors
            // with a kind and not CloudErrors with a status.
            EXPECT_EQ(error.kind(), c.kind) << error.what();
        }
    }
}

TEST_F(Drive, FailedAnswersAreCloudErrorsWithTheirStatusAndText)
{
    graph.put(QStringLiteral("garage.json"), "{}");
    graph.put(QStringLiteral("files/a.pdf"), "a");
    OneDriveDrive cloud = drive();
    // Graph still answers the metadata request; the failure comes from the download host and must
    // keep that host's status and text.
    graph.downloadAnswer = Answer::text("The link has expired.", 410);
    auto error = cloudErrorOf(cloud.readGarage());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->statusCode(), 410);
    EXPECT_EQ(error->body(), QStringLiteral("The link has expired."));
    // Without this the 410 would go on answering downloads in the rest of the test.
    graph.downloadAnswer.reset();

    // A token Graph no longer takes: every operation fails with 401, which asks for a new sign-in.
    graph.acceptsToken = [](const QString&) { return false; };
    // The lambdas are coroutines, and their captures live in the closure, not in the coroutine
    // frame. Keeping the closures in this vector keeps them alive until each task has been
    // awaited.
    std::vector<std::pair<const char*, std::function<QCoro::Task<void>()>>> calls;
    // These values are named outside the lambdas because the lambdas capture by reference and use
    // them after suspension.
    const QString fileName = QStringLiteral("a.pdf");
    const QByteArray bytes = "x";
    const QString copyName = QStringLiteral("k.json");
    calls.emplace_back("readGarage", [&]() -> QCoro::Task<void> { co_await cloud.readGarage(); });
    calls.emplace_back("writeGarage", [&]() -> QCoro::Task<void> { co_await cloud.writeGarage(bytes, std::nullopt); });
    calls.emplace_back("fileNames", [&]() -> QCoro::Task<void> { co_await cloud.fileNames(); });
    calls.emplace_back("readFile", [&]() -> QCoro::Task<void> { co_await fetch(cloud, fileName); });
    calls.emplace_back("writeFile", [&]() -> QCoro::Task<void> { co_await cloud.writeFile(fileName, bytes); });
    calls.emplace_back("deleteFile", [&]() -> QCoro::Task<void> { co_await cloud.deleteFile(fileName); });
    calls.emplace_back("keepCopy", [&]() -> QCoro::Task<void> { co_await cloud.keepCopy(copyName, bytes); });
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        error = cloudErrorOf(call());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->statusCode(), 401);
        EXPECT_TRUE(error->body().contains(QStringLiteral("InvalidAuthenticationToken")));
    }
    // The refused writeFile and deleteFile must have left the attachment as it was, and the
    // refused keepCopy must have created nothing.
    EXPECT_EQ(graph.contentOf(QStringLiteral("files/a.pdf")), "a");
    EXPECT_FALSE(graph.has(QStringLiteral("k.json")));

    graph.acceptsToken = [](const QString&) { return true; };
    // A fixed route stands in for the fake's own upload handling, to give a status that is neither
    // a conflict nor a sign-in problem.
    graph.server.route("PUT", "/v1.0/me/drive/special/approot:/garage.json:/content",
                       Answer::json(R"({"error":{"code":"serviceNotAvailable"}})", 503));
    error = cloudErrorOf(cloud.writeGarage("{}", graph.eTagOf(QStringLiteral("garage.json"))));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->statusCode(), 503);
    EXPECT_EQ(error->body(), QStringLiteral(R"({"error":{"code":"serviceNotAvailable"}})"));
}

TEST_F(Drive, AnAnswerWithoutATextualETagIsATypeError)
{
    OneDriveDrive cloud = drive();
    // The eTag is present but is a number. It must not be converted to text, as it would then be
    // sent back in If-Match.
    graph.server.route("GET", "/v1.0/me/drive/special/approot:/garage.json:", Answer::json(R"({"eTag":7})"));
    EXPECT_THROW(awaitTask(cloud.readGarage()), TypeError);
    // The upload reports success with 201 but gives no eTag, leaving nothing to guard the next
    // upload with, so it has to fail too.
    graph.server.route("PUT", "/v1.0/me/drive/special/approot:/garage.json:/content",
                       Answer::json(R"({"id":"x"})", 201));
    EXPECT_THROW(awaitTask(cloud.writeGarage("{}", std::nullopt)), TypeError);
    // The read stopped at the malformed metadata and never went on to fetch the bytes.
    EXPECT_TRUE(graph.downloadRequests().empty());
}

TEST_F(Drive, TheListingFollowsItsPagesOnGraphOnly)
{
    OneDriveDrive cloud = drive();
    QSet<QString> expected;
    // With 999 names to a page, 2300 files take three pages of 999, 999 and 302, so the last
    // request skips 1998. The names need escaping as well: i = 12 gives `doc 0012 #5.pdf`.
    for (int i = 0; i < 2300; ++i) {
        const QString name = QStringLiteral("doc %1 #%2.pdf").arg(i, 4, 10, QLatin1Char('0')).arg(i % 7);
        graph.put(QStringLiteral("files/") + name, "x");
        expected.insert(name);
    }
    // Lies beside the attachments folder and must not appear among the attachment names.
    graph.put(QStringLiteral("garage.json"), "{}");
    EXPECT_EQ(awaitTask(cloud.fileNames()), expected);
    ASSERT_EQ(graph.graphRequests().size(), 3u);
    EXPECT_EQ(graph.graphRequests()[0].target, "/v1.0/me/drive/special/approot:/files:/children?select=name&top=999");
    EXPECT_TRUE(graph.graphRequests()[2].target.endsWith("&$skiptoken=1998"));
    expectTokenOnlyAtGraph();

    // A next page on another host would take the token there: refused before anything is sent.
    graph.hostileNextLink = graph.downloads.base() + QStringLiteral("/v1.0/me/drive/special/approot:/files:/children");
    const auto error = cloudErrorOf(cloud.fileNames());
    ASSERT_TRUE(error);
    // The hostile link points at the download host, so an empty list there shows that the link was
    // not followed.
    EXPECT_TRUE(graph.downloadRequests().empty());
}

TEST_F(Drive, DeletingAnAttachmentThatIsGoneSucceeds)
{
    graph.put(QStringLiteral("files/old receipt #1.pdf"), "x");
    graph.put(QStringLiteral("files/kept.pdf"), "y");
    OneDriveDrive cloud = drive();
    awaitTask(cloud.deleteFile(QStringLiteral("old receipt #1.pdf")));
    // A delete addresses the item itself, so there is no closing colon or `/content` after the
    // path.
    EXPECT_EQ(graph.graphRequests().back().target, "/v1.0/me/drive/special/approot:/files/old%20receipt%20%231.pdf");
    EXPECT_EQ(graph.paths(), (std::set<QString>{QStringLiteral("files/kept.pdf")}));
    // The file is already gone. The call must complete without throwing, so that a delete can be
    // repeated.
    awaitTask(cloud.deleteFile(QStringLiteral("old receipt #1.pdf")));
    EXPECT_EQ(graph.paths(), (std::set<QString>{QStringLiteral("files/kept.pdf")}));
}

TEST_F(Drive, AKeptCopyLiesBesideTheSyncFile)
{
    graph.put(QStringLiteral("garage.json"), "damaged");
    OneDriveDrive cloud = drive();
    awaitTask(cloud.keepCopy(QStringLiteral("garage-damaged-2026-03-05T14-07-09.250Z.json"), "damaged"));
    // The same name again replaces the earlier copy instead of failing or adding a second one.
    awaitTask(cloud.keepCopy(QStringLiteral("garage-damaged-2026-03-05T14-07-09.250Z.json"), "damaged again"));
    EXPECT_EQ(graph.contentOf(QStringLiteral("garage-damaged-2026-03-05T14-07-09.250Z.json")), "damaged again");
    EXPECT_EQ(graph.contentOf(QStringLiteral("garage.json")), "damaged");
    // A kept copy is written unconditionally, so neither header of the sync file's version check
    // may appear.
    for (const ServedRequest& request : graph.graphRequests()) {
        EXPECT_FALSE(request.header("If-Match"));
        EXPECT_FALSE(request.header("If-None-Match"));
    }
}

TEST_F(Drive, ATokenThatCannotBeHadStopsTheRequestBeforeItIsSent)
{
    token = []() -> QCoro::Task<QString> {
        throw SignInNeeded();
        // Never reached, but it makes the lambda a coroutine. Without it the exception would leave
        // the call itself instead of being carried by the task.
        co_return QString();
    };
    OneDriveDrive cloud = drive();
    EXPECT_THROW(awaitTask(cloud.readGarage()), SignInNeeded);
    EXPECT_THROW(awaitTask(cloud.writeFile(QStringLiteral("a"), "x")), SignInNeeded);
    // Both a read and an upload have to obtain the token first, so neither may have sent anything.
    EXPECT_TRUE(graph.graphRequests().empty());
}

// The token is asked for every request, so one refreshed within a run is used from then on.
TEST_F(Drive, EachRequestAsksForTheTokenAnew)
{
    QStringList handedOut;
    token = [&]() -> QCoro::Task<QString> {
        // Numbered from the count so far: the first token is EwB-token-1, the second EwB-token-2.
        handedOut << QStringLiteral("EwB-token-%1").arg(handedOut.size() + 1);
        co_return QString(handedOut.back());
    };
    graph.acceptsToken = [](const QString& t) { return t.startsWith(QLatin1String("EwB-token-")); };
    OneDriveDrive cloud = drive();
    awaitTask(cloud.writeFile(QStringLiteral("a.pdf"), "a"));
    awaitTask(fetch(cloud, QStringLiteral("a.pdf")));
    // One token for the upload and one for the read's metadata; the download that follows takes
    // none.
    ASSERT_EQ(handedOut.size(), 2);
    ASSERT_EQ(graph.graphRequests().size(), 2u);
    EXPECT_EQ(graph.graphRequests()[0].header("Authorization"), "Bearer EwB-token-1");
    EXPECT_EQ(graph.graphRequests()[1].header("Authorization"), "Bearer EwB-token-2");
}

// The service's own limits are long; a test shortens them to see each one end its request.
TEST_F(Drive, EachRequestEndsAtItsTimeLimit)
{
    graph.put(QStringLiteral("garage.json"), "{}");
    // Set before drive() is called, and short enough that a stalled answer ends the test quickly.
    service.requestTimeout = 200ms;
    service.transferTimeout = 400ms;
    OneDriveDrive cloud = drive();
    // stall arranges the answer that hangs, and call starts the operation that runs into it. The
    // two are separate so that arranging happens just before each call.
    struct Case {
        const char* name;
        std::function<void()> stall;
        std::function<QCoro::Task<void>()> call;
    };
    const QByteArray bytes = "{}";
    const Case cases[] = {
        {"metadata",
         [&] { graph.server.route("GET", "/v1.0/me/drive/special/approot:/garage.json:", Answer::stall()); },
         [&]() -> QCoro::Task<void> { co_await cloud.readGarage(); }},
        {"download", [&] { graph.downloadAnswer = Answer::text(QByteArray(100, 'x')).stalledAfter(10); },
         [&]() -> QCoro::Task<void> { co_await cloud.readGarage(); }},
        {"upload",
         [&] { graph.server.route("PUT", "/v1.0/me/drive/special/approot:/garage.json:/content", Answer::stall()); },
         [&]() -> QCoro::Task<void> { co_await cloud.writeGarage(bytes, std::nullopt); }},
        {"listing",
         [&] { graph.server.route("GET", "/v1.0/me/drive/special/approot:/files:/children", Answer::stall()); },
         [&]() -> QCoro::Task<void> { co_await cloud.fileNames(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.stall();
        try {
            awaitTask(c.call());
            ADD_FAILURE() << "expected a time-out";
        } catch (const HttpError& error) {
            // A time-out is its own kind, distinct from the Connection kind of a transfer that was
            // cut off.
            EXPECT_EQ(error.kind(), HttpError::Kind::TimedOut);
        }
    }
}
