// Content-management logon, server and group lists, diagnostics.
#include <iostream>
#include <memory>
#include <string>

#include "platform/resource/QELResource.h"
#include "utilities/QELUtilities.h"
#include "platform/trace/TaVNtrace.h"
#include "utilities/export_guard.h"

namespace {
using qelutil::guardConnector;
using qelutil::kModule;
constexpr const char* kRule = "----------------------------------------------";
}  // namespace

int DVXlogon(GxDatastoreDVX* datastore, const char* server, const char* userId,
             const char* password, GxString& errorText) {
  // A null datastore yields -1 and resource text 2055 without calling the connector; the tests see
  // no trace line on this path.
  if (datastore == nullptr) {
    return guardConnector({"DVXlogon"}, -1, [&] {
      errorText = static_cast<const char*>(QELLoadString(2055));
      return -1;
    });
  }
  // Returns 0 once connect succeeds, and errorText is written only when it fails, so a caller's
  // text survives a successful logon; the tests see a failing connect give -1 and exactly one dump
  // under DVXlogon.
  return guardConnector(
      {"DVXlogon"}, -1,
      [&] {
        datastore->connect(GxString(server), GxString(userId), GxString(password), GxString(""));
        return 0;
      },
      [&](const GxException* e) {
        // A failure that is not a connector exception arrives as null and counts as id 0. Id 11
        // (wrong password or unknown user in the tests) gives text 2005 and id 16 (unknown server)
        // gives 2003. Every other id, for example 3 for an already connected datastore, falls to
        // 3937.
        const int id = e != nullptr ? e->exceptionId() : 0;
        errorText = static_cast<const char*>(QELLoadString(id == 11 ? 2005 : id == 16 ? 2003 : 3937));
      });
}

int DVXlogoff(GxDatastoreDVX* datastore) {
  // Null returns -1 without a trace; disconnecting an unconnected datastore fails inside the guard
  // instead, which the tests see as -1 with one dump.
  if (datastore == nullptr) return -1;
  return guardConnector({"DVXlogoff"}, -1, [&] {
    datastore->disconnect();
    return 0;
  });
}

int GetDVXservers(GxString*& servers) {
  // Held outside the guarded body, so both are freed when the function returns, whether the body
  // finished or stopped midway.
  std::unique_ptr<gxCollection> list;
  std::unique_ptr<gxIterator> it;
  return guardConnector({"GetDVXservers"}, 0, [&] {
    GxDatastoreDVX temp;
    list.reset(temp.listDataSources());
    long count = list ? list->count() : 0;
    // With no sources it returns 0 and servers keeps whatever the caller passed in. The array is
    // allocated only for at least one source, and the caller must delete[] it.
    if (count < 1) return 0;
    servers = new GxString[count];
    it.reset(list->createIterator());
    // At most count entries are read, stopping early if the iterator runs dry. Each element is
    // owned and deleted per step, and one that is not an entity definition leaves its slot empty.
    // If a step throws, servers already points at the partly filled array while the guard returns
    // 0.
    for (long i = 0; i < count && it->more(); ++i) {
      std::unique_ptr<gxDataObjectBase> element(static_cast<gxDataObjectBase*>(it->next()));
      if (auto* def = dynamic_cast<gxEntityDef*>(element.get())) servers[i] = def->getName();
    }
    return static_cast<int>(count);
  });
}

