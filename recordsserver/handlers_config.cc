// ConfigurationController operations: hosts, engine and user
// configuration values, bar codes.
#include <cstdio>

#include "recordsserver/handlers.h"
#include "shared/wire/list_builder.h"
#include "recordsserver/model.h"
#include "recordsserver/soap_message.h"

namespace hollin {
namespace {

// Throws unless the calling session is flagged admin; `what` only shapes the fault text, e.g.
// "setting an engine configuration value needs the administrator".
void requireAdmin(const CallContext& ctx, const char* what) {
  if (!ctx.session->admin) throw SoapFault(std::string(what) + " needs the administrator");
}

// Rejects only the empty key; any other text passes, and the caller's query then decides whether
// the key is known.
void requireKey(const std::string& key) {
  if (key.empty()) throw SoapFault("empty engine configuration key");
}

// Reads one value from the meta key/value table and answers dflt when no row has that key, so a
// fresh store still yields the bar-code defaults.
std::string meta(Db& db, const char* key, const std::string& dflt) {
  Stmt s(db, "SELECT value FROM meta WHERE key=?");
  s.bind(1, std::string(key));
  return s.step() ? s.text(0) : dflt;
}

}  // namespace

// One list item per host row, in ascending id order; an empty host table answers an empty list.
std::string getHostList(CallContext& ctx, const Args&) {
  ListBuilder out;
  ctx.store.read([&](Db& db) {
    Stmt s(db, "SELECT id, name, description FROM host ORDER BY id");
    while (s.step()) {
      pugi::xml_node n = out.item();
      setAttr(n, "RecHsID", s.i64(0));
      setAttr(n, "RecHsNm", s.text(1));
      setAttr(n, "RecHsDsc", s.text(2));
    }
  });
  return out.str();
}

// Unlike getHostList this answers named columns rather than an item, and an unmatched id is a
// fault instead of an empty answer.
std::string getHostByID(CallContext& ctx, const Args& args) {
  ListBuilder out;
  ctx.store.read([&](Db& db) {
    Stmt s(db, "SELECT id, name, description FROM host WHERE id=?");
    s.bind(1, args.num(0));
    if (!s.step()) throw SoapFault("unknown host id " + args.str(0));
    out.column("RecHsID", std::to_string(s.i64(0)));
    out.column("RecHsNm", s.text(1));
    out.column("RecHsDsc", s.text(2));
  });
  return out.str();
}

std::string getEngineConfigValueList(CallContext& ctx, const Args&) {
  ListBuilder out;
  ctx.store.read([&](Db& db) {
    // Ordered by key and then scope, so all scopes of one key come out together.
    Stmt s(db, "SELECT key, scope, value FROM engine_config ORDER BY key, scope");
    while (s.step()) {
      pugi::xml_node n = out.item();
      setAttr(n, "EngCfgKey", s.text(0));
      setAttr(n, "EngCfgScope", s.i64(1));
      setAttr(n, "EngCfgVal", s.text(2));
    }
  });
  return out.str();
}

// Arguments: key, scope. Both must match one row; a key stored only under another scope is still
// reported as unknown.
std::string getEngineConfigValue(CallContext& ctx, const Args& args) {
  std::string value;
  ctx.store.read([&](Db& db) {
    requireKey(args.str(0));
    Stmt s(db, "SELECT value FROM engine_config WHERE key=? AND scope=?");
    s.bind(1, args.str(0)).bind(2, args.num(1));
    if (!s.step()) throw SoapFault("unknown engine configuration key \"" + args.str(0) + "\"");
    value = s.text(0);
  });
  return value;
}

// Arguments: key, scope, value. Admin is checked before the transaction opens; INSERT OR REPLACE
// replaces a row that clashes on a unique constraint instead of failing.
std::string setEngineConfigValue(CallContext& ctx, const Args& args) {
  requireAdmin(ctx, "setting an engine configuration value");
  ctx.store.transact([&](Db& db) {
    requireKey(args.str(0));
    Stmt s(db, "INSERT OR REPLACE INTO engine_config(key, scope, value) VALUES(?,?,?)");
    s.bind(1, args.str(0)).bind(2, args.num(1)).bind(3, args.str(2)).run();
  });
  return "";
}

std::string deleteEngineConfigValue(CallContext& ctx, const Args& args) {
  requireAdmin(ctx, "deleting an engine configuration value");
  ctx.store.transact([&](Db& db) {
    requireKey(args.str(0));
    Stmt s(db, "DELETE FROM engine_config WHERE key=? AND scope=?");
    s.bind(1, args.str(0)).bind(2, args.num(1)).run();
    // db.changes() counts the rows the DELETE just removed; zero means no row had that key and
    // scope.
    if (db.changes() == 0) {
      throw SoapFault("unknown engine configuration key \"" + args.str(0) + "\"");
    }
  });
  return "";
}

// Arguments: user id (0 = the caller), key. A key never set answers "".
std::string getUserConfigValue(CallContext& ctx, const Args& args) {
  std::string value;
  ctx.store.read([&](Db& db) {
    // An id of 0 resolves to the caller, so the permission check below compares the resolved id,
    // not the raw argument.
    int64_t user = args.num(0) == 0 ? ctx.session->accountId : args.num(0);
    // Before the existence check, so that other users' ids are not probed.
    if (user != ctx.session->accountId && !ctx.session->admin) {
      throw SoapFault("reading another user's configuration values needs the administrator");
    }
    Stmt a(db, "SELECT 1 FROM account WHERE id=?");
    a.bind(1, user);
    if (!a.step()) throw SoapFault("unknown user id " + std::to_string(user));
    Stmt s(db, "SELECT value FROM user_config WHERE account_id=? AND key=?");
    s.bind(1, user).bind(2, args.str(1));
    // A missing row leaves value empty, which is the answer for a key that was never set.
    if (s.step()) value = s.text(0);
  });
  return value;
}

std::string getNextBarCode(CallContext& ctx, const Args&) {
  std::string code;
  ctx.store.transact([&](Db& db) {
    // The defaults apply while meta lacks these rows, so the first call uses prefix "HB" with
    // counter 1.
    std::string prefix = meta(db, "barcode_prefix", "HB");
    int64_t next = parseDecimal(meta(db, "barcode_next", "1"), "stored bar-code counter");
    char digits[32];
    // Zero-pads to at least eight digits: next 42 gives "00000042" and the code "HB00000042"; a
    // counter wider than eight digits prints in full.
    std::snprintf(digits, sizeof digits, "%08lld", static_cast<long long>(next));
    code = prefix + digits;
    // The incremented counter is written in the same transact callback that read it, so the next
    // call continues from next + 1.
    Stmt s(db, "INSERT OR REPLACE INTO meta(key, value) VALUES('barcode_next', ?)");
    s.bind(1, std::to_string(next + 1)).run();
  });
  return code;
}

}  // namespace hollin
