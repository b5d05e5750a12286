/*
 * Turns one SOAP request into a SoapAnswer. The body is parsed, and for every controller but
 * LoginManager a session is resolved from the request's handle. The operation's handler then runs
 * with a CallContext over the store, the sessions, the throttle and the verified passwords. Any
 * exception becomes a 500 answer with a SOAP fault body.
 */
#include "recordsserver/service.h"

#include <cstdio>

#include "recordsserver/args.h"
#include "recordsserver/call_context.h"
#include "recordsserver/db.h"
#include "recordsserver/operations.h"
#include "recordsserver/soap_message.h"
#include "shared/wire/hollin_wire.h"

namespace hollin {

SoapAnswer Service::call(const std::string& controller, const std::string& body, const std::string& peer) {
  SoapAnswer answer;
  try {
    SoapRequest req = parseSoapRequest(controller, body);
    // Set before anything else can throw, so the log and the stderr line name the operation even
    // when its handler fails.
    answer.operation = req.operation->name;
    CallContext ctx{store_, sessions_, nullptr, &throttle_, &passwords_, peer};
    // Holds the session alive while the handler reads it through the raw pointer in ctx.
    std::shared_ptr<const Session> session;
    if (controller != "LoginManager") {
      session = sessions_.use(controller, req.sessionHandle, req.hasSessionHandle);
      ctx.session = session.get();
    }
    std::string result = handlerFor(*req.operation)(ctx, Args(std::move(req.args)));
    answer.body = buildSoapResponse(*req.operation, result);
  } catch (const SoapFault& f) {
    answer.status = 500;
    answer.faultReason = f.what();
    answer.body = buildSoapFault(f.what(), f.code(), hollin_wire::kServiceNamespacePrefix + controller);
  } catch (const std::exception& e) {
    // Store failures are the server's own; keep their text out of the
    // answer but on record.
    std::fprintf(stderr, "hollin-server: internal error in %s: %s\n",
                 answer.operation.empty() ? controller.c_str() : answer.operation.c_str(), e.what());
    answer.status = 500;
    answer.faultReason = "internal server error";
    answer.body = buildSoapFault(answer.faultReason, FaultCode::kServer,
                                 hollin_wire::kServiceNamespacePrefix + controller);
  }
  return answer;
}

}  // namespace hollin
