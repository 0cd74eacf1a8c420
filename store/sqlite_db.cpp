/*
 * Wraps SQLite in RAII types. Database owns the connection and an optional busy-wait context.
 * Statement owns a prepared statement and keeps the raw connection to read error messages.
 * Transaction rolls back in its destructor unless Commit or Rollback ran first. Statements are
 * prepared from a Database, bound, stepped, then reset so they can run again with new values. Each
 * failure comes back as an Error carrying SQLite's message rather than being thrown.
 */
#include "store/sqlite_db.h"

#include <chrono>

#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <utility>

namespace mw {

void Statement::Finalize::operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
void Database::Close::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

Statement& Statement::Bind(int index, std::int64_t value) {
  sqlite3_bind_int64(stmt_.get(), index, value);
  return *this;
}

Statement& Statement::BindNull(int index) {
  sqlite3_bind_null(stmt_.get(), index);
  return *this;
}

// Lets a nullable reference column take a row id directly, with 0 standing for no row.
Statement& Statement::BindRef(int index, std::int64_t id) { return id == 0 ? BindNull(index) : Bind(index, id); }

Statement& Statement::Bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary string may end before the
  // statement runs.
  sqlite3_bind_text(stmt_.get(), index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::Bind(int index, std::span<const std::uint8_t> blob) {
  // An empty blob is still a blob, never NULL.
  static const std::uint8_t kNothing = 0;
  // An empty span may have a null data pointer, which would bind NULL; the record columns are NOT
  // NULL.
  sqlite3_bind_blob(stmt_.get(), index, blob.empty() ? &kNothing : blob.data(), static_cast<int>(blob.size()),
                    SQLITE_TRANSIENT);
  return *this;
}

Result<bool> Statement::Step() {
  const int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Error{sqlite3_errmsg(db_)};
}

Status Statement::Run() {
  auto stepped = Step();
  // The statement is reset even when the step failed, so one prepared statement can be bound and
  // run again, as the write loops do row after row.
  Reset();
  if (!stepped) return Error{stepped.error()};
  return {};
}

void Statement::Reset() {
  sqlite3_reset(stmt_.get());
  // Bindings are cleared too, so a parameter left unbound on the next run is NULL, not the
  // previous value.
  sqlite3_clear_bindings(stmt_.get());
}

std::int64_t Statement::Int(int column) const { return sqlite3_column_int64(stmt_.get(), column); }

bool Statement::IsNull(int column) const { return sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL; }

std::string Statement::Text(int column) const {
  const auto* text = sqlite3_column_text(stmt_.get(), column);
  const int size = sqlite3_column_bytes(stmt_.get(), column);
  // The text is copied, since SQLite's pointer is good only until the next step or reset.
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)) : std::string();
}

std::span<const std::uint8_t> Statement::Blob(int column) const {
  const void* data = sqlite3_column_blob(stmt_.get(), column);
  const int size = sqlite3_column_bytes(stmt_.get(), column);
  // The span points into SQLite's buffer and is good only until the statement's next step, reset
  // or finalize; an empty or NULL column gives an empty span.
  if (!data || size <= 0) return {};
  return {static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)};
}

Result<Database> Database::Open(const std::filesystem::path& path, Mode mode) {
  // NOMUTEX: SQLite does not serialize this connection, so it must not be used from two threads at
  // once.
  int flags = SQLITE_OPEN_NOMUTEX;
  std::string name = path.string();
  switch (mode) {
    case Mode::kReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case Mode::kReadWriteCreate: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    case Mode::kReadOnly: flags |= SQLITE_OPEN_READONLY; break;
    case Mode::kImmutable: {
      flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
      std::string uri = "file:";
      for (unsigned char c : name) {
        // Any byte outside this set is percent-escaped, each byte of a non-ASCII name included;
        // "/home/a b/store.db" becomes "file:/home/a%20b/store.db?immutable=1".
        if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' || c == '~') {
          uri += static_cast<char>(c);
        } else {
          char escaped[4];
          std::snprintf(escaped, sizeof escaped, "%%%02X", c);
          uri += escaped;
        }
      }
      name = uri + "?immutable=1";
      break;
    }
  }
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
  Database db;
  // The handle is owned before the result is checked, because SQLite can return a handle even on
  // failure; it is then closed when db goes out of scope.
  db.db_.reset(raw);
  if (rc != SQLITE_OK) {
    std::string why = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    return Error{path.string() + " cannot be opened: " + why};
  }
  // Extended codes let LastWasUniqueViolation tell a UNIQUE failure from other constraint
  // failures.
  sqlite3_extended_result_codes(raw, 1);
  return db;
}

