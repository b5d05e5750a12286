#pragma once
// The operation table: every SOAP operation of the ten records-server
// controllers with its parameters and result type. It is the single source
// of truth for the server's WSDLs and dispatch, and the client's proxies are
// tested against it. Wire conventions (names, namespaces, envelopes) are in
// hollin_wire.h.
#include <cstddef>
#include <string>
#include <vector>

namespace hollin_wire {

enum class ArgType { kString, kInt, kLong, kBool, kDate };
enum class ResultType { kNone, kString, kLong };

// The xsd type name ("xsd:string", ...) of an argument or result type; a
// result without value (kNone) gives "xsd:string".
const char* xsdType(ArgType type);
const char* xsdType(ResultType type);

// The element name of the `index`th argument of every operation: "arg0",
// "arg1", ... (parameters are named by position on the wire).
std::string argElementName(size_t index);

struct Operation {
  const char* controller;  // "LoginManager", "ClientController", ...
  const char* name;        // unique within its controller
  std::vector<ArgType> args;  // in the operation's order
  ResultType result;
};

// The ten controller names, in a fixed order.
const std::vector<std::string>& controllerNames();

// Every operation, grouped by controller in the order of controllerNames().
// Built once; the returned rows stay valid for the process. Thread-safe.
const std::vector<Operation>& operationTable();

// The operation `name` of `controller`, or nullptr. Thread-safe.
const Operation* findOperation(const std::string& controller, const std::string& name);

}  // namespace hollin_wire
