#pragma once
// The HTTP side of the test service: the three REST operations under
// "/api/", the sign service's "sign/hash", the admin endpoints under
// "/__admin/", fault injection and the request log.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/test_service/faults.h"
#include "tests/test_service/material.h"
#include "tests/test_service/request_log.h"
#include "tests/test_service/service_config.h"

namespace Tarnwick::TestService {

// A reply before it is written.
struct Reply {
  int status = 200;
  std::string body;
  std::string contentType;  // empty: no Content-Type header
  HeaderList headers;
};

class SigningService {
 public:
  SigningService(ServiceConfig config, std::vector<SigningPolicy> policies, FaultSet faults,
                 std::chrono::steady_clock::time_point started);

  // Registers every route on `server`, which must outlive this object's use.
  void Register(httplib::Server& server);
  // The URL the service is reached at ("https://127.0.0.1:PORT/"), for links.
  void SetBaseUrl(std::string baseUrl);
  // Wakes requests that wait out a delay; called before the server stops.
  void Stop();

  const std::vector<SigningPolicy>& Policies() const { return policies_; }
  // The request log as JSON text.
  std::string RequestsJson() const;

 private:
  using Handler = std::function<Reply(const httplib::Request&, const RecordedRequest&)>;

  // Records the request, applies the operation's fault and writes the reply.
  void Serve(const char* operation, const httplib::Request& req, httplib::Response& res,
             const Handler& handler);
  RecordedRequest Record(const char* operation, const httplib::Request& req) const;
  Reply FaultReply(const std::string& operation, const ReplyStep& step) const;
  // Waits `milliseconds` or until Stop().
  void Delay(int milliseconds);

  void CheckBearerToken(const RecordedRequest& request) const;
  void CheckOrganization(const std::string& organizationId) const;
  void CheckBasicCredentials(const RecordedRequest& request) const;

  Reply MySigningPolicies(const httplib::Request& req, const RecordedRequest& request) const;
  Reply SignHash(const httplib::Request& req, const RecordedRequest& request);
  Reply Chain(const httplib::Request& req, const RecordedRequest& request) const;
  Reply SignServiceSignHash(const RecordedRequest& request) const;

  const ServiceConfig config_;
  const std::vector<SigningPolicy> policies_;
  const std::chrono::steady_clock::time_point started_;
  std::string baseUrl_;
  FaultTable faults_;
  RequestLog log_;

  mutable std::mutex mutex_;                       // guards signingRequests_ and stopping_
  std::map<std::string, size_t> signingRequests_;  // signing-request ID to policy index
  bool stopping_ = false;
  std::condition_variable stopped_;
};

}  // namespace Tarnwick::TestService
