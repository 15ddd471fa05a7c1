#include "policy/profile_policy.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/service_failure.h"

namespace orlune {
namespace {

using ProfilePolicy::configuration;
using ProfilePolicy::isPublicIPv4;

constexpr std::string_view kHost = "198.51.100.23";

const std::string kBlocks =
    "<ca>\n-----BEGIN CERTIFICATE-----\nMIIBca==\n-----END CERTIFICATE-----\n</ca>\n"
    "<cert>\n-----BEGIN CERTIFICATE-----\nMIIBcert/+\n-----END CERTIFICATE-----\n</cert>\n"
    "<key>\n-----BEGIN PRIVATE KEY-----\nMIIBkey\n-----END PRIVATE KEY-----\n</key>\n";

std::string profile(const std::string& directives, const std::string& blocks = kBlocks) {
    return directives + blocks;
}

const std::string kDirectives = "client\ndev tun\nproto tcp\nremote 198.51.100.23 443\n";

// The sentence of the refusal, or "accepted".
std::string verdict(std::string_view text, std::string_view host = kHost) {
    try {
        configuration(text, host);
        return "accepted";
    } catch (const ServiceFailure& failure) {
        return failure.errorDescription();
    }
}

TEST(ProfilePolicySelfTest, PrintsItsPassLine) {
    ::testing::internal::CaptureStdout();
    ProfilePolicy::selfTest();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(ProfilePolicy::kSelfTestPass) + "\n");
}

TEST(ProfilePolicyOutput, IsBuiltFromFixedLinesAndTheProfilesFacts) {
    const std::string text = profile(
        "client\ndev tun\nproto UDP\nremote 198.51.100.23 1194\ncomp-lzo no\ncipher AES-128-CBC\nauth SHA1\n"
        "resolv-retry infinite\npersist-key\nverb 9\n");
    EXPECT_EQ(configuration(text, kHost),
              "client\n"
              "dev tun\n"
              "proto udp4\n"
              "remote 198.51.100.23 1194\n"
              "nobind\n"
              "resolv-retry 5\n"
              "remote-cert-tls server\n"
              "auth-retry none\n"
              "connect-timeout 12\n"
              "server-poll-timeout 15\n"
              "connect-retry 3 5\n"
              "connect-retry-max 1\n"
              "pull-filter accept \"ifconfig \"\n"
              "pull-filter accept \"topology \"\n"
              "pull-filter accept \"route-gateway \"\n"
              "pull-filter accept \"peer-id \"\n"
              "pull-filter accept \"cipher \"\n"
              "pull-filter accept \"protocol-flags \"\n"
              "pull-filter accept \"key-derivation \"\n"
              "pull-filter accept \"auth-token \"\n"
              "pull-filter accept \"auth-token-user \"\n"
              "pull-filter ignore \"\"\n"
              "redirect-gateway def1\n"
              "ping 3\n"
              "ping-exit 60\n"
              "data-ciphers AES-256-GCM:AES-128-GCM:CHACHA20-POLY1305:AES-128-CBC\n"
              "data-ciphers-fallback AES-128-CBC\n"
              "auth SHA1\n"
              "verb 3\n"
              "tun-mtu 1400\n"
              "mssfix 1360\n"
              "explicit-exit-notify 1\n"
              "comp-lzo\n"
              "allow-compression asym\n" +
                  kBlocks);
}

TEST(ProfilePolicyOutput, BlocksAreWrittenCaCertKeyWhateverTheirOrder) {
    const std::string shuffled =
        kDirectives + "<key>\nKEY\n</key>\n<ca>\n# a comment inside a block\n\nCA\n</ca>\n<cert>\nCERT\n</cert>\n";
    const std::string result = configuration(shuffled, kHost);
    EXPECT_TRUE(result.ends_with("mssfix 1360\n<ca>\nCA\n</ca>\n<cert>\nCERT\n</cert>\n<key>\nKEY\n</key>\n"))
        << result;
}

TEST(ProfilePolicyOutput, LineEndsOfEveryKindGiveTheSameResult) {
    const std::string unix = profile(kDirectives);
    std::string crlf;
    for (char c : unix) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string cr = crlf;
    std::erase(cr, '\n');
    const std::string expected = configuration(unix, kHost);
    EXPECT_EQ(configuration(crlf, kHost), expected);
    EXPECT_EQ(configuration(cr, kHost), expected);
    EXPECT_EQ(configuration(std::string("  \tclient \r\n\xC2\xA0"
                                        "dev\ttun\xE2\x80\xA8"
                                        "proto tcp\nremote 198.51.100.23  443\n") +
                                kBlocks,
                            kHost),
              expected);
}

TEST(ProfilePolicyTransport, AcceptedSpellingsMapToTwoTransports) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"tcp", "tcp4-client"},         {"TCP", "tcp4-client"}, {"tcp-client", "tcp4-client"},
        {"tcp4-client", "tcp4-client"}, {"udp", "udp4"},        {"Udp4", "udp4"},
    };
    for (const auto& [written, mapped] : cases) {
        const auto result = configuration(profile("dev tun\nproto " + written + "\nremote 198.51.100.23 443\n"), kHost);
        EXPECT_NE(result.find("\nproto " + mapped + "\n"), std::string::npos) << written;
        // Only over UDP does the engine have to tell the relay that it leaves.
        EXPECT_EQ(result.find("\nexplicit-exit-notify 1\n") != std::string::npos, mapped == "udp4") << written;
    }
    for (std::string written : {"udp6", "tcp6", "tcp-server", "tcp4"}) {
        EXPECT_EQ(verdict(profile("proto " + written + "\nremote 198.51.100.23 443\n")), "Unsupported relay transport.")
            << written;
    }
    EXPECT_EQ(verdict(profile("remote 198.51.100.23 443\n")), "Unsupported relay transport.");
}

