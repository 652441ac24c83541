#include "HttpTestData.h"
#include "NginxServer.h"
#include "ScriptedHttpServer.h"
#include "remote/RemoteArchiveSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

using namespace mgtest;
using namespace std::chrono_literals;

namespace {

// The zip storage's view of the source: a slot, ranges requested, bytes read from the slot.
class Reader {
public:
    explicit Reader(HttpOptions options = {}) : source(std::move(options)) {
        source.setStorageFileSlot(&slot);
        source.setNetworkActivityHandler([this] { ++activity; });
    }
    bool open(const std::string& url) {
        String address(url.c_str());
        return source.connect(address) && source.openRemoteFile(address);
    }
    std::string range(int64_t first, int64_t last, bool* served = nullptr) {
        bool ok = source.requestRange(first, last, true);
        if (served)
            *served = ok;
        return slot ? readAll(*slot) : std::string("<no stream>");
    }

    RemoteArchiveSource source;
    RangeStream* slot = nullptr;
    int activity = 0;
};

const std::string& content() {
    static const std::string bytes = patternBytes(200000, 7);
    return bytes;
}

class RemoteSourceNginx : public testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = new TempDir("mgtest-www");
        writeFile(root_->file("data.bin"), content());
        writeFile(root_->file("empty.zip"), "");
        // Sparse files: the sizes matter, not the bytes.
        std::filesystem::resize_file(writeEmpty("huge.zip"), 2147483648ULL);
        std::filesystem::resize_file(writeEmpty("beyond4g.zip"), 6442450944ULL);
        std::filesystem::resize_file(writeEmpty("largest.zip"), 2147483647ULL);
        nginx_ = new NginxServer(root_->path());
    }
    static void TearDownTestSuite() {
        delete nginx_;
        delete root_;
    }
    static std::string writeEmpty(const std::string& name) {
        writeFile(root_->file(name), "");
        return root_->file(name);
    }
    void SetUp() override { nginx_->clearAccessLog(); }
    HttpOptions trusting() const {
        HttpOptions options;
        options.caFile = nginx_->caFile();
        return options;
    }

    static TempDir* root_;
    static NginxServer* nginx_;
};
TempDir* RemoteSourceNginx::root_;
NginxServer* RemoteSourceNginx::nginx_;

TEST_F(RemoteSourceNginx, ServesRangesOverHttpAndHttpsOnTheWrittenPort) {
    for (bool https : {false, true}) {
        nginx_->clearAccessLog();
        Reader reader(trusting());
        std::string url = https ? nginx_->httpsUrl("/data.bin") : nginx_->httpUrl("/data.bin");
        ASSERT_TRUE(reader.open(url)) << reader.source.errorText();
        EXPECT_EQ(reader.source.length(), 200000);
        EXPECT_EQ(reader.source.remoteFileName(), "data.bin");
        EXPECT_BYTES(reader.range(100, 130), content().substr(100, 31));
        EXPECT_BYTES(reader.range(199000, 200000), content().substr(199000));
        EXPECT_EQ(reader.activity, 2);

        auto log = nginx_->waitForAccessLog(2);
        ASSERT_EQ(log.size(), 2u);
        for (const auto& entry : log) {
            EXPECT_EQ(entry.scheme, https ? "https" : "http");
            EXPECT_EQ(entry.connection, log.front().connection) << "one kept-alive connection";
        }
        // The length comes with the tail; a small piece brings a little read-ahead; the last
        // piece lies in the tail and costs no request.
        EXPECT_EQ(log[0].range, "bytes=-65558");
        EXPECT_EQ(log[0].bytesSent, 65558);
        EXPECT_EQ(log[1].range, "bytes=100-16483");
    }
}

TEST_F(RemoteSourceNginx, ConnectTakesCredentialsOutOfTheAddress) {
    Reader reader(trusting());
    String address(
        ("http://joe:secret@127.0.0.1:" + std::to_string(nginx_->httpPort()) + "/data.bin")
            .c_str());
    ASSERT_TRUE(reader.source.connect(address));
    EXPECT_EQ(address.str(), nginx_->httpUrl("/data.bin"));
    EXPECT_EQ(reader.source.protocol(), RemoteArchiveSource::Http);
}

TEST_F(RemoteSourceNginx, ArchivesOf2GiBAndBeyond4GiBOpenWithTheirWholeLength) {
    Reader reader(trusting());
    ASSERT_TRUE(reader.open(nginx_->httpUrl("/huge.zip"))) << reader.source.errorText();
    EXPECT_EQ(reader.source.length(), 2147483648LL);
    ASSERT_TRUE(reader.open(nginx_->httpUrl("/largest.zip")));
    EXPECT_EQ(reader.source.length(), 2147483647);

    // A range past 4 GiB travels with its 64-bit offsets intact.
    ASSERT_TRUE(reader.open(nginx_->httpUrl("/beyond4g.zip")));
    EXPECT_EQ(reader.source.length(), 6442450944LL);
    const int64_t first = 5368709120LL + 7;
    bool served = false;
    EXPECT_EQ(reader.range(first, first + 15, &served), std::string(16, '\0'));
    EXPECT_TRUE(served) << reader.source.errorText();
}

