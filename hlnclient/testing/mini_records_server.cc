/*
 * Serves every controller of the shared operation table as a document/literal wrapped service
 * under the facade path, and answers calls from one handler. The handler works out the controller
 * from the service name and checks the session handle. It then picks an answer by operation:
 * logins issue kClientKey, getXAsString operations return that controller's handle,
 * getEngineConfigValue echoes its argument, getHostByID 404 faults, and the rest answer a list or
 * a number by result type. Faults are SOAP 1.1 with status 500.
 */
#include "hlnclient/testing/mini_records_server.h"

#include <vector>

#include "shared/wire/hollin_wire.h"
#include "shared/wire/operation_table.h"

namespace hln_testing {
namespace {

using qelsoap_testing::makeAnswer;
using qelsoap_testing::makeFault11;
using qelsoap_testing::SoapCall;
using qelsoap_testing::SoapReply;
using qelsoap_testing::SoapTestServer;
using qelsoap_testing::TestOp;
using qelsoap_testing::WsdlStyle;

// "xsd:long" -> "long".
std::string localType(const char* xsd) { return std::string(xsd).substr(4); }

// Every operation of the shared table, with the WSDL types the table gives.
std::vector<TestOp> testOps(const std::string& controller) {
  // Builds one TestOp per table operation of this controller. An operation without a result gets
  // an empty output type, and its inputs are named by position through argElementName.
  std::vector<TestOp> out;
  for (const hollin_wire::Operation& op : hollin_wire::operationTable()) {
    if (controller != op.controller) continue;
    TestOp t{op.name, {}, ""};
    if (op.result != hollin_wire::ResultType::kNone)
      t.outputType = localType(hollin_wire::xsdType(op.result));
    for (size_t i = 0; i < op.args.size(); ++i)
      t.inputs.push_back({hollin_wire::argElementName(i), localType(hollin_wire::xsdType(op.args[i]))});
    out.push_back(t);
  }
  return out;
}

// Strips the fixed service suffix, so "LoginManagerEJBService" gives "LoginManager"; the service
// name must end in "EJBService" for this to hold.
std::string controllerOf(const std::string& service) {
  return service.substr(0, service.size() - std::string("EJBService").size());
}

std::string handleFor(const std::string& controller) { return "H-" + controller; }

}  // namespace

const char* MiniRecordsServer::kClientKey = "client-key-1";

MiniRecordsServer::MiniRecordsServer() {
  for (const std::string& name : hollin_wire::controllerNames())
    server_.addService(std::string(hollin_wire::kFacadePath) + name + "EJBService.wsdl",
                       name + "EJBService", WsdlStyle::kDocumentWrapped, testOps(name));
  server_.setHandler([](const SoapCall& c) {
    std::string controller = controllerOf(c.service);
    std::string ns = SoapTestServer::ns(c.service);
    auto fault = [](const std::string& why) {
      return SoapReply{500, "text/xml; charset=utf-8",
                       makeFault11(why, "<Description>" + why + "</Description>"), 0};
    };
    // LoginManager is the only controller called without a handle. ClientController expects the
    // client key issued at login, and every other controller expects "H-" plus its own name.
    if (controller != "LoginManager") {
      std::string expected = controller == "ClientController" ? kClientKey : handleFor(controller);
      if (c.sessionHandle != expected) return fault("Invalid handle for " + controller);
    }
    if (c.op == "integrationLogin" || c.op == "integrationHostLogin") {
      if (!c.args.at(0) || c.args[0]->empty()) return fault("User name missing");
      return SoapReply{200, "text/xml", makeAnswer(WsdlStyle::kDocumentWrapped, ns, c.op, kClientKey), 0};
    }
    // Matches operation names ending in "AsString" and longer than that suffix. The three
    // characters of the leading "get" are dropped, so "getCaseControllerAsString" answers
    // "H-CaseController", the handle the next call to that controller must carry.
    if (c.op.size() > 8 && c.op.compare(c.op.size() - 8, 8, "AsString") == 0) {
      std::string target = c.op.substr(3, c.op.size() - 3 - 8);  // getXAsString -> X
      return SoapReply{200, "text/xml",
                       makeAnswer(WsdlStyle::kDocumentWrapped, ns, c.op, handleFor(target).c_str()), 0};
    }
    if (c.op == "getEngineConfigValue")
      return SoapReply{200, "text/xml",
                       makeAnswer(WsdlStyle::kDocumentWrapped, ns, c.op,
                                  c.args.at(0) ? c.args[0]->c_str() : nullptr), 0};
    // Only the argument text "404" faults; any other id falls through to the default list answer.
    if (c.op == "getHostByID" && c.args.at(0) == std::optional<std::string>("404"))
      return fault("No host with id 404");
    const char* result = "<List/>";
    const hollin_wire::Operation* op = hollin_wire::findOperation(controller, c.op);
    // An operation that is absent from the table keeps the "<List/>" answer.
    if (op && op->result == hollin_wire::ResultType::kLong) result = "7";
    return SoapReply{200, "text/xml", makeAnswer(WsdlStyle::kDocumentWrapped, ns, c.op, result), 0};
  });
}

}  // namespace hln_testing