TEST(ProfilePolicyPort, SignsAndLeadingZerosFollowTheIntegerParse) {
    const std::vector<std::pair<std::string, std::string>> accepted{
        {"0443", "443"}, {"+443", "443"}, {"1", "1"}, {"65535", "65535"}, {"0000000000000000000065535", "65535"},
    };
    for (const auto& [written, port] : accepted) {
        const auto result = configuration(profile("proto udp\nremote 198.51.100.23 " + written + "\n"), kHost);
        EXPECT_NE(result.find("\nremote 198.51.100.23 " + port + "\n"), std::string::npos) << written;
    }
    for (std::string written : {"0", "-443", "-0", "65536", "99999999999999999999", "+", "443/tcp", "1e3", "0x1bb",
                                "443 udp", "", "\xEF\xBC\x94\xEF\xBC\x94\xEF\xBC\x93"}) {
        EXPECT_EQ(verdict(profile("proto udp\nremote 198.51.100.23 " + written + "\n")), "Invalid relay port.")
            << written;
    }
}

TEST(ProfilePolicyRefusals, EveryMessageIsReachable) {
    struct Case {
        const char* name;
        std::string text;
        std::string_view host;
        std::string_view message;
    };
    const std::vector<Case> cases{
        {"private endpoint", profile(kDirectives), "192.168.1.10", "Invalid VPN relay endpoint or profile size."},
        {"NUL", profile(kDirectives + std::string("verb 3\0", 7) + "\n"), kHost,
         "Invalid VPN relay endpoint or profile size."},
        {"script", profile(kDirectives + "up /tmp/evil\n"), kHost, "Unsafe or unsupported VPN profile directive."},
        {"auth-user-pass", profile(kDirectives + "auth-user-pass\n"), kHost,
         "Unsafe or unsupported VPN profile directive."},
        {"stray text", profile(kDirectives + "-----BEGIN CERTIFICATE-----\n"), kHost,
         "Unsafe or unsupported VPN profile directive."},
        {"remote with protocol", profile("proto udp\nremote 198.51.100.23 443 udp\n"), kHost, "Invalid relay port."},
        {"remote without port", profile("proto udp\nremote 198.51.100.23\n"), kHost, "Invalid relay port."},
        {"second proto", profile(kDirectives + "proto udp\n"), kHost, "Invalid relay protocol."},
        {"proto without value", profile("proto\nremote 198.51.100.23 443\n"), kHost, "Invalid relay protocol."},
        {"tap", profile("dev tap\n" + kDirectives), kHost, "Only tun profiles are supported."},
        {"unit number", profile("dev tun0\n" + kDirectives), kHost, "Only tun profiles are supported."},
        {"capitalised Dev", profile("Dev tun\n" + kDirectives), kHost, "Only tun profiles are supported."},
        {"upper-case DEV", profile("DEV tun\n" + kDirectives), kHost, "Only tun profiles are supported."},
        {"upper-case TUN", profile("dev TUN\n" + kDirectives), kHost, "Only tun profiles are supported."},
        {"tls-auth block", profile(kDirectives, "<tls-auth>\nAA==\n</tls-auth>\n" + kBlocks), kHost,
         "Unsupported inline profile block."},
        {"tls-crypt block", profile(kDirectives, kBlocks + "<tls-crypt>\nAA==\n</tls-crypt>\n"), kHost,
         "Unsupported inline profile block."},
        {"opener inside a block", profile(kDirectives, "<ca>\n<cert>\n"), kHost, "Unsupported inline profile block."},
        {"opener with trailing text", profile(kDirectives, "<ca> x\n"), kHost, "Unsupported inline profile block."},
        {"second key", profile(kDirectives, kBlocks + "<key>\nAA==\n</key>\n"), kHost, "Duplicate certificate block."},
        {"closer without block", profile(kDirectives, "</ca>\n" + kBlocks), kHost, "Invalid inline certificate block."},
        {"wrong closer", profile(kDirectives, "<ca>\nAA==\n</cert>\n"), kHost, "Invalid inline certificate block."},
        {"encrypted key header", profile(kDirectives, "<key>\nProc-Type: 4,ENCRYPTED\n</key>\n"), kHost,
         "Invalid PEM data."},
        {"comma", profile(kDirectives, "<ca>\nAA,BB\n</ca>\n"), kHost, "Invalid PEM data."},
        {"wrong host", profile(kDirectives), "198.51.100.24", "The profile does not match the selected relay."},
        {"two remotes", profile(kDirectives + "remote 198.51.100.23 444\n"), kHost,
         "The profile does not match the selected relay."},
        {"host name remote", profile("proto tcp\nremote relay.example 443\n"), kHost,
         "The profile does not match the selected relay."},
        {"reopened block", profile(kDirectives, kBlocks + "<ca>\n"), kHost, "Duplicate certificate block."},
        {"open at the end", profile(kDirectives, "<ca>\nAA==\n</ca>\n<cert>\nAA==\n</cert>\n<key>\nAA==\n"), kHost,
         "The profile does not match the selected relay."},
        {"missing key", profile(kDirectives, "<ca>\nAA==\n</ca>\n<cert>\nAA==\n</cert>\n"), kHost,
         "The profile does not match the selected relay."},
        {"empty block",
         profile(kDirectives, "<ca>\nAA==\n</ca>\n<cert>\n# only a comment\n</cert>\n<key>\nAA==\n</key>\n"), kHost,
         "The profile does not match the selected relay."},
        {"no lines", "", kHost, "The profile does not match the selected relay."},
        {"only comments", "# one\n; two\n\r\n", kHost, "The profile does not match the selected relay."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(verdict(c.text, c.host), c.message) << c.name;
    }
}

TEST(ProfilePolicyRefusals, FirstProblemInLineOrderWins) {
    EXPECT_EQ(verdict(profile("remote 198.51.100.23 x\nup /tmp/evil\n")), "Invalid relay port.");
    EXPECT_EQ(verdict(profile("up /tmp/evil\nremote 198.51.100.23 x\n")),
              "Unsafe or unsupported VPN profile directive.");
    // The checks after the last line come only when every line passed, and the relay match
    // comes before the transport.
    EXPECT_EQ(verdict(profile("remote 203.0.113.1 443\nremote 203.0.113.2 443\n", "<ca>\nA:B\n</ca>\n")),
              "Invalid PEM data.");
    EXPECT_EQ(verdict(profile("proto sctp\nremote 203.0.113.1 443\n")),
              "The profile does not match the selected relay.");
}

TEST(ProfilePolicyRefusals, DirectiveNamesIgnoreCase) {
    EXPECT_EQ(verdict(profile("Client\ndev tun\nPROTO tcp\nREMOTE 198.51.100.23 443\nCIPHER AES-128-CBC\n")),
              "accepted");
    // Case folding is ASCII only: a Kelvin sign does not become a k.
    EXPECT_EQ(verdict(profile(kDirectives + "\xE2\x84\xAA"
                                            "eepalive 10 60\n")),
              "Unsafe or unsupported VPN profile directive.");
}

TEST(ProfilePolicySize, LimitComesBeforeAnyLineIsRead) {
    auto ofSize = [](std::string head, std::size_t size) {
        std::string text = profile(head + kDirectives);
        text += "#" + std::string(size - text.size() - 2, 'x') + "\n";
        EXPECT_EQ(text.size(), size);
        return text;
    };
    EXPECT_EQ(verdict(ofSize("", 199'999)), "accepted");
    EXPECT_EQ(verdict(ofSize("", 200'000)), "Invalid VPN relay endpoint or profile size.");
    EXPECT_EQ(verdict(ofSize("up /tmp/evil\n", 199'999)), "Unsafe or unsupported VPN profile directive.");
    EXPECT_EQ(verdict(ofSize("up /tmp/evil\n", 200'000)), "Invalid VPN relay endpoint or profile size.");
}

TEST(PublicIPv4, EveryRefusedRangeAtItsEdges) {
    const std::vector<std::string> refused{
        "0.0.0.0",
        "0.255.255.255",
        "10.0.0.0",
        "10.255.255.255",
        "127.0.0.1",
        "127.255.255.255",
        "100.64.0.0",
        "100.127.255.255",
        "169.254.0.0",
        "169.254.255.255",
        "172.16.0.0",
        "172.31.255.255",
        "192.0.0.0",
        "192.0.255.255",
        "192.0.5.5",
        "192.168.0.0",
        "192.168.255.255",
        "198.18.0.0",
        "198.19.255.255",
        "224.0.0.0",
        "224.0.0.1",
        "239.255.255.255",
        "240.0.0.1",
        "255.255.255.255",
        "",
        "::1",
        "1.1.1",
        "1.1.1.1.1",
        "01.1.1.1",
        "1.1.1.256",
        " 1.1.1.1",
        "1.1.1.1 ",
        "0x1.1.1.1",
        "hostname;touch /tmp/evil",
        "1.1.1.1\n",
        std::string("1.1.1.1\0", 8),
    };
    const std::vector<std::string> allowed{
        "1.1.1.1",        "9.255.255.255",   "11.0.0.0",        "126.255.255.255", "128.0.0.0",
        "100.63.255.255", "100.128.0.1",     "169.253.255.255", "169.255.0.0",     "172.15.255.255",
        "172.32.0.1",     "191.255.255.255", "192.1.0.0",       "192.167.255.255", "192.169.0.0",
        "198.17.255.255", "198.20.0.0",      "198.51.100.1",    "203.0.113.9",     "223.255.255.255",
    };
    for (const auto& address : refused) EXPECT_FALSE(isPublicIPv4(address)) << address;
    for (const auto& address : allowed) EXPECT_TRUE(isPublicIPv4(address)) << address;
}

}  // namespace
}  // namespace orlune