TEST_F(RemoteSourceNginx, MissingAndEmptyFilesAreUnavailableNotUnsupported) {
    Reader reader(trusting());
    EXPECT_FALSE(reader.open(nginx_->httpUrl("/empty.zip")));
    EXPECT_EQ(reader.source.lastError(), SourceError::EmptyFile);
    EXPECT_FALSE(reader.open(nginx_->httpUrl("/missing.zip")));
    EXPECT_EQ(reader.source.lastError(), SourceError::HttpStatus);
    EXPECT_NE(reader.source.length(), ArchiveSource::LengthUnknown);
}

TEST_F(RemoteSourceNginx, ARangePastTheEndServesNothing) {
    Reader reader(trusting());
    ASSERT_TRUE(reader.open(nginx_->httpUrl("/data.bin")));
    bool served = true;
    EXPECT_EQ(reader.range(300000, 300030, &served), "");
    EXPECT_FALSE(served);
    EXPECT_EQ(reader.source.lastError(), SourceError::RangeRefused);
}

TEST(RemoteSourceAddress, RefusesOtherSchemesAndBrokenAddresses) {
    Reader reader;
    EXPECT_FALSE(reader.open("gopher://127.0.0.1/a.zip"));
    EXPECT_EQ(reader.source.lastError(), SourceError::UnsupportedScheme);
    EXPECT_FALSE(reader.open("http://127.0.0.1:99999/a.zip"));
    EXPECT_EQ(reader.source.lastError(), SourceError::BadAddress);
}

// Misbehaving servers. Each serves content() at any path unless told otherwise.
ScriptedReply silent() {
    ScriptedReply reply;
    reply.noAnswer = true;
    return reply;
}

// The requests of the open: the suffix range for the tail, or the one-byte fallback.
bool isLengthProbe(const SeenRequest& request) {
    std::string range = request.header("Range").value_or("");
    return range == "bytes=0-0" || range.rfind("bytes=-", 0) == 0;
}

TEST(RemoteSourceScripted, SendsTheRangeHeaderInItsDocumentedForm) {
    ScriptedHttpServer server(
        [](const SeenRequest& request) { return ScriptedReply::file(content(), request); });
    Reader reader;
    ASSERT_TRUE(reader.open(server.url("/a.zip")));
    EXPECT_BYTES(reader.range(100, 1130), content().substr(100, 1031));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].target, "/a.zip");
    EXPECT_EQ(requests[1].header("Range").value_or(""), "bytes=100-1130");
}

TEST(RemoteSourceScripted, AServerIgnoringRangesLeavesTheLengthUnknown) {
    ScriptedHttpServer server([](const SeenRequest&) { return ScriptedReply::whole(content()); });
    Reader reader;
    EXPECT_FALSE(reader.open(server.url("/a.zip")));
    EXPECT_EQ(reader.source.length(), ArchiveSource::LengthUnknown);
    EXPECT_EQ(reader.source.lastError(), SourceError::RangesNotServed);
}

TEST(RemoteSourceScripted, TheHeadOfTheFileIsNeverReadAsARange) {
    // Ranges are honoured for the length probe only; later ranges get the whole file.
    ScriptedHttpServer server([](const SeenRequest& request) {
        return isLengthProbe(request) ? ScriptedReply::file(content(), request)
                                      : ScriptedReply::whole(content());
    });
    Reader reader;
    ASSERT_TRUE(reader.open(server.url("/a.zip")));
    bool served = true;
    EXPECT_EQ(reader.range(1000, 1100, &served), "");
    EXPECT_FALSE(served);
    EXPECT_EQ(reader.source.lastError(), SourceError::RangesNotServed);
}

TEST(RemoteSourceScripted, ErrorPagesAreNeverReadAsArchiveBytes) {
    for (int status : {404, 500}) {
        ScriptedHttpServer server([status](const SeenRequest& request) {
            return isLengthProbe(request)
                       ? ScriptedReply::file(content(), request)
                       : ScriptedReply::error(status, "<html><body>Oops</body></html>");
        });
        Reader reader;
        ASSERT_TRUE(reader.open(server.url("/a.zip")));
        bool served = true;
        EXPECT_EQ(reader.range(10, 40, &served), "") << status;
        EXPECT_FALSE(served);
        EXPECT_EQ(reader.source.lastError(), SourceError::HttpStatus);
    }
    ScriptedHttpServer notFound(
        [](const SeenRequest&) { return ScriptedReply::error(404, "<html>Not here</html>"); });
    Reader reader;
    EXPECT_FALSE(reader.open(notFound.url("/a.zip")));
    EXPECT_EQ(reader.source.lastError(), SourceError::HttpStatus);
    EXPECT_NE(reader.source.length(), ArchiveSource::LengthUnknown);
}

