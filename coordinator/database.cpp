#include "coordinator/database.h"

#include <sqlite3.h>

#include <climits>

#include "coordinator/schema.h"

namespace quillmora::coordinator {
namespace {

// Joins a prefix, the caller's description and, when a handle exists, SQLite's latest message; db
// can be null when opening did not produce a handle.
Error sqliteError(sqlite3* db, std::string_view what) {
    std::string message = "banco de dados: ";
    message += what;
    if (db) {
        message += ": ";
        message += sqlite3_errmsg(db);
    }
    return Error(std::move(message));
}

}  // namespace

// Finalising is left to Connection's cache; this only resets and clears bindings so the next
// prepare of the same SQL starts fresh.
Statement::~Statement() {
    if (statement_) {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
}

// The source is left with a null statement so its destructor does not reset the handle the new
// object now uses.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), statement_(other.statement_), bindError_(other.bindError_) {
    other.statement_ = nullptr;
}

Statement& Statement::bindInt(int index, std::int64_t value) {
    int rc = sqlite3_bind_int64(statement_, index, value);
    // Only the first failing bind code is kept; later binds still run but cannot overwrite it.
    if (rc != SQLITE_OK && bindError_ == 0) bindError_ = rc;
    return *this;
}

Statement& Statement::bindText(int index, std::string_view value) {
    // SQLite takes an int length, so text longer than INT_MAX is refused as too big rather than
    // cut by the cast. SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need only live
    // for the call.
    int rc = value.size() > INT_MAX
                 ? SQLITE_TOOBIG
                 : sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()),
                                     SQLITE_TRANSIENT);
    if (rc != SQLITE_OK && bindError_ == 0) bindError_ = rc;
    return *this;
}

Statement& Statement::bindBlob(int index, ByteView value) {
    // An empty view may have a null data pointer, which SQLite would bind as NULL; pointing at
    // this byte with length 0 binds a zero-length blob instead.
    static const std::uint8_t empty = 0;
    int rc = value.size() > INT_MAX
                 ? SQLITE_TOOBIG
                 : sqlite3_bind_blob(statement_, index, value.empty() ? &empty : value.data(),
                                     static_cast<int>(value.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK && bindError_ == 0) bindError_ = rc;
    return *this;
}

Statement& Statement::bindNull(int index) {
    int rc = sqlite3_bind_null(statement_, index);
    if (rc != SQLITE_OK && bindError_ == 0) bindError_ = rc;
    return *this;
}

Error Statement::failure() const { return sqliteError(db_, sqlite3_sql(statement_)); }

Result<bool> Statement::step() {
    // A held bind failure stops the step before SQLite runs with missing or wrong parameters.
    if (bindError_ != 0) return fail(sqliteError(db_, "parâmetro recusado"));
    int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return fail(failure());
}

// For statements whose rows are not read: a returned row counts as success and is ignored.
Result<void> Statement::run() {
    auto stepped = step();
    if (!stepped) return std::unexpected(stepped.error());
    return {};
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(statement_, column); }

std::string Statement::text(int column) const {
    const auto* data = sqlite3_column_text(statement_, column);
    int size = sqlite3_column_bytes(statement_, column);
    // Length is read after the text, the order SQLite requires for the converted size; a NULL
    // column gives a null pointer and so reads as an empty string.
    if (!data) return {};
    return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
}

Bytes Statement::blob(int column) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
    int size = sqlite3_column_bytes(statement_, column);
    // A NULL column or zero-length blob yields empty Bytes.
    if (!data) return {};
    return Bytes(data, data + size);
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

Result<std::unique_ptr<Connection>> Connection::open(const std::string& path) {
    sqlite3* db = nullptr;
    // NOMUTEX turns off SQLite's locking for this handle, so one Connection must not be used from
    // two threads at once.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        Error e = sqliteError(db, "não foi possível abrir " + path);
        // sqlite3_open_v2 may return a handle even on failure; it is closed here after its message
        // has been read.
        sqlite3_close(db);
        return fail(e);
    }
    sqlite3_extended_result_codes(db, 1);
    // Another process (the create-account command) may write while the server runs.
    sqlite3_busy_timeout(db, 5000);
    return std::unique_ptr<Connection>(new Connection(db));
}

Connection::~Connection() {
    // Every cached statement is finalised first, because sqlite3_close refuses to close while
    // statements remain.
    for (auto& [sql, statement] : cache_) sqlite3_finalize(statement);
    sqlite3_close(db_);
}

Result<void> Connection::execute(std::string_view sql) {
    std::string text(sql);
    char* message = nullptr;
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string detail = message ? message : "falha";
        sqlite3_free(message);
        return fail("banco de dados: " + detail);
    }
    return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
    std::string key(sql);
    auto found = cache_.find(key);
    if (found != cache_.end()) return Statement(db_, found->second);
    sqlite3_stmt* statement = nullptr;
    // SQLITE_PREPARE_PERSISTENT marks the statement for long reuse. A failed prepare leaves
    // nothing in the cache.
    if (sqlite3_prepare_v3(db_, key.data(), static_cast<int>(key.size()), SQLITE_PREPARE_PERSISTENT,
                           &statement, nullptr) != SQLITE_OK)
        return fail(sqliteError(db_, "SQL inválido"));
    cache_.emplace(std::move(key), statement);
    return Statement(db_, statement);
}

std::int64_t Connection::lastInsertRowID() const { return sqlite3_last_insert_rowid(db_); }

int Connection::changes() const { return sqlite3_changes(db_); }

Result<std::unique_ptr<Database>> Database::open(const std::string& path) {
    auto connection = Connection::open(path);
    if (!connection) return std::unexpected(connection.error());
    // WAL lets readers of the file (backups, the admin command) work beside the server;
    // NORMAL synchronisation is durable across process crashes in WAL mode.
    if (auto pragmas = (*connection)->execute(
            "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
        !pragmas)
        return std::unexpected(pragmas.error());
    // Migration runs after foreign keys are switched on, so it runs with them enforced.
    if (auto schema = migrateSchema(**connection); !schema) return std::unexpected(schema.error());
    return std::unique_ptr<Database>(new Database(std::move(*connection)));
}

Result<void> Database::begin() {
    // BEGIN IMMEDIATE takes the write lock at once, so a transaction cannot fail later when
    // upgrading a read lock; waiting for the lock is bounded by the busy timeout.
    auto statement = connection_->prepare("BEGIN IMMEDIATE");
    if (!statement) return std::unexpected(statement.error());
    return statement->run();
}

Result<void> Database::commit() {
    auto statement = connection_->prepare("COMMIT");
    if (!statement) return std::unexpected(statement.error());
    return statement->run();
}

void Database::rollback() {
    auto statement = connection_->prepare("ROLLBACK");
    // A failed prepare or run here is ignored and nothing is reported.
    if (statement) (void)statement->run();
}

}  // namespace quillmora::coordinator
