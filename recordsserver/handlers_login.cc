// LoginManager and ClientController operations.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "recordsserver/handlers.h"
#include "recordsserver/login_throttle.h"
#include "shared/wire/list_builder.h"
#include "recordsserver/model.h"
#include "recordsserver/operations.h"
#include "recordsserver/password_hash.h"
#include "recordsserver/soap_message.h"
#include "recordsserver/verified_passwords.h"

namespace hollin {

const char kEngineVersion[] = "hollin-server 1.0";

namespace {

void requireDataSource(Db& db, const std::string& alias) {
  Stmt s(db, "SELECT 1 FROM data_source WHERE name=?");
  s.bind(1, alias);
  if (!s.step()) throw SoapFault("unknown database alias \"" + alias + "\"");
}

// "<List><Item XtGrpID="..."/>...</List>"; an empty text means no groups.
std::vector<std::string> parseGroupList(const std::string& text) {
  std::vector<std::string> groups;
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return groups;
  pugi::xml_document doc;
  pugi::xml_node list = parseListDocument(doc, text, "group list", true);
  for (pugi::xml_node e = list.first_child(); e; e = e.next_sibling()) {
    if (e.type() != pugi::node_element) continue;
    pugi::xml_attribute id = e.attribute("XtGrpID");
    if (!id || !*id.value()) throw SoapFault("group list entry without an XtGrpID attribute");
    groups.emplace_back(id.value());
  }
  return groups;
}

std::string openSession(CallContext& ctx, Session s) {
  return ctx.sessions.open(std::move(s), controllerNames());
}

// Refuses a login whose account (or address) failed too often lately,
// before any password is looked at.
void requireNotThrottled(CallContext& ctx, const std::string& accountKey) {
  std::chrono::seconds wait = ctx.throttle->wait(accountKey, ctx.peer);
  if (wait.count() > 0) {
    throw SoapFault("too many failed logins: try again in " + std::to_string(wait.count()) + " s");
  }
}

[[noreturn]] void refuseCredentials(CallContext& ctx, const std::string& accountKey, const std::string& reason) {
  ctx.throttle->failed(accountKey, ctx.peer);
  throw SoapFault(reason);
}

// A stored hash of an older format or cost is replaced by a current one
// once the password is known to be right. A failure here costs only the
// upgrade, never the login.
void rehashIfWeak(CallContext& ctx, const char* table, int64_t id, const std::string& password,
                  const std::string& stored) {
  if (!needsRehash(stored)) return;
  try {
    const std::string fresh = hashPassword(password);
    ctx.store.transact([&](Db& db) {
      // Only if no one changed it meanwhile.
      Stmt u(db, std::string("UPDATE ") + table + " SET password=? WHERE id=? AND password=?");
      u.bind(1, fresh).bind(2, id).bind(3, stored).run();
    });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hollin-server: cannot re-hash the password of %s %lld: %s\n", table,
                 static_cast<long long>(id), e.what());
  }
}

std::string hostKey(int64_t hostId) { return "host " + std::to_string(hostId); }

// Shared by both host logins once the host is known. The password check
// runs outside the store's lock: it is deliberately slow.
std::string hostLogin(CallContext& ctx, const std::string& userKey, int64_t hostId,
                      const std::string& hostPassword, const std::string& storedHash,
                      const std::string& groupList, Session s) {
  if (!ctx.passwords->verify(hostPassword, storedHash)) {
    refuseCredentials(ctx, hostKey(hostId), "wrong host password for host " + std::to_string(hostId));
  }
  ctx.throttle->succeeded(hostKey(hostId), ctx.peer);
  rehashIfWeak(ctx, "host", hostId, hostPassword, storedHash);
  if (userKey.empty()) throw SoapFault("empty user key");
  s.groups = parseGroupList(groupList);
  ctx.store.transact([&](Db& db) {
    Stmt find(db, "SELECT id, password IS NOT NULL FROM account WHERE name=?");
    find.bind(1, userKey);
    if (find.step()) {
      // A host vouches only for the users it created: an account with a
      // password of its own (the administrator, a clerk) is not the host's
      // to open.
      if (find.i64(1) != 0) throw SoapFault("user key \"" + userKey + "\" names a password account");
      s.accountId = find.i64(0);
    } else {
      // A host vouches for its users: they get an account on first sight,
      // without a password of their own.
      Stmt add(db, "INSERT INTO account(name, password, is_admin) VALUES(?, NULL, 0)");
      add.bind(1, userKey).run();
      s.accountId = db.lastInsertId();
    }
  });
  s.userName = userKey;
  s.admin = false;
  s.hostId = hostId;
  return openSession(ctx, std::move(s));
}

std::string handleFor(CallContext& ctx, const char* controller) {
  auto it = ctx.session->handles.find(controller);
  if (it == ctx.session->handles.end()) throw SoapFault("no handle for " + std::string(controller), false);
  return it->second;
}

}  // namespace

std::string getDataSourceList(CallContext& ctx, const Args&) {
  ListBuilder out;
  ctx.store.read([&](Db& db) {
    Stmt s(db, "SELECT name FROM data_source ORDER BY name");
    while (s.step()) setAttr(out.item(), "JNDIName", s.text(0));
  });
  return out.str();
}

