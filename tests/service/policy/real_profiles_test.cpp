// Profiles as relays really publish them: long comment banners, CR LF line ends, directives the
// result drops, and blank lines before the closing tags.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/service_failure.h"
#include "policy/profile_policy.h"

namespace orlune {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string decodeBase64(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        const int v = value(c);
        if (v < 0) continue;
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(separator, start)) != std::string_view::npos; start = end + 1) {
        pieces.emplace_back(text.substr(start, end - start));
    }
    pieces.emplace_back(text.substr(start));
    return pieces;
}

// The value after `directive` on the profile's first line that starts with it, read the simple
// way a person would: the independent check of what the policy kept.
std::vector<std::string> directiveWords(const std::string& profile, const std::string& directive) {
    for (auto line : split(profile, '\n')) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(directive + " ", 0) == 0) return split(line, ' ');
    }
    return {};
}

void expectAccepted(const std::string& profile, const std::string& host) {
    const auto proto = directiveWords(profile, "proto");
    const auto remote = directiveWords(profile, "remote");
    ASSERT_EQ(proto.size(), 2u);
    ASSERT_EQ(remote.size(), 3u);
    std::string hardened;
    try {
        hardened = ProfilePolicy::configuration(profile, host);
    } catch (const ServiceFailure& failure) {
        FAIL() << host << ": " << failure.errorDescription();
    }
    const auto lines = split(hardened, '\n');
    ASSERT_GT(lines.size(), 4u);
    EXPECT_EQ(lines[2], "proto " + std::string(proto[1] == "udp" ? "udp4" : "tcp4-client"));
    EXPECT_EQ(lines[3], "remote " + host + " " + remote[2]);
    EXPECT_NE(hardened.find("-----BEGIN RSA PRIVATE KEY-----"), std::string::npos);
}

TEST(RealProfiles, DecodedRelayProfileIsAccepted) {
    const std::string profile = readFile(fs::path(ORLUNE_TEST_DATA) / "vpngate" / "vpn407900236_udp_2026-08-22.ovpn");
    ASSERT_FALSE(profile.empty());
    expectAccepted(profile, "138.64.235.144");
}

TEST(RealProfiles, EveryProfileOfARealCatalogIsAccepted) {
    const fs::path catalog = fs::path(ORLUNE_SAMPLES_DIR) / "vpngate_api_iphone_2025-09-27.csv";
    if (!fs::exists(catalog)) GTEST_SKIP() << "the catalog capture is not beside this checkout";
    int profiles = 0;
    for (auto row : split(readFile(catalog), '\n')) {
        if (!row.empty() && row.back() == '\r') row.pop_back();
        if (row.empty() || row[0] == '*' || row[0] == '#') continue;
        const auto fields = split(row, ',');
        ASSERT_EQ(fields.size(), 15u) << row.substr(0, 80);
        SCOPED_TRACE(fields[0]);
        expectAccepted(decodeBase64(fields.back()), fields[1]);
        ++profiles;
    }
    EXPECT_EQ(profiles, 97);
}

}  // namespace
}  // namespace orlune
