#pragma once
#include <string>

#include "app/BLoCs/bloc.h"
#include "app/prelude.h"
#include "engine/channels/binary_messenger.h"
#include "engine/runtime/settings.h"
#include "packages/dns/dns.h"

namespace app {

// Never published; kept for the status stream's type.
enum class ConnectionStatus { Online, Offline };

// The app's view of the network: the link kinds the platform last reported (sticky: only a
// report of no link clears them), internet access, and the periodic re-probe that runs after a
// probe failed with a socket error while a link was up.
class ConnectivityBloc : public Bloc {
 public:
  static constexpr Duration kRecheckPeriod = std::chrono::minutes(2);

  // The probe looks `probeHost` (the run's engine::Settings::probeHost) up with `resolver` (the
  // machine's DNS unless the owner hands another).
  explicit ConnectivityBloc(engine::BinaryMessenger& messenger, bool wifi = false, bool data = false,
                            bool internetAccess = false, std::string probeHost = engine::Settings{}.probeHost,
                            packages::HostResolver resolver = packages::resolveWithGetaddrinfo);

  // Asks the platform for the current link and updates the flags.
  Future<void> updateNetworkStatus();
  // The internet probe: true when the probe host resolves. A socket error of the lookup gives
  // false (and internet access false); any other error fails.
  Future<bool> updateConnections();
  void setInternetAccess(bool value);
  // Starts the periodic re-probe unless one is running already.
  void repeatedlyCheckInternet();

  bool getWifiStatus() const { return wifi_; }
  bool getDataStatus() const { return data_; }
  bool getInternetAccessStatus() const { return internetAccess_; }
  Stream<ConnectionStatus> statusStream() const { return statusController_.stream(); }
  // The host the probe looks up: the VINTREL_PROBE_HOST setting, else example.com.
  const std::string& probeHost() const { return probeHost_; }

  void dispose() override {}

 private:
  Future<void> recheckTick(Timer timer);

  engine::BinaryMessenger& messenger_;
  bool wifi_;
  bool data_;
  bool internetAccess_;
  StreamController<ConnectionStatus> statusController_ = StreamController<ConnectionStatus>::broadcast();
  Timer recheck_;
  std::string probeHost_;
  packages::HostResolver resolver_;
};

}  // namespace app
