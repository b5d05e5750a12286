#pragma once
// The two error policies at the exports of QELUtilities. No exception leaves
// an export; an export states which failures it expects by the helper it
// runs its body in:
//
//   guardConnector  the body's failures are connector failures (GxException),
//                   dumped with OutputDebugGxException. Anything else (out of
//                   memory, a library's std::exception) is a fault, traced at
//                   level 1 as "caught a critical error!".
//   guardAll        the body's failures may be any exception (the records-
//                   server facade throws message texts); each is traced at
//                   level 1 with the export's own failure text. A
//                   GxException among them is dumped first.
//
// Both return `fail` after a failure and the body's result otherwise; both
// never throw. Trace lines use module "QELUtilities" and the site's function
// name. Internal to the library; nothing here is exported.
#include <type_traits>
#include <utility>

#include "platform/gx/gxbase.h"
#include "platform/trace/TaVNtrace.h"
#include "utilities/QELUtilities.h"

namespace qelutil {

constexpr const char* kModule = "QELUtilities";

// Where a failure is reported: the export's name, and whether connector
// dumps go out anonymously (module "QEL", function "...") as the record
// attribute and configuration record functions write them.
struct ExportSite {
  const char* function;
  bool anonymousDump = false;
};

namespace detail {

inline void dump(const ExportSite& site, GxException& e) noexcept {
  if (site.anonymousDump)
    OutputDebugGxException(&e, nullptr, nullptr);
  else
    OutputDebugGxException(&e, kModule, site.function);
}

inline void trace1(const ExportSite& site, const char* text) noexcept {
  if (text != nullptr) TaVNOutputTrace(1, kModule, site.function, "%s", text);
}

template <class Body>
using Result = std::invoke_result_t<Body&>;

}  // namespace detail

// Policy "connector failures": see the top of this file. `onFailure`, when
// given, is called after the report with the connector exception (null for
// any other exception) to set the export's out-parameters; an exception from
// it is swallowed.
template <class Body, class OnFailure>
detail::Result<Body> guardConnector(const ExportSite& site, detail::Result<Body> fail, Body&& body,
                                    OnFailure&& onFailure) noexcept {
  const GxException* cause = nullptr;
  try {
    return body();
  } catch (GxException& e) {
    detail::dump(site, e);
    cause = &e;
    try {
      onFailure(cause);
    } catch (...) {
    }
    return fail;
  } catch (...) {
    detail::trace1(site, "caught a critical error!");
  }
  try {
    onFailure(cause);
  } catch (...) {
  }
  return fail;
}

template <class Body>
detail::Result<Body> guardConnector(const ExportSite& site, detail::Result<Body> fail,
                                    Body&& body) noexcept {
  return guardConnector(site, std::move(fail), std::forward<Body>(body), [](const GxException*) {});
}

// The same for an export that returns nothing.
template <class Body>
void guardConnectorVoid(const ExportSite& site, Body&& body) noexcept {
  guardConnector(site, 0, [&body] {
    body();
    return 0;
  });
}

// Policy "any failure": see the top of this file. `failureText` may be null
// (no trace line).
template <class Body>
detail::Result<Body> guardAll(const ExportSite& site, detail::Result<Body> fail,
                              const char* failureText, Body&& body) noexcept {
  try {
    return body();
  } catch (GxException& e) {
    detail::dump(site, e);
  } catch (...) {
  }
  detail::trace1(site, failureText);
  return fail;
}

}  // namespace qelutil
