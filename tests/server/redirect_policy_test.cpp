/*
 * Tests checkRedirect, which decides from a target URL, the server host name and the requests
 * already made whether a redirect may be followed. It also tests serverHostName, which strips the
 * port from the configured host.
 */
#include "server/redirect_policy.h"

#include <gtest/gtest.h>

namespace quillmora {
namespace {

constexpr const char* blocked = "redirecionamento externo bloqueado";
constexpr const char* excessive = "redirecionamentos excessivos";

// Host names compare case-insensitively and ports are ignored. Suffix and userinfo tricks are
// blocked. Following is allowed after one or two requests and refused from three onward.
TEST(CheckRedirect, FollowsOnlyHttpsOnTheServerHostNameAndAtMostTwice) {
    struct Case {
        std::string url;
        int requestsMade;
        std::string refusal;  // empty: followed
    } cases[] = {
        {"https://quillmora.example/quillmora/api/v1/devices/register.php", 1, ""},
        {"https://quillmora.example/next", 2, ""},
        {"https://QuillMora.EXAMPLE/next", 1, ""},   // letter case aside
        {"https://quillmora.example:8443/next", 1, ""},  // host names only, ports aside
        {"https://quillmora.example/next", 3, excessive},
        {"https://quillmora.example/next", 7, excessive},
        {"http://quillmora.example/next", 1, blocked},
        {"ftp://quillmora.example/next", 1, blocked},
        {"wss://quillmora.example/next", 1, blocked},
        {"https://other.example/next", 1, blocked},
        {"https://quillmora.example.other.test/next", 1, blocked},
        {"https://quillmora.example@other.test/next", 1, blocked},
        {"not a url", 1, blocked},
        {"", 1, blocked},
        // The host check comes before the count.
        {"http://quillmora.example/next", 3, blocked},
        {"https://other.example/next", 3, blocked},
    };
    for (const auto& c : cases) {
        auto decision = checkRedirect(c.url, "quillmora.example", c.requestsMade);
        if (c.refusal.empty()) {
            EXPECT_TRUE(decision.has_value()) << c.url << " after " << c.requestsMade;
        } else {
            ASSERT_FALSE(decision.has_value()) << c.url << " after " << c.requestsMade;
            EXPECT_EQ(decision.error().message(), c.refusal) << c.url << " after " << c.requestsMade;
        }
    }
}

TEST(ServerHostName, IsTheConfiguredHostWithoutItsPort) {
    struct Case {
        std::string serverHost;
        std::string want;
    } cases[] = {
        {"quillmora.example", "quillmora.example"},
        {"localhost:8443", "localhost"},
        {"127.0.0.1:9443", "127.0.0.1"},
        {"[::1]:8443", "[::1]"},
        {"bad host", ""},
        {"", ""},
    };
    // A bracketed IPv6 host keeps its brackets, and an invalid or empty host yields an empty name.
    for (const auto& c : cases) EXPECT_EQ(serverHostName(Settings{c.serverHost, "", ""}), c.want) << c.serverHost;
}

}  // namespace
}  // namespace quillmora
