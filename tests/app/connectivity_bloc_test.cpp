/*
 * Tests the connectivity service using a fake platform plugin that reports a link type and a fake
 * resolver whose outcome each test picks through probe. updateNetworkStatus reads the link from
 * the plugin and sets the wifi and data flags. updateConnections resolves the probe host. A socket
 * error while a link is up starts a single recheck timer, whose ticks the tests drive by moving
 * the fake clock. The tests count the loop's pending timers to see whether that timer exists.
 * Because lookups run on a worker thread, the lookup counter is atomic.
 */
#include "app/BLoCs/vintrel-connectivitybloc/connectivity_bloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string_view>

#include "engine/runtime/log.h"
#include "packages/dns/dns.h"
#include "tests/support/loop_fixture.h"
#include "tests/support/platform_fakes.h"

namespace {

using app::ConnectivityBloc;
using testing_support::pumpLoopUntil;

// What the fake resolver does on its next lookup.
enum class Probe { Resolves, NoAddresses, SocketError, OtherError };

class ConnectivityBlocTest : public testing_support::LoopTest {
 protected:
  template <class T>
  engine::Future<T> finish(engine::Future<T> f) {
    // Pumps the loop until the future completes. EXPECT rather than ASSERT lets the caller go on
    // to inspect the future either way.
    EXPECT_TRUE(pumpLoopUntil(*loop, [&] { return f.isCompleted(); }));
    return f;
  }
  void report(ConnectivityBloc& bloc, const std::string& link) {
    plugin.setLink(link);
    // get() rethrows if the status update failed, so reports used as setup cannot fail silently.
    finish(bloc.updateNetworkStatus()).get();
  }
  // Moves the fake clock on and runs the loop until the tick's lookup (on a worker thread) has started
  // and what its answer does has happened.
  void advanceAndSettle(engine::Duration d, const std::function<bool()>& answered) {
    advance(d);
    // Both conditions are needed: the lookup count shows that the tick ran its lookup, and
    // answered() shows that its result has been handled on the loop.
    EXPECT_TRUE(pumpLoopUntil(*loop, [&] { return lookups.load() == expectedLookups && answered(); }));
  }
  // Counting lines, not just searching them, lets a test see a new failure line appear after
  // earlier ones.
  static size_t linesWith(const engine::OutputCapture& out, std::string_view text) {
    const auto texts = out.texts();
    return size_t(std::count_if(texts.begin(), texts.end(),
                                [&](const std::string& t) { return t.find(text) != std::string::npos; }));
  }
  // Only the recheck timer is expected here, so this count tells whether it is running.
  size_t timers() const { return loop->pendingTimers().size(); }

  testing_support::FakeConnectivityPlugin plugin{messenger};
  // Atomic because the resolver reads it on the worker thread while the test thread writes it.
  std::atomic<Probe> probe{Probe::Resolves};
  std::atomic<int> lookups{0};
  // Touched only on the test thread, so a plain int.
  int expectedLookups = 0;
  // The probe's resolver, handed to each bloc under test.
  packages::HostResolver resolver{[this](const std::string&) {
    // Counts every lookup, whichever outcome follows.
    ++lookups;
    switch (probe.load()) {
      case Probe::Resolves:
        return std::vector<packages::InternetAddress>{{"93.184.215.14", {93, 184, 215, 14}}};
      case Probe::NoAddresses:
        return std::vector<packages::InternetAddress>{};
      case Probe::SocketError:
        throw packages::SocketException("Failed host lookup: 'example.com'");
      case Probe::OtherError:
        // Falls through to the throw below, an error that is not a SocketException.
        break;
    }
    throw std::runtime_error("resolver exploded");
  }};
};

struct LinkCase {
  const char* name;
  std::vector<std::string> reports;
  bool wifi, data;
  const char* lastLog;
};

class LinkReports : public ConnectivityBlocTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkReports, FlagsAreStickyUntilNoLinkIsReported) {
  // The third constructor flag is the starting internet access. These tests start it false, and
  // reporting a link never sets it.
  ConnectivityBloc bloc(messenger, false, false, false, "example.com", resolver);
  engine::OutputCapture out;
  for (const auto& r : GetParam().reports) report(bloc, r);
  EXPECT_EQ(bloc.getWifiStatus(), GetParam().wifi);
  EXPECT_EQ(bloc.getDataStatus(), GetParam().data);
  EXPECT_NE(out.texts().back().find(GetParam().lastLog), std::string::npos) << out.all();
  EXPECT_FALSE(bloc.getInternetAccessStatus());
}

