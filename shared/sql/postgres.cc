/*
 * Implements the layer's Connection and Statement on libpq. openPostgres refuses a connection
 * string that holds a password, finds the password in settings or a pass file, can create the
 * database through the "postgres" maintenance database, then connects and sets the lock timeout.
 * PgConnection translates each distinct SQL text once, prepares it on the server under a generated
 * name and keeps the Prepared record for the connection's life. Each PgStatement refers to that
 * record, collects bindings, runs the prepared statement on its first step and then walks the
 * fetched rows. Every failure becomes an SqlError whose code packs the SQLSTATE six bits per
 * character.
 */
#include "shared/sql/postgres.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "shared/env/env.h"

namespace qel::sql {
namespace {

constexpr Oid kByteaOid = 17;
// The key of the advisory lock that makes write transactions take turns.
constexpr char kWriteLockKey[] = "5129447284";

// Packs the five characters first-lowest, each as its offset from '0', so letters fit too ('Z'
// gives 42). Example "23505": 2 | 3<<6 | 5<<12 | 0<<18 | 5<<24 = 83906754. A null text or one that
// is not exactly five characters is packed as "XX000". sqlStateOf reverses this.
int packSqlState(const char* s) {
  if (!s || std::strlen(s) != 5) s = "XX000";
  int code = 0;
  for (int i = 0; i < 5; ++i) code |= ((s[i] - '0') & 0x3F) << (6 * i);
  return code;
}

// Class "23" holds every integrity constraint violation, so any of them maps to kConstraint.
SqlError::Kind kindOf(const std::string& state) {
  if (state.compare(0, 2, "23") == 0) return SqlError::Kind::kConstraint;
  // Serialisation failure, deadlock, lock wait timed out.
  if (state == "40001" || state == "40P01" || state == "55P03") return SqlError::Kind::kBusy;
  return SqlError::Kind::kOther;
}

// libpq's messages end in a newline, which this strips together with trailing spaces; a null text
// gives "".
std::string trimmed(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// The message is taken from the result's primary field, else the whole result message, else the
// connection's message, so a null result still gets text. The SQLSTATE is appended so its text
// stays next to the packed code.
SqlError errorOf(PGconn* conn, const PGresult* r, const std::string& operation) {
  const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  // Without a result or a state the connection itself failed.
  std::string s = state ? state : "08006";
  std::string msg = r ? trimmed(PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY)) : "";
  if (msg.empty()) msg = trimmed(r ? PQresultErrorMessage(r) : nullptr);
  if (msg.empty()) msg = trimmed(PQerrorMessage(conn));
  return SqlError(kindOf(s), packSqlState(s.c_str()), operation, msg + " (SQLSTATE " + s + ")");
}

// A null result (libpq could not run the command at all) counts as failed, as does every status
// but the three listed, for example a fatal error or a COPY state.
bool failed(const PGresult* r) {
  if (!r) return true;
  switch (PQresultStatus(r)) {
    case PGRES_COMMAND_OK:
    case PGRES_TUPLES_OK:
    case PGRES_EMPTY_QUERY:
      return false;
    default:
      return true;
  }
}

// Lets a unique_ptr own a PGresult, so every return and throw path clears it.
struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// One SQL text as the server prepared it.
struct Prepared {
  // The server-side name, "qel_" plus a counter, under which the text was prepared.
  std::string name;
  int maxIndex = 0;        // highest "?N" of the text: binding above it fails
  std::vector<int> slot;   // "?N" -> "$M" (0: N not used in the text)
  // The number of distinct indexes the text uses, that is of "$M" parameters the server expects.
  int nParams = 0;
};

// "?" and "?N" to "$M", outside quoted text. As in SQLite, "?" is the highest
// index so far plus one. Indexes the text skips are left out of the numbering
// so that the server never has to guess the type of an unused parameter.
std::string translate(const std::string& in, Prepared& p) {
  // Where one "?" or "?N" starts in the input, how long it is, and the index it stands for.
  struct Mark {
    size_t pos, len;
    int index;
  };
  std::vector<Mark> marks;
  int highest = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    // Skips a quoted run: a doubled quote ('it''s') continues it, and an unterminated quote skips
    // to the end of the text, so no "?" inside is taken as a parameter.
    if (c == '\'' || c == '"') {
      size_t end = in.find(c, i + 1);
      while (end != std::string::npos && end + 1 < in.size() && in[end + 1] == c) end = in.find(c, end + 2);
      i = end == std::string::npos ? in.size() : end;
      continue;
    }
    if (c != '?') continue;
    size_t j = i + 1;
    while (j < in.size() && in[j] >= '0' && in[j] <= '9') ++j;
    // A bare "?" takes highest + 1; "?N" takes N, whatever came before.
    int index = j > i + 1 ? std::atoi(in.substr(i + 1, j - i - 1).c_str()) : highest + 1;
    if (index > highest) highest = index;
    marks.push_back({i, j - i, index});
    i = j - 1;
  }
  p.maxIndex = highest;
  p.slot.assign(static_cast<size_t>(highest) + 1, 0);
  std::set<int> used;
  for (const Mark& m : marks) used.insert(m.index);
  // Example "SELECT ?2, ?2, ?": marks 2, 2, 3; highest 3; used {2, 3} is numbered in ascending
  // order, so slot[2]=1, slot[3]=2, slot[1]=0. The output is "SELECT $1, $1, $2", with nParams 2
  // and maxIndex 3.
  for (int index : used) p.slot[static_cast<size_t>(index)] = ++p.nParams;
  std::string out;
  size_t from = 0;
  for (const Mark& m : marks) {
    out.append(in, from, m.pos - from);
    out += "$" + std::to_string(p.slot[static_cast<size_t>(m.index)]);
    from = m.pos + m.len;
  }
  out.append(in, from, std::string::npos);
  return out;
}

class PgConnection;

class PgStatement : public Statement {
 public:
  // Holds the connection and the cached Prepared by reference, so it must not outlive its
  // PgConnection. Every parameter starts unbound.
  PgStatement(PgConnection& c, const Prepared& p)
      : c_(c), p_(p), values_(static_cast<size_t>(p.nParams)), set_(values_.size(), 0), binary_(values_.size(), 0) {}

