/*
 * Tracks wifi, mobile-data and internet-access flags. updateNetworkStatus sets a flag from the
 * platform's connectivity check, and updateConnections resolves the probe host. A socket failure
 * clears internetAccess and, when wifi or data is set, starts a periodic timer that repeats the
 * lookup until one succeeds. The coroutines check a lifetime token after each await, so a gone
 * bloc changes no flag.
 */
#include "app/BLoCs/vintrel-connectivitybloc/connectivity_bloc.h"

#include <utility>

#include "app/developerTools/simple_console_debugging.h"
#include "packages/connectivity/connectivity.h"
#include "packages/dns/dns.h"

namespace app {
namespace {

const char* word(bool flag) { return flag ? "true" : "false"; }

}  // namespace

ConnectivityBloc::ConnectivityBloc(engine::BinaryMessenger& messenger, bool wifi, bool data, bool internetAccess,
                                   std::string probeHost, packages::HostResolver resolver)
    : messenger_(messenger),
      wifi_(wifi),
      data_(data),
      internetAccess_(internetAccess),
      probeHost_(std::move(probeHost)),
      resolver_(std::move(resolver)) {}

Future<void> ConnectivityBloc::updateNetworkStatus() {
  const auto alive = lifetime();
  const auto result = co_await packages::Connectivity(messenger_).checkConnectivity();
  if (!alive) co_return;
  // Mobile and wifi each set only their own flag, and the other keeps its earlier value; only "no
  // connection" clears both.
  if (result == packages::ConnectivityResult::mobile) {
    data_ = true;
    simpleConsoleDebugging("API call cache", currentTrace(), "Connected to mobile Network");
  } else if (result == packages::ConnectivityResult::wifi) {
    wifi_ = true;
    simpleConsoleDebugging("API call cache", currentTrace(), "Connected to WiFi");
  } else {
    wifi_ = false;
    data_ = false;
    simpleConsoleDebugging("API call cache", currentTrace(), "Unable to connect. Please Check Internet Connection");
  }
}

// Only a SocketException is caught; any other lookup error propagates. Success means the first
// address has raw bytes, and it does not set internetAccess back to true.
Future<bool> ConnectivityBloc::updateConnections() {
  const auto alive = lifetime();
  bool socketError = false;
  std::vector<packages::InternetAddress> addresses;
  try {
    addresses = co_await packages::lookupHost(probeHost_, resolver_);
  } catch (const packages::SocketException&) {
    socketError = true;
  }
  if (!alive) co_return false;
  if (socketError) {
    setInternetAccess(false);
    co_return false;
  }
  co_return !addresses.empty() && !addresses.front().rawAddress.empty();
}

// The recheck timer starts only while wifi or data is set, so with neither flag set a failed
// lookup starts no rechecking.
void ConnectivityBloc::setInternetAccess(bool value) {
  internetAccess_ = value;
  simpleConsoleDebugging("internetStatus", currentTrace(), std::string("internet status set to ") + word(value));
  simpleConsoleDebugging("wifi and data", currentTrace(), std::string(word(wifi_)) + " " + word(data_));
  if (wifi_ || data_) {
    simpleConsoleDebugging("connectivity", currentTrace(), "Wifi or internet connectivity set to true");
    repeatedlyCheckInternet();
  }
}

void ConnectivityBloc::repeatedlyCheckInternet() {
  // One timer serves every failure while it runs, its own ticks' failures included.
  if (recheck_.isActive()) return;
  // Each tick starts recheckTick without waiting for it, and the tick gets its own copy of the
  // timer handle.
  recheck_ = Timer::periodic(kRecheckPeriod, [this](Timer& timer) { unawaited(recheckTick(timer)); });
}

Future<void> ConnectivityBloc::recheckTick(Timer timer) {
  // The tick's log text names five minutes; the period is two.
  simpleConsoleDebugging("Repeatedly Testing Internet", currentTrace(), "runs every 5 minutes");
  // A failed lookup calls setInternetAccess(false) again, which finds the timer active and starts
  // no second one.
  const bool online = co_await updateConnections();
  // Stops the timer of this tick, never one started after it.
  if (online) timer.cancel();
}

}  // namespace app
