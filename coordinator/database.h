#pragma once
// SQLite access: one connection behind one mutex. Every request runs its statements
// inside one transaction while holding the mutex; the work per request is a handful
// of indexed statements, far cheaper than the TLS that surrounds it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "common/bytes.h"
#include "common/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quillmora::coordinator {

// A prepared statement borrowed from the connection's cache; it is reset and its
// bindings cleared when this object goes away. Parameters are always bound, never
// spliced into the SQL text.
class Statement {
public:
    Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;

    Statement& bindInt(int index, std::int64_t value);
    Statement& bindText(int index, std::string_view value);
    Statement& bindBlob(int index, ByteView value);
    Statement& bindNull(int index);

    // True when a row is available, false when the statement is done.
    Result<bool> step();
    // Runs a statement that returns no rows.
    Result<void> run();

    std::int64_t integer(int column) const;
    std::string text(int column) const;
    Bytes blob(int column) const;
    bool isNull(int column) const;

private:
    Error failure() const;

    sqlite3* db_;
    sqlite3_stmt* statement_;
    int bindError_ = 0;
};

class Connection {
public:
    static Result<std::unique_ptr<Connection>> open(const std::string& path);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Statements without parameters (schema, pragmas), possibly several at once.
    Result<void> execute(std::string_view sql);
    Result<Statement> prepare(std::string_view sql);

    std::int64_t lastInsertRowID() const;
    int changes() const;

private:
    explicit Connection(sqlite3* db) : db_(db) {}

    sqlite3* db_;
    std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

class Database {
public:
    static Result<std::unique_ptr<Database>> open(const std::string& path);

    // Runs `body(connection)` inside BEGIN IMMEDIATE ... COMMIT under the mutex. The
    // body returns a Result; an error rolls the transaction back.
    template <class Body>
    auto transaction(Body&& body) -> std::invoke_result_t<Body, Connection&> {
        std::lock_guard lock(mu_);
        if (auto begun = begin(); !begun) return std::unexpected(begun.error());
        auto result = body(*connection_);
        if (result) {
            if (auto committed = commit(); !committed) {
                rollback();
                return std::unexpected(committed.error());
            }
        } else {
            rollback();
        }
        return result;
    }

private:
    explicit Database(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}
    Result<void> begin();
    Result<void> commit();
    void rollback();

    std::mutex mu_;
    std::unique_ptr<Connection> connection_;
};

}  // namespace quillmora::coordinator
