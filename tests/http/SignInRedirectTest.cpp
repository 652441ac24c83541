// A server that asks for a sign-in and then redirects to another host (a mirror or a CDN):
// the later requests go straight to that host, and the user name and password must not go
// with them, neither from the reader nor from the parallel fetcher of a read plan.
#include "HttpTestData.h"
#include "ScriptedHttpServer.h"
#include "remote/RemoteArchiveSource.h"

#include <gtest/gtest.h>

using namespace mgtest;

namespace {

const std::string& content() {
    static const std::string bytes = patternBytes(300000, 3);
    return bytes;
}

TEST(SignInRedirect, TheCredentialsStayWithTheHostTheyWereGivenFor) {
    ScriptedHttpServer mirror(
        [](const SeenRequest& request) { return ScriptedReply::file(content(), request); });
    const std::string mirrorUrl = "http://localhost:" + std::to_string(mirror.port()) + "/a.zip";
    ScriptedHttpServer origin([&mirrorUrl](const SeenRequest& request) {
        if (request.header("Authorization").value_or("") == "Basic am9lOnMzY3JldC1wdw==")
            return ScriptedReply::redirect(302, mirrorUrl);
        ScriptedReply refused = ScriptedReply::error(401, "<html>sign in</html>");
        refused.headers.push_back({"WWW-Authenticate", "Basic realm=\"r\""});
        return refused;
    });

    RemoteArchiveSource source;
    RangeStream* slot = nullptr;
    source.setStorageFileSlot(&slot);
    String address(
        ("http://joe:s3cret-pw@127.0.0.1:" + std::to_string(origin.port()) + "/a.zip").c_str());
    ASSERT_TRUE(source.connect(address) && source.openRemoteFile(address)) << source.errorText();
    ASSERT_TRUE(source.requestRange(100, 1130, false));
    EXPECT_BYTES(readAll(*slot), content().substr(100, 1031));
    source.setReadPlan({{2000, 3000}, {100000, 110000}});
    ASSERT_TRUE(source.requestRange(100000, 109999, false));
    EXPECT_BYTES(readAll(*slot), content().substr(100000, 10000));

    EXPECT_GE(mirror.requests().size(), 3u);
    for (const SeenRequest& request : mirror.requests())
        EXPECT_FALSE(request.header("Authorization").has_value()) << request.target;
}

} // namespace