  // Every value goes to the server as text except blobs; an int64 goes as its decimal form.
  void bindInt64(int index, int64_t value) override { put(index, std::to_string(value), false); }
  void bindText(int index, const std::string& value) override { put(index, value, false); }
  void bindBlob(int index, const std::string& value) override { put(index, value, true); }
  // An unused index is ignored. A used one becomes unbound, and step sends unbound parameters as
  // SQL NULL.
  void bindNull(int index) override {
    int m = slot(index);
    if (m) set_[static_cast<size_t>(m - 1)] = 0;
  }

  bool step() override;
  // Drops the fetched rows and every binding, so the next step runs the statement again with all
  // parameters NULL until they are bound again.
  void reset() override {
    res_.reset();
    row_ = -1;
    std::fill(set_.begin(), set_.end(), 0);
  }

  // Results come back in text format, so the integer is parsed from its text; a NULL value parses
  // as 0.
  int64_t columnInt64(int col) const override { return std::strtoll(PQgetvalue(res_.get(), row_, col), nullptr, 10); }
  std::string columnText(int col) const override {
    return std::string(PQgetvalue(res_.get(), row_, col), static_cast<size_t>(PQgetlength(res_.get(), row_, col)));
  }
  std::string columnBlob(int col) const override {
    if (PQgetisnull(res_.get(), row_, col)) return "";
    // With text-format results a bytea value arrives escaped and is unescaped here; any other
    // column type is returned as its text.
    if (PQftype(res_.get(), col) != kByteaOid) return columnText(col);
    size_t n = 0;
    unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(res_.get(), row_, col)), &n);
    if (!raw) throw SqlError(SqlError::Kind::kOther, packSqlState("53200"), "column " + std::to_string(col), "out of memory");
    std::string out(reinterpret_cast<const char*>(raw), n);
    PQfreemem(raw);
    return out;
  }
  bool columnIsNull(int col) const override { return PQgetisnull(res_.get(), row_, col) != 0; }

 private:
  // Accepts 1..maxIndex, including indexes the text skipped, and returns the "$M" number or 0.
  // With "SELECT ?2, ?2, ?", index 4 throws and index 1 gives 0.
  int slot(int index) const {
    if (index < 1 || index > p_.maxIndex)
      throw SqlError(SqlError::Kind::kOther, packSqlState("22023"), "bind " + std::to_string(index),
                     "parameter index out of range (1.." + std::to_string(p_.maxIndex) + ")");
    return p_.slot[static_cast<size_t>(index)];
  }
  void put(int index, std::string value, bool binary) {
    int m = slot(index);
    if (!m) return;  // an index the text does not use, as SQLite allows
    values_[static_cast<size_t>(m - 1)] = std::move(value);
    set_[static_cast<size_t>(m - 1)] = 1;
    binary_[static_cast<size_t>(m - 1)] = binary ? 1 : 0;
  }

  PgConnection& c_;
  const Prepared& p_;
  std::vector<std::string> values_;
  std::vector<char> set_;
  // Per-parameter format flags handed to libpq as they are: 1 sends the bytes raw, 0 sends text.
  std::vector<int> binary_;
  // The whole result of the last run; null when the statement has not run since construction,
  // reset or its last row.
  Result res_;
  // Index of the current row; -1 before the first step.
  int row_ = -1;
};

