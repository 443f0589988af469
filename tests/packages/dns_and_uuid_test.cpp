/*
 * Tests host lookup and UUID generation. The DnsTest helper starts lookupHost with a resolver, the
 * getaddrinfo one unless another is given. It pumps the fixture's loop until the future completes
 * and returns it, so each test can read the result or the error. The UUID test checks the
 * version-4 text form and that 50 calls give 50 different strings.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include "packages/dns/dns.h"
#include "packages/uuid/uuid.h"
#include "tests/support/loop_fixture.h"
#include "tests/support/platform_fakes.h"

namespace {

class DnsTest : public testing_support::LoopTest {
 protected:
  engine::Future<std::vector<packages::InternetAddress>> lookup(
      std::string host, packages::HostResolver resolver = packages::resolveWithGetaddrinfo) {
    auto f = packages::lookupHost(std::move(host), std::move(resolver));
    // The wait is checked with EXPECT, so a lookup that never completes fails the test and the
    // future is still returned.
    EXPECT_TRUE(testing_support::pumpLoopUntil(*loop, [&] { return f.isCompleted(); }));
    return f;
  }
};

TEST_F(DnsTest, LocalhostResolvesToItsRawAddress) {
  auto addresses = lookup("localhost").get();
  ASSERT_FALSE(addresses.empty());
  bool sawV4 = false;
  for (const auto& a : addresses)
    if (a.address == "127.0.0.1") {
      sawV4 = true;
      // rawAddress holds the address bytes in order, four for IPv4.
      EXPECT_EQ(a.rawAddress, (std::vector<uint8_t>{127, 0, 0, 1}));
    }
  EXPECT_TRUE(sawV4);
}

TEST_F(DnsTest, AnUnknownNameIsASocketErrorAndAMalformedRequestIsNot) {
  auto missing = lookup("no-such-host.invalid");
  ASSERT_TRUE(missing.hasError());
  EXPECT_THROW(missing.get(), packages::SocketException);

  // An empty name must fail, but not with a SocketException; the empty catch accepts any other
  // std::exception.
  auto empty = lookup("");
  ASSERT_TRUE(empty.hasError());
  try {
    empty.get();
  } catch (const packages::SocketException&) {
    ADD_FAILURE() << "an empty name is not a socket error";
  } catch (const std::exception&) {
  }
}

TEST_F(DnsTest, AReplacedResolverRunsOffTheUiThread) {
  std::thread::id ran;
  packages::HostResolver fake = [&](const std::string& host) {
    ran = std::this_thread::get_id();
    // The fake returns the host itself as the address, with no raw bytes, so the result proves the
    // fake was used.
    return std::vector<packages::InternetAddress>{{host, {}}};
  };
  auto result = lookup("probe.test", fake).get();
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].address, "probe.test");
  // The resolver ran on a thread other than the test's, which is the one pumping the loop.
  EXPECT_NE(ran, std::this_thread::get_id());
}

TEST(UuidTest, VersionFourInItsTextForm) {
  // The third group starts with 4, the version, and the fourth with 8, 9, a or b, the variant, all
  // in lowercase hex.
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto id = packages::uuidV4();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