Status Database::Exec(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return {};
  // sqlite3_exec's own message is preferred, and it is freed either way.
  std::string why = message ? message : Message();
  sqlite3_free(message);
  return Error{why};
}

Result<Statement> Database::Prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
    return Error{Message()};
  return Statement(db_.get(), stmt);
}

Result<std::int64_t> Database::QueryInt(std::string_view sql) {
  auto stmt = Prepare(sql);
  if (!stmt) return Error{stmt.error()};
  auto row = stmt->Step();
  if (!row) return Error{row.error()};
  // A query that returns no row is an error here, not a zero.
  if (!*row) return Error{"no row"};
  return stmt->Int(0);
}

std::int64_t Database::LastInsertId() const { return sqlite3_last_insert_rowid(db_.get()); }

std::string Database::Message() const { return db_ ? sqlite3_errmsg(db_.get()) : "the database is not open"; }

bool Database::LastWasUniqueViolation() const {
  const int code = sqlite3_extended_errcode(db_.get());
  return code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY;
}

void Database::SetBusyTimeout(int ms) { sqlite3_busy_timeout(db_.get(), ms); }

struct Database::BusyWait {
  int ms = 0;
  int notice_ms = 0;
  std::function<void()> waiting;
  std::chrono::steady_clock::time_point since;
  bool told = false;
};

void Database::BusyWaitDelete::operator()(BusyWait* wait) const { delete wait; }

void Database::SetBusyWait(int ms, std::function<void()> waiting, int notice_ms) {
  busy_.reset(new BusyWait{ms, notice_ms, std::move(waiting), {}, false});
  sqlite3_busy_handler(
      db_.get(),
      [](void* context, int count) -> int {
        auto& wait = *static_cast<BusyWait*>(context);
        const auto now = std::chrono::steady_clock::now();
        // count is 0 on the first call of a wait, so the clock and the one notice restart for each
        // new wait. With ms 5000 and notice_ms 1000, waiting runs once after about a second; after
        // five the handler returns 0 and SQLite reports the database busy.
        if (count == 0) wait.since = now, wait.told = false;
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - wait.since).count();
        if (waited >= wait.ms) return 0;
        if (!wait.told && waited >= wait.notice_ms && wait.waiting) {
          wait.told = true;
          wait.waiting();
        }
        // Returning 1 after a 10 ms sleep asks SQLite to try the lock again.
        sqlite3_sleep(10);
        return 1;
      },
      busy_.get());
}

Result<Transaction> Transaction::Begin(Database& db, Kind kind) {
  // IMMEDIATE takes the write lock at once, so a writer waits for other writers here, through the
  // busy handler, not halfway through its statements.
  if (Status begun = db.Exec(kind == Kind::kWrite ? "BEGIN IMMEDIATE" : "BEGIN"); !begun) return Error{begun.error()};
  return Transaction(&db);
}

Transaction::~Transaction() {
  // An unfinished transaction is rolled back when it goes out of scope, so each early error return
  // of a caller undoes what it wrote.
  if (db_) (void)db_->Exec("ROLLBACK");
}

void Transaction::Rollback() {
  if (Database* db = std::exchange(db_, nullptr)) (void)db->Exec("ROLLBACK");
}

Status Transaction::Commit() {
  // db_ is cleared first, so the destructor does not roll back a second time; a failed COMMIT is
  // rolled back at once rather than left open.
  Database* db = std::exchange(db_, nullptr);
  if (Status done = db->Exec("COMMIT"); !done) {
    (void)db->Exec("ROLLBACK");
    return done;
  }
  return {};
}

}  // namespace mw