class PgConnection : public Connection {
 public:
  // Takes ownership of conn; the destructor closes it.
  explicit PgConnection(PGconn* conn) : conn_(conn) {}
  ~PgConnection() override {
    rollbackQuietly();
    PQfinish(conn_);
  }

  Dialect dialect() const override { return Dialect::kPostgres; }
  bool inTransaction() const override {
    PGTransactionStatusType s = PQtransactionStatus(conn_);
    // A transaction that failed (INERROR) or has a command running still counts as open; idle and
    // unknown status count as outside.
    return s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
  }
  int64_t lastInsertId() const override {
    // lastval() gives the value most recently produced by nextval in this session, across all
    // sequences, so it fails, and this throws, until some sequence has been used.
    Result r(PQexec(conn_, "SELECT lastval()"));
    if (failed(r.get())) throw errorOf(conn_, r.get(), "lastval");
    return std::strtoll(PQgetvalue(r.get(), 0, 0), nullptr, 10);
  }
  // Set by noteChanges from the last INSERT, UPDATE or DELETE; other commands leave it as it was.
  int changes() const override { return changes_; }

  std::unique_ptr<Statement> prepareStatement(const std::string& sql) override {
    // The cache is keyed by the text as given, before translation. A failed prepare adds nothing,
    // so the next text reuses the name it tried. The records sit behind unique_ptr, so references
    // held by statements stay valid when the map rehashes.
    auto it = cache_.find(sql);
    if (it == cache_.end()) {
      auto p = std::make_unique<Prepared>();
      p->name = "qel_" + std::to_string(cache_.size() + 1);
      std::string text = translate(sql, *p);
      Result r(PQprepare(conn_, p->name.c_str(), text.c_str(), 0, nullptr));
      if (failed(r.get())) throw errorOf(conn_, r.get(), "prepare");
      it = cache_.emplace(sql, std::move(p)).first;
    }
    return std::make_unique<PgStatement>(*this, *it->second);
  }

  void execStatements(const std::string& sql) override {
    // Taken before running because PQexec runs every ';'-separated statement of the text and
    // reports only the last result, and the text may itself open a transaction.
    const bool wasIdle = PQtransactionStatus(conn_) == PQTRANS_IDLE;
    Result r(PQexec(conn_, sql.c_str()));
    if (failed(r.get())) {
      SqlError e = errorOf(conn_, r.get(), "exec: " + sql.substr(0, 60));
      // A failed statement outside a transaction leaves none open, as in
      // SQLite, also when the text began one ("BEGIN; ...").
      if (wasIdle && inTransaction()) Result(PQexec(conn_, "ROLLBACK"));
      throw e;
    }
    // The server answers COMMIT of a transaction that an error aborted with
    // a rollback, not an error: that is a failed commit.
    if (sql == "COMMIT" && std::strcmp(PQcmdStatus(r.get()), "ROLLBACK") == 0)
      throw SqlError(SqlError::Kind::kOther, packSqlState("25P02"), "exec: COMMIT",
                     "an earlier statement failed, the transaction was rolled back (SQLSTATE 25P02)");
    // Only the last statement's command tag is seen here.
    noteChanges(r.get());
  }

