// The reporting library's interface towards its host program: static
// operations of `TrovelClient`, exported from the executable with the
// ordinals 1 to 10 in the order below. The host configures the library once,
// hands it common parameters and parameter getters, then reports events;
// each event gets the library's own parameters, is packed on the reporting
// thread and stored and uploaded by the transport. No operation reports a
// failure to its caller.
//
// Calling order: InitSDK, then set_common_params and
// set_common_param_getters, then any number of Report calls from any
// threads, then UninitSDK. The first three must not run while a report
// runs: reports read what they set without a lock. TrovelDeviceId may be
// called at any time, from any thread. Reports made before InitSDK wait for
// it: a host that ends before its set-up sets the library up first (without
// a user-files scope where it may not work in the user's places), or its
// waiting reports are dropped.
#pragma once

#include <cstdint>
#include <string>

#include "report/trovel_config.h"
#include "report/trovel_types.h"

class TrovelClient {
 public:
  // The machine's device identifier: 32 lower-case hexadecimal digits, made
  // on the first call, the same in every process of the machine and stable
  // across runs while the hardware stays. Never fails; every call returns
  // the same object. The first call reads or writes the identifier's profile
  // in the user's roaming folder inside the user-files scope that InitSDK
  // handed over; made before that, or without a scope, it comes from the
  // hardware alone and no profile is touched.
  static const std::string& TrovelDeviceId();

  // Copies the configuration and hands over its user-files scope (debug
  // switches to the debug application key and starts the library's log;
  // without debug the log is turned off and never made), fixes the INI paths
  // and starts the transport; returns once the event store is open or given
  // up and the reports that waited for the set-up are packed and handed
  // over.
  static void InitSDK(const TrovelConfig& config);

  // Packs the event on the calling thread and hands it to the transport;
  // an event that cannot be packed is logged and dropped. Before InitSDK the
  // event waits (at most 1,000 of them) and is packed by InitSDK, with the
  // time of this call. Once the stop has begun to end the transport, it
  // returns at once and does nothing.
  static void Report(const std::string& event_code, const Trovel::ParamMap& params,
                     Trovel::RequestPriority priority);

  // Stops the transport (bounded by the configured stop time-out), then
  // turns away later reports and waits a moment for those under way.
  static void UninitSDK();

  static const param::ParamGetterMap& common_param_getters();
  static const Trovel::ParamMap& common_params();
  static const TrovelConfig& config();

  // Replaces the getters; each is called on the reporting thread for every
  // event and its value replaces every other source of its key.
  static void set_common_param_getters(const param::ParamGetterMap& getters);
  // Merges the parameters (values checked for UTF-8) into the common ones;
  // "A3" is added with the device identifier when missing.
  static void set_common_params(const Trovel::ParamMap& params);

 protected:
  // The event's full parameter map at `event_time_ms` (milliseconds since
  // 1970 UTC).
  static Trovel::ParamMap PrepareParams(const std::string& event_code, const Trovel::ParamMap& params,
                                        int64_t event_time_ms);

 private:
  static void PackAndHandOver(const std::string& event_code, const Trovel::ParamMap& params, int64_t event_time,
                              Trovel::RequestPriority priority);
};