std::string getEngineVersion(CallContext&, const Args&) { return kEngineVersion; }

std::string integrationLogin(CallContext& ctx, const Args& args) {
  const std::string& user = args.str(0);
  const std::string accountKey = "user " + user;
  requireNotThrottled(ctx, accountKey);
  Session session;
  std::string hash;
  bool known = false;
  bool hasPassword = false;
  ctx.store.read([&](Db& db) {
    requireDataSource(db, args.str(2));
    Stmt s(db, "SELECT id, password, is_admin FROM account WHERE name=?");
    s.bind(1, user);
    if (!s.step()) return;
    known = true;
    session.accountId = s.i64(0);
    hasPassword = !s.isNull(1);
    hash = s.text(1);
    session.admin = s.i64(2) != 0;
    Stmt g(db, "SELECT group_name FROM account_group WHERE account_id=? ORDER BY group_name");
    g.bind(1, session.accountId);
    while (g.step()) session.groups.push_back(g.text(0));
  });
  if (!known) refuseCredentials(ctx, accountKey, "unknown user \"" + user + "\"");
  if (!hasPassword) {
    throw SoapFault("user \"" + user + "\" has no password: log in through its host");
  }
  // Outside the store's lock: the check is deliberately slow.
  if (!ctx.passwords->verify(args.str(1), hash)) {
    refuseCredentials(ctx, accountKey, "wrong password for user \"" + user + "\"");
  }
  ctx.throttle->succeeded(accountKey, ctx.peer);
  rehashIfWeak(ctx, "account", session.accountId, args.str(1), hash);
  // Checked, but the groups a password login names are not believed: the
  // account's own groups are the ones it has.
  parseGroupList(args.str(3));
  session.userName = user;
  session.dataSource = args.str(2);
  session.language = args.str(4);
  return openSession(ctx, std::move(session));
}

std::string integrationHostLogin(CallContext& ctx, const Args& args) {
  requireNotThrottled(ctx, hostKey(args.num(1)));
  std::string hash;
  bool known = false;
  ctx.store.read([&](Db& db) {
    Stmt h(db, "SELECT password FROM host WHERE id=?");
    h.bind(1, args.num(1));
    if (!h.step()) return;
    known = true;
    hash = h.text(0);
    requireDataSource(db, args.str(3));
  });
  if (!known) refuseCredentials(ctx, hostKey(args.num(1)), "unknown host id " + args.str(1));
  Session s;
  s.dataSource = args.str(3);
  s.language = args.str(5);
  return hostLogin(ctx, args.str(0), args.num(1), args.str(2), hash, args.str(4), std::move(s));
}

// Arguments: host name, user key, host password, database alias, group
// list, language (the by-id login's order with the host named first).
std::string integrationHostLoginByName(CallContext& ctx, const Args& args) {
  requireNotThrottled(ctx, "host name " + args.str(0));
  std::string hash;
  int64_t hostId = 0;
  bool known = false;
  ctx.store.read([&](Db& db) {
    Stmt h(db, "SELECT id, password FROM host WHERE name=?");
    h.bind(1, args.str(0));
    if (!h.step()) return;
    known = true;
    hostId = h.i64(0);
    hash = h.text(1);
    requireDataSource(db, args.str(3));
  });
  if (!known) refuseCredentials(ctx, "host name " + args.str(0), "unknown host \"" + args.str(0) + "\"");
  // Throttled under its id from here on, as the by-id login is.
  requireNotThrottled(ctx, hostKey(hostId));
  Session s;
  s.dataSource = args.str(3);
  s.language = args.str(5);
  return hostLogin(ctx, args.str(1), hostId, args.str(2), hash, args.str(4), std::move(s));
}

std::string getConfigurationControllerAsString(CallContext& ctx, const Args&) {
  return handleFor(ctx, "ConfigurationController");
}
std::string getComponentDesignControllerAsString(CallContext& ctx, const Args&) {
  return handleFor(ctx, "ComponentDesignController");
}
std::string getDefinitionControllerAsString(CallContext& ctx, const Args&) {
  return handleFor(ctx, "DefinitionController");
}
std::string getFilePlanComponentControllerAsString(CallContext& ctx, const Args&) {
  return handleFor(ctx, "FilePlanComponentController");
}
std::string getFilePlanDesignControllerAsString(CallContext& ctx, const Args&) {
  return handleFor(ctx, "FilePlanDesignController");
}
std::string getLifeCycleDesignControllerAsString(CallContext& ctx, const Args&) {
  return handleFor(ctx, "LifeCycleDesignController");
}
std::string getToolsControllerAsString(CallContext& ctx, const Args&) {
  return handleFor(ctx, "ToolsController");
}
std::string getUserControllerAsString(CallContext& ctx, const Args&) {
  return handleFor(ctx, "UserController");
}

std::string logout(CallContext& ctx, const Args&) {
  if (!ctx.sessions.close(ctx.session->clientKey)) throw SoapFault("session already ended");
  return "";
}

}  // namespace hollin