  // The advisory lock makes writers take turns for the whole transaction, as
  // SQLite's BEGIN IMMEDIATE does; readers are not held up by it.
  std::string beginSql() const override {
    // The lock is taken in the same text as BEGIN and lasts until COMMIT or ROLLBACK. Waiting for
    // it longer than lock_timeout fails with a lock-wait error, which kindOf maps to kBusy.
    return std::string("BEGIN; SELECT pg_advisory_xact_lock(") + kWriteLockKey + ")";
  }
  // One snapshot for every statement of the transaction, as on SQLite.
  std::string beginReadSql() const override { return "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY"; }
  std::string savepointSql(const std::string& name) const override { return "SAVEPOINT " + name; }
  std::string releaseSql(const std::string& name) const override { return "RELEASE SAVEPOINT " + name; }
  std::string rollbackToSql(const std::string& name) const override { return "ROLLBACK TO SAVEPOINT " + name; }
  // Packed the same way as server errors, so a test can compare it with code() of an SqlError.
  int ioErrorCode() const override { return packSqlState("58030"); }

  PGconn* conn() const { return conn_; }
  // PQcmdTuples holds the row count from the tag: "UPDATE 3" gives 3, and "INSERT 0 5" gives 5.
  void noteChanges(const PGresult* r) {
    const char* tag = PQcmdStatus(const_cast<PGresult*>(r));
    if (std::strncmp(tag, "INSERT", 6) == 0 || std::strncmp(tag, "UPDATE", 6) == 0 ||
        std::strncmp(tag, "DELETE", 6) == 0)
      changes_ = std::atoi(PQcmdTuples(const_cast<PGresult*>(r)));
  }

 private:
  PGconn* conn_;
  // Lives as long as the connection; statements refer into it.
  std::unordered_map<std::string, std::unique_ptr<Prepared>> cache_;
  int changes_ = 0;
};

// Runs the prepared statement only when no result is held, that is after construction, reset or
// the last row. Values and lengths are rebuilt from the bindings on each run, and libpq reads the
// lengths only for binary parameters. The full result is fetched at once, so changes are noted at
// the first step, before any row is read.
bool PgStatement::step() {
  if (!res_) {
    std::vector<const char*> values(values_.size());
    std::vector<int> lengths(values_.size());
    for (size_t i = 0; i < values_.size(); ++i) {
      values[i] = set_[i] ? values_[i].data() : nullptr;
      lengths[i] = static_cast<int>(values_[i].size());
    }
    res_.reset(PQexecPrepared(c_.conn(), p_.name.c_str(), p_.nParams, values.data(), lengths.data(),
                              binary_.data(), 0));
    if (failed(res_.get())) {
      SqlError e = errorOf(c_.conn(), res_.get(), "step");
      // The failed result is dropped, so the next step runs the statement again instead of walking
      // it.
      res_.reset();
      throw e;
    }
    c_.noteChanges(res_.get());
    row_ = -1;
  }
  if (++row_ < PQntuples(res_.get())) return true;
  res_.reset();  // stepping again runs the statement again, as in SQLite
  row_ = -1;
  return false;
}

[[noreturn]] void cannotOpen(int sysErrno, const std::string& what, const std::string& message) {
  // Every open failure carries kCannotOpen and the same packed code, plus the errno when a system
  // call failed and 0 otherwise.
  throw SqlError(SqlError::Kind::kCannotOpen, packSqlState("08001"), what, message, sysErrno);
}

using Options = std::map<std::string, std::string>;

// PQconninfoParse accepts both the URI form and the key=value form. Only options with a non-empty
// value are kept, so an empty one counts as absent and either() falls through to the setting.
Options parse(const std::string& conninfo) {
  char* err = nullptr;
  PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
  if (!opts) {
    std::string msg = trimmed(err ? err : "cannot parse the connection string");
    PQfreemem(err);
    cannotOpen(0, "open", msg);
  }
  Options out;
  for (PQconninfoOption* o = opts; o->keyword; ++o)
    if (o->val && *o->val) out[o->keyword] = o->val;
  PQconninfoFree(opts);
  return out;
}

// An unset setting gives "", which callers treat as absent.
std::string setting(const char* name) { return Env::Current()->getSetting(name).value_or(""); }