// Each case's name becomes its test name. Example: wifi then none then mobile leaves wifi false
// and data true, because only "none" clears both flags.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkReports,
    ::testing::Values(LinkCase{"none", {"none"}, false, false, "Unable to connect. Please Check Internet Connection"},
                      LinkCase{"wifiThenMobile", {"wifi", "mobile"}, true, true, "Connected to mobile Network"},
                      LinkCase{"noneClearsBoth",
                               {"wifi", "mobile", "none"},
                               false,
                               false,
                               "Unable to connect. Please Check Internet Connection"},
                      LinkCase{
                          "mobileAfterNone", {"wifi", "none", "mobile"}, false, true, "Connected to mobile Network"},
                      LinkCase{"wifi", {"wifi"}, true, false, "Connected to WiFi"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectivityBlocTest, APlatformFailureReachesTheCallerAndChangesNoFlag) {
  ConnectivityBloc bloc(messenger, false, false, false, "example.com", resolver);
  report(bloc, "wifi");
  plugin.failChecks("no_service");
  auto f = finish(bloc.updateNetworkStatus());
  // The plugin's error text reaches the caller, while wifi keeps the value set by the earlier
  // report.
  EXPECT_NE(f.errorText().find("no_service"), std::string::npos);
  EXPECT_TRUE(bloc.getWifiStatus());
}

TEST_F(ConnectivityBlocTest, AProbeWithoutAddressesAnswersFalseAndChangesNothing) {
  // Internet access starts true. Finding no addresses answers false but clears nothing, logs
  // nothing and starts no timer.
  ConnectivityBloc bloc(messenger, true, false, true, "example.com", resolver);
  probe = Probe::NoAddresses;
  engine::OutputCapture out;
  EXPECT_FALSE(finish(bloc.updateConnections()).get());
  EXPECT_TRUE(bloc.getInternetAccessStatus());
  EXPECT_EQ(timers(), 0u);
  EXPECT_FALSE(out.contains("internetStatus"));

  probe = Probe::Resolves;
  EXPECT_TRUE(finish(bloc.updateConnections()).get());
}

TEST_F(ConnectivityBlocTest, ASocketErrorWithoutALinkOnlyClearsInternetAccess) {
  // With neither wifi nor data set, a socket error clears internet access but starts no recheck
  // timer.
  ConnectivityBloc bloc(messenger, false, false, true, "example.com", resolver);
  probe = Probe::SocketError;
  engine::OutputCapture out;
  EXPECT_FALSE(finish(bloc.updateConnections()).get());
  EXPECT_FALSE(bloc.getInternetAccessStatus());
  EXPECT_TRUE(out.contains("internetStatus:: ")) << out.all();
  EXPECT_TRUE(out.contains("internet status set to false"));
  EXPECT_TRUE(out.contains(":: false false: "));
  EXPECT_FALSE(out.contains("Wifi or internet connectivity set to true"));
  EXPECT_EQ(timers(), 0u);
}

TEST_F(ConnectivityBlocTest, AnotherLookupErrorFailsTheProbe) {
  ConnectivityBloc bloc(messenger, true, false, true, "example.com", resolver);
  probe = Probe::OtherError;
  auto f = finish(bloc.updateConnections());
  // Any error other than a socket error fails the future with its own message and leaves the flag
  // and timers untouched.
  EXPECT_EQ(f.errorText(), "resolver exploded");
  EXPECT_TRUE(bloc.getInternetAccessStatus());
  EXPECT_EQ(timers(), 0u);
}

TEST_F(ConnectivityBlocTest, OneRecheckTimerRunsUntilTheFirstSuccessfulProbe) {
  ConnectivityBloc bloc(messenger, false, false, false, "example.com", resolver);
  report(bloc, "wifi");
  probe = Probe::SocketError;
  engine::OutputCapture out;
  EXPECT_FALSE(finish(bloc.updateConnections()).get());
  EXPECT_TRUE(out.contains(":: true false: "));
  EXPECT_TRUE(out.contains("Wifi or internet connectivity set to true"));
  EXPECT_EQ(timers(), 1u);
  // Another caller's failure while it runs starts no second timer.
  EXPECT_FALSE(finish(bloc.updateConnections()).get());
  EXPECT_EQ(timers(), 1u);
  // Later ticks are counted from the lookups already made.
  expectedLookups = lookups;

  // No immediate probe: the first tick comes one period after the start.
  advance(ConnectivityBloc::kRecheckPeriod - std::chrono::seconds(1));
  EXPECT_FALSE(out.contains("Repeatedly Testing Internet"));
  ++expectedLookups;
  // A failing probe says so.
  const size_t failures = linesWith(out, "internet status set to false");
  // The last second fires the tick. The condition waits for a new failure line rather than any
  // such line.
  advanceAndSettle(std::chrono::seconds(1), [&] { return linesWith(out, "internet status set to false") > failures; });
  EXPECT_TRUE(out.contains("Repeatedly Testing Internet:: "));
  EXPECT_TRUE(out.contains("runs every 5 minutes"));
  EXPECT_EQ(timers(), 1u) << "a failing tick keeps the one timer";

  probe = Probe::Resolves;
  ++expectedLookups;
  // A successful tick cancels the timer, and the loop is pumped until it is gone.
  advanceAndSettle(ConnectivityBloc::kRecheckPeriod, [&] { return timers() == 0; });
  EXPECT_EQ(timers(), 0u);
  EXPECT_FALSE(bloc.getInternetAccessStatus()) << "a successful probe sets no flag";

  // After the cancel, the next socket error starts a fresh timer.
  probe = Probe::SocketError;
  // With the timer cancelled, a new socket error starts another one.
  EXPECT_FALSE(finish(bloc.updateConnections()).get());
  EXPECT_EQ(timers(), 1u);
}

}  // namespace