int GetDVXgroup4user(GxDatastoreDVX* datastore, const char* userId, GxString*& groups) {
  // Reset first, so every early or failed return leaves null, never the caller's old pointer.
  groups = nullptr;
  if (datastore == nullptr || userId == nullptr) return 0;
  std::unique_ptr<gxCollection> list;
  long count = 0;
  const int looked = guardConnector({"GetDVXgroup4user"}, 0, [&] {
    GxDatastoreAdminDVX admin(datastore);
    std::unique_ptr<GxUserMgmtDVX> users(admin.userMgmt());
    list.reset(users->listGroupsForUser(GxString(userId)));
    count = list ? list->count() : 0;
    if (count < 0) return 0;
    // Slot 0 always holds the public group, so the user's groups go to slots 1..count and the
    // result is count+1; a user with no groups gets 1.
    groups = new GxString[count + 1];
    groups[0] = "DVXPUBLC";
    return 1;
  });
  // Either the listing failed (0, groups still null) or there is nothing to iterate.
  if (looked == 0 || count == 0) return looked;
  // Fallback 1: a failing step returns 1 with the public group, the names read so far and empty
  // slots after them.
  return guardConnector({"GetDVXgroup4user"}, 1, [&] {
    std::unique_ptr<gxIterator> it(list->createIterator());
    for (long i = 1; i <= count && it->more(); ++i) {
      gxDataObjectBase* element = it->next();
      if (auto* def = dynamic_cast<gxEntityDef*>(element)) groups[i] = def->getName();
    }
    return static_cast<int>(count + 1);
  });
}

void OutputDebugGxException(GxException* exception, const char* module, const char* function) {
  if (exception == nullptr) return;
  try {
    // Null and empty names both fall back, to QEL and to ... respectively.
    const std::string mod = (module != nullptr && *module != '\0') ? module : "QEL";
    const std::string fn = (function != nullptr && *function != '\0') ? function : "...";
    const char* m = mod.c_str();
    const char* f = fn.c_str();
    TaVNOutputTrace(1, m, f, kRule);
    TaVNOutputTrace(1, m, f, "Caught GxException!");
    // The error id goes through uint32_t before int, so for example 0xFFFFFFFF prints as -1.
    TaVNOutputTrace(1, m, f, "      Error ID: %d",
                    static_cast<int>(static_cast<uint32_t>(exception->errorId())));
    TaVNOutputTrace(1, m, f, "  Exception ID: %d", static_cast<int>(exception->exceptionId()));
    // Each text adds one line and each location three, between the two rule lines; with neither,
    // the dump is five lines.
    for (long i = 0; i < exception->textCount(); ++i)
      TaVNOutputTrace(1, m, f, "    Error Text: %s", exception->text(i));
    for (long i = 0; i < exception->locationCount(); ++i) {
      const GxExceptionLocation& loc = exception->locationAtIndex(i);
      TaVNOutputTrace(1, m, f, "      Filename: %s", loc.fileName());
      TaVNOutputTrace(1, m, f, "      Function: %s", loc.functionName());
      TaVNOutputTrace(1, m, f, "   Line Number: %d", static_cast<int>(loc.lineNumber()));
    }
    TaVNOutputTrace(1, m, f, kRule);
  } catch (...) {
    // A diagnostic must never become a failure of its own (out of memory).
  }
}

void PrintDDO(GxDDO* item) {
  if (item == nullptr) return;
  qelutil::guardConnectorVoid({"PrintDDO"}, [&] {
    std::cout << "------------------" << std::endl;
    std::cout << "Object Type: " << item->getObjectType() << std::endl;
    // Property, data and data-property indexes are all 1-based.
    for (unsigned short p = 1; p <= item->propertyCount(); ++p) {
      std::cout << "\tProperty (" << p << ") " << item->getPropertyName(p) << ": "
                << item->getProperty(p) << std::endl;
    }
    for (unsigned short d = 1; d <= item->dataCount(); ++d) {
      std::cout << "\t\tData (" << d << ") " << item->getDataName(d) << ": " << item->getData(d)
                << std::endl;
      for (unsigned short p = 1; p <= item->dataPropertyCount(d); ++p) {
        std::cout << "\t\t\tData Property (" << p << ") " << item->getDataPropertyName(d, p) << ": "
                  << item->getDataProperty(d, p) << std::endl;
      }
    }
    std::cout << "------------------" << std::endl;
  });
}