// The connection string wins, then a non-empty setting, then the fallback. Example: no "port" and
// PGPORT unset gives "5432".
std::string either(const Options& o, const char* key, const char* settingName, const std::string& fallback) {
  auto it = o.find(key);
  if (it != o.end()) return it->second;
  std::string s = setting(settingName);
  return s.empty() ? fallback : s;
}

// "" when the effective user has no password-database entry.
std::string osUser() {
  struct passwd* pw = getpwuid(geteuid());
  return pw ? pw->pw_name : "";
}

// The fields of one pass-file line; false for a line that has fewer than five.
bool passFields(const std::string& line, std::vector<std::string>& f) {
  // A backslash keeps the next character as it is (a lone backslash at the end stays), and after
  // four separators colons belong to the last field. Example "h:5432:db:u:pa\:ss:x" gives the
  // password "pa:ss:x".
  f.assign(1, "");
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      f.back() += line[++i];
    } else if (line[i] == ':' && f.size() < 5) {
      f.emplace_back();
    } else {
      f.back() += line[i];
    }
  }
  return f.size() == 5;
}

// The password for (host, port, database, user) from pass file `path`, "" when
// no line matches or the file does not exist and `mustExist` is false.
std::string fromPassFile(const std::string& path, bool mustExist, const std::vector<std::string>& want) {
  int fd = Env::Current()->openFile(path, O_RDONLY);
  if (fd < 0) {
    int err = errno;
    // Only a pass file that need not exist may be missing; any other open failure throws with its
    // errno.
    if (err == ENOENT && !mustExist) return "";
    cannotOpen(err, "open pass file " + path, std::strerror(err));
  }
  struct stat st {};
  std::string text;
  // Any group or other permission bit refuses the file before it is read. The descriptor is closed
  // first because cannotOpen throws.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) != 0) {
    ::close(fd);
    cannotOpen(0, "open pass file " + path,
               "a pass file must be a regular file that only its owner may read (mode 0600)");
  }
  char buf[4096];
  // Reading stops at end of file or at the first read error, which is not reported.
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(fd);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? text.size() : end + 1;
    // Also accepts CRLF line endings.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> f;
    if (line.empty() || line[0] == '#' || !passFields(line, f)) continue;
    bool match = true;
    // Fields compare in want's order (host, port, database, user), "*" matches anything, and the
    // first matching line wins.
    for (size_t i = 0; i < 4 && match; ++i) match = f[i] == "*" || f[i] == want[i];
    if (match) return f[4];
  }
  return "";
}

std::string password(const Options& o) {
  std::string pw = setting("PGPASSWORD");
  if (!pw.empty()) return pw;
  std::string host = either(o, "host", "PGHOST", "localhost");
  // A host given as a socket directory (leading '/'), or an empty one, is matched in the pass file
  // as "localhost".
  if (host.empty() || host[0] == '/') host = "localhost";
  const std::string user = either(o, "user", "PGUSER", osUser());
  const std::vector<std::string> want = {host, either(o, "port", "PGPORT", "5432"),
                                         either(o, "dbname", "PGDATABASE", user), user};
  auto named = o.find("passfile");
  // A pass file named by the string or by PGPASSFILE must exist; only $HOME/.pgpass may be
  // missing.
  if (named != o.end()) return fromPassFile(named->second, true, want);
  std::string file = setting("PGPASSFILE");
  if (!file.empty()) return fromPassFile(file, true, want);
  std::string home = setting("HOME");
  return home.empty() ? "" : fromPassFile(home + "/.pgpass", false, want);
}

PGconn* connect(const std::string& conninfo, const std::string& pw, const char* dbnameOverride) {
  // With expand_dbname 1, libpq expands the first "dbname" value, here the whole connection
  // string, into its options, and later keys override earlier ones. So connect_timeout and
  // application_name are defaults the string may override, while client_encoding, the password and
  // dbnameOverride override the string. dbnameOverride is taken as a plain name, since only the
  // first dbname is expanded.
  std::vector<const char*> keys = {"connect_timeout", "application_name", "dbname", "client_encoding"};
  std::vector<const char*> values = {"10", "qel", conninfo.c_str(), "UTF8"};
  if (!pw.empty()) {
    keys.push_back("password");
    values.push_back(pw.c_str());
  }
  if (dbnameOverride) {
    keys.push_back("dbname");
    values.push_back(dbnameOverride);
  }
  // Both arrays end with null, as PQconnectdbParams requires.
  keys.push_back(nullptr);
  values.push_back(nullptr);
  PGconn* c = PQconnectdbParams(keys.data(), values.data(), 1);
  if (!c) cannotOpen(0, "open", "out of memory");
  if (PQstatus(c) != CONNECTION_OK) {
    std::string msg = trimmed(PQerrorMessage(c));
    PQfinish(c);
    cannotOpen(0, "open", msg);
  }
  return c;
}