TEST(RemoteSourceScripted, A206FromAnotherStartServesNothing) {
    ScriptedHttpServer server([](const SeenRequest& request) {
        if (isLengthProbe(request))
            return ScriptedReply::file(content(), request);
        ScriptedReply reply;
        reply.status = 206;
        reply.headers = {{"Content-Range", "bytes 0-30/200000"}};
        reply.body = content().substr(0, 31);
        return reply;
    });
    Reader reader;
    ASSERT_TRUE(reader.open(server.url("/a.zip")));
    EXPECT_EQ(reader.range(100, 130), "");
    EXPECT_EQ(reader.source.lastError(), SourceError::BadContentRange);
}

TEST(RemoteSourceScripted, ALongerPartThanAskedIsServedOnlyAsFarAsAsked) {
    ScriptedHttpServer server([](const SeenRequest& request) {
        if (isLengthProbe(request))
            return ScriptedReply::file(content(), request);
        ScriptedReply reply;
        reply.status = 206;
        reply.headers = {{"Content-Range", "bytes 100-199/200000"}};
        reply.body = content().substr(100, 100);
        return reply;
    });
    Reader reader;
    ASSERT_TRUE(reader.open(server.url("/a.zip")));
    EXPECT_BYTES(reader.range(100, 130), content().substr(100, 31));
}

TEST(RemoteSourceScripted, ACutOffRangeReadsShort) {
    ScriptedHttpServer server([](const SeenRequest& request) {
        ScriptedReply reply = ScriptedReply::file(content(), request);
        if (!isLengthProbe(request))
            reply.cutAfter = 5000;
        return reply;
    });
    Reader reader;
    ASSERT_TRUE(reader.open(server.url("/a.zip")));
    EXPECT_BYTES(reader.range(0, 60000), content().substr(0, 5000));
    // The next range works again on a new connection.
    EXPECT_BYTES(reader.range(10, 20), content().substr(10, 11));
}

TEST(RemoteSourceScripted, TheNameComesFromTheAddressAfterRedirects) {
    ScriptedHttpServer server([](const SeenRequest& request) {
        if (request.target == "/get?id=7")
            return ScriptedReply::redirect(302, "/files/my%20archive%2B1.zip?token=x#part");
        return ScriptedReply::file(content(), request);
    });
    Reader reader;
    ASSERT_TRUE(reader.open(server.url("/get?id=7")));
    EXPECT_EQ(reader.source.remoteFileName(), "my archive+1.zip");
}

TEST(RemoteSourceScripted, ASilentServerFailsAfterTheStallTimeOut) {
    ScriptedHttpServer server([](const SeenRequest& request) {
        return isLengthProbe(request) ? ScriptedReply::file(content(), request) : silent();
    });
    HttpOptions options;
    options.stallTimeout = 800ms;
    Reader reader(options);
    ASSERT_TRUE(reader.open(server.url("/a.zip")));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(reader.range(0, 100), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(reader.source.lastError(), SourceError::NoResponse);
}

TEST(RemoteSourceScripted, AServerGoneSilentIsWaitedForOnlyOnce) {
    std::atomic<bool> alive{true};
    ScriptedHttpServer server([&](const SeenRequest& request) {
        return alive ? ScriptedReply::file(content(), request) : silent();
    });
    HttpOptions options;
    options.stallTimeout = 1000ms;
    Reader reader(options);
    ASSERT_TRUE(reader.open(server.url("/a.zip")));
    alive = false;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(reader.range(0, 100), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1900ms);
    EXPECT_EQ(server.requests().size(), 2u); // the open's probe and the one range
}

TEST(RemoteSourceScripted, CancelDoesNotWaitForAStalledServer) {
    ScriptedHttpServer server([](const SeenRequest& request) {
        if (request.target == "/stall" && !isLengthProbe(request))
            return silent();
        return ScriptedReply::file(content(), request);
    });
    Reader reader; // default stall time-out: 20 s
    ASSERT_TRUE(reader.open(server.url("/stall")));
    std::thread canceller([&] {
        std::this_thread::sleep_for(300ms);
        reader.source.cancel();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(reader.range(0, 100), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    canceller.join();
    EXPECT_EQ(reader.source.lastError(), SourceError::Cancelled);

    reader.source.resetCancel();
    ASSERT_TRUE(reader.open(server.url("/other.zip")));
    EXPECT_BYTES(reader.range(5, 9), content().substr(5, 5));
}

} // namespace
