#pragma once
// The server's side of the operation table (shared/wire/operation_table.h):
// each row bound to the handler that implements it.
#include <string>

#include "shared/wire/operation_table.h"

namespace hollin {

using hollin_wire::ArgType;
using hollin_wire::controllerNames;
using hollin_wire::findOperation;
using hollin_wire::Operation;
using hollin_wire::operationTable;
using hollin_wire::ResultType;
using hollin_wire::xsdType;

struct CallContext;
class Args;

// An operation's implementation: returns the text of <return> (ignored for
// ResultType::kNone). Throws SoapFault (soap_message.h) to refuse the call.
using OperationHandler = std::string (*)(CallContext& ctx, const Args& args);

// The handler of `op`. REQUIRES: op is a row of operationTable(). Throws
// std::logic_error when the bindings do not match the table one to one (a
// row without handler, a handler for no row, a row bound twice); the
// bindings are checked as a whole on first use. Thread-safe.
OperationHandler handlerFor(const Operation& op);

}  // namespace hollin