void createDatabaseIfMissing(const std::string& conninfo, const std::string& pw, const std::string& dbname) {
  // Connects to "postgres" because the target database may not exist yet; finish closes this
  // maintenance connection on every path.
  PGconn* c = connect(conninfo, pw, "postgres");
  auto finish = [&] { PQfinish(c); };
  const char* params[] = {dbname.c_str()};
  // The lookup passes the name as a parameter; CREATE DATABASE takes no parameters, so there the
  // name is quoted with PQescapeIdentifier.
  Result r(PQexecParams(c, "SELECT 1 FROM pg_database WHERE datname = $1", 1, nullptr, params, nullptr, nullptr, 0));
  if (failed(r.get())) {
    SqlError e = errorOf(c, r.get(), "open: looking for database " + dbname);
    finish();
    throw e;
  }
  if (PQntuples(r.get()) == 0) {
    char* quoted = PQescapeIdentifier(c, dbname.c_str(), dbname.size());
    // Copying template0 lets ENCODING 'UTF8' apply even when template1 has another encoding.
    std::string sql = std::string("CREATE DATABASE ") + (quoted ? quoted : "\"\"") + " TEMPLATE template0 ENCODING 'UTF8'";
    PQfreemem(quoted);
    Result made(PQexec(c, sql.c_str()));
    // 42P04: another process made it meanwhile.
    if (failed(made.get()) && sqlStateOf(errorOf(c, made.get(), "").code()) != "42P04") {
      SqlError e = errorOf(c, made.get(), "open: creating database " + dbname);
      finish();
      throw e;
    }
  }
  finish();
}

// Installed as the notice processor so that server notices are dropped instead of being printed to
// stderr by libpq's default processor.
void noNotices(void*, const char*) {}

}  // namespace

// Reverses packSqlState. A six-bit group that is not a digit or an uppercase letter, or any bit
// above the 30 used, gives "". Example: 83906754 gives "23505".
std::string sqlStateOf(int code) {
  std::string s;
  for (int i = 0; i < 5; ++i) {
    char c = static_cast<char>(((code >> (6 * i)) & 0x3F) + '0');
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return "";
    s += c;
  }
  return code >> 30 ? "" : s;
}

// Only parses; nothing reaches a server.
void checkPgConnInfo(const std::string& conninfo) {
  Options o = parse(conninfo);
  if (o.count("password"))
    cannotOpen(0, "open",
               "the connection string holds a password; give it in a pass file (mode 0600) or PGPASSWORD instead");
}

// Steps: check, parse, find the password, create the database if asked, connect. checkPgConnInfo
// has already parsed the string; it is parsed again here to keep the options.
std::unique_ptr<Connection> openPostgres(const std::string& conninfo, const PgOptions& options) {
  checkPgConnInfo(conninfo);
  const Options o = parse(conninfo);
  const std::string pw = password(o);
  if (options.createDatabase) {
    const std::string user = either(o, "user", "PGUSER", osUser());
    // The string's dbname, else PGDATABASE, else the user: the same fallback password() uses for
    // the pass-file match.
    createDatabaseIfMissing(conninfo, pw, either(o, "dbname", "PGDATABASE", user));
  }
  PGconn* c = connect(conninfo, pw, nullptr);
  PQsetNoticeProcessor(c, noNotices, nullptr);
  auto conn = std::make_unique<PgConnection>(c);
  // lock_timeout bounds every lock wait, the writers' advisory lock included; a busyTimeout of 50
  // ms sends "SET lock_timeout = '50ms'". If this throws, conn is destroyed and the connection
  // closed.
  conn->execStatements("SET lock_timeout = '" + std::to_string(options.busyTimeout.count()) +
                       "ms'; SET client_min_messages = warning");
  return conn;
}

}  // namespace qel::sql
