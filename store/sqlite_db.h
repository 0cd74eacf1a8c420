#pragma once
// The store's own: front ends reach the store through the application core (core/app_core.h),
// never its database, so only the store and its tests are built with MW_STORE_INTERNALS.
#ifndef MW_STORE_INTERNALS
#error "the store's database is the store's own: use the application core (core/app_core.h)"
#endif
// A thin RAII layer over SQLite: a connection, prepared statements, and errors as values.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "config/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace mw {

class Statement {
 public:
  Statement() = default;
  Statement(Statement&&) noexcept = default;
  Statement& operator=(Statement&&) noexcept = default;

  Statement& Bind(int index, std::int64_t value);
  Statement& BindNull(int index);
  // A reference of 0 means none: bound as NULL.
  Statement& BindRef(int index, std::int64_t id);
  Statement& Bind(int index, std::string_view text);
  Statement& Bind(int index, std::span<const std::uint8_t> blob);
  // True with a row to read, false when done.
  Result<bool> Step();
  // Runs a statement that returns no rows.
  Status Run();
  void Reset();

  std::int64_t Int(int column) const;
  bool IsNull(int column) const;
  std::string Text(int column) const;
  std::span<const std::uint8_t> Blob(int column) const;

 private:
  friend class Database;
  struct Finalize {
    void operator()(sqlite3_stmt* s) const;
  };
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  sqlite3* db_ = nullptr;
  std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
};

class Database {
 public:
  // kImmutable: read-only, for a database nothing can change (a folder no one may write): no
  // lock and no shared-memory file are needed then.
  enum class Mode { kReadWrite, kReadWriteCreate, kReadOnly, kImmutable };
  static Result<Database> Open(const std::filesystem::path& path, Mode mode);

  Database() = default;
  Database(Database&&) noexcept = default;
  Database& operator=(Database&&) noexcept = default;

  bool is_open() const { return db_ != nullptr; }
  Status Exec(const std::string& sql);
  Result<Statement> Prepare(std::string_view sql);
  // One value of a single-row query, or the error.
  Result<std::int64_t> QueryInt(std::string_view sql);
  std::int64_t LastInsertId() const;
  // SQLite's message for the last failure on this connection.
  std::string Message() const;
  // True when the last failure was a UNIQUE constraint.
  bool LastWasUniqueViolation() const;
  void SetBusyTimeout(int ms);
  // Waits up to `ms` for another connection's lock; `waiting` (may be empty) is called once a
  // wait has lasted `notice_ms`, so a program that waits can say so.
  void SetBusyWait(int ms, std::function<void()> waiting, int notice_ms);

 private:
  struct Close {
    void operator()(sqlite3* db) const;
  };
  struct BusyWait;
  struct BusyWaitDelete {
    void operator()(BusyWait* wait) const;
  };
  std::unique_ptr<BusyWait, BusyWaitDelete> busy_;  // before db_: outlives the connection
  std::unique_ptr<sqlite3, Close> db_;
};

// A transaction that rolls back unless committed.
class Transaction {
 public:
  enum class Kind { kRead, kWrite };
  static Result<Transaction> Begin(Database& db, Kind kind);
  Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  Status Commit();
  void Rollback();

 private:
  explicit Transaction(Database* db) : db_(db) {}
  Database* db_;
};

}  // namespace mw
