// Pieces of the server that the HTTPS tests cannot reach directly: the schema version
// of the database file, password hashes at rest, the sliding rate-limit window and
// the housekeeping sweep.

#include <gtest/gtest.h>

#include "coordinator/database.h"
#include "coordinator/maintenance.h"
#include "coordinator/password_hash.h"
#include "coordinator/rate_limiter.h"
#include "coordinator/schema.h"
#include "tests/coordinator/manual_clock.h"
#include "tests/support/temp_folder.h"

namespace quillmora::testing {
namespace {

using coordinator::Connection;
using coordinator::Database;

// Tests the coordinator's storage and helper pieces directly, without HTTP: opening a database
// file with its schema-version check, constraints enforced by the schema, PBKDF2 password hashes,
// the RateLimiter's sliding window and the runMaintenance sweep. Both helpers run their SQL inside
// Database::transaction. count returns the first integer column of the first row; on any error it
// fails the test and returns -1. Rows are inserted positionally into the real tables, so these
// INSERT statements must follow the column order that the schema defines.
Result<void> execute(Database& db, const std::string& sql) {
    return db.transaction([&](Connection& c) { return c.execute(sql); });
}

std::int64_t count(Database& db, const std::string& sql) {
    auto result = db.transaction([&](Connection& c) -> Result<std::int64_t> {
        auto statement = c.prepare(sql);
        if (!statement) return std::unexpected(statement.error());
        auto row = statement->step();
        if (!row) return std::unexpected(row.error());
        return statement->integer(0);
    });
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message());
    // -1 never equals a real count, so a failed query also fails the EXPECT_EQ around it.
    return result.value_or(-1);
}

TEST(DatabaseFile, KeepsItsDataAndRefusesANewerSchema) {
    TempFolder folder;
    std::string path = (folder.path() / "estado.db").string();
    {
        // The first open creates the file, and leaving the scope closes it, so the second open
        // reads the row back from disk.
        auto db = Database::open(path);
        ASSERT_TRUE(db.has_value()) << db.error().message();
        ASSERT_TRUE(execute(**db, "INSERT INTO accounts (uuid, email, name, password_hash, created_at) "
                                  "VALUES ('u', 'a@b.com', 'A', 'h', 1)"));
        // The schema version is kept in SQLite's user_version, and the file is opened in WAL
        // journal mode.
        EXPECT_EQ(count(**db, "PRAGMA user_version"), coordinator::schemaVersion);
        EXPECT_EQ(count(**db, "SELECT COUNT(*) FROM pragma_journal_mode WHERE journal_mode = 'wal'"), 1);
    }
    {
        auto db = Database::open(path);
        ASSERT_TRUE(db.has_value());
        EXPECT_EQ(count(**db, "SELECT COUNT(*) FROM accounts"), 1);
        // A higher user_version makes the file look as if a newer server wrote it. The next open
        // must refuse it and name that version in its error message.
        ASSERT_TRUE(execute(**db, "PRAGMA user_version = 99"));
    }
    auto refused = Database::open(path);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().message().find("esquema 99"), std::string::npos);
}

TEST(DatabaseFile, RefusesControlWithoutViewAndASecondPendingRequest) {
    auto db = Database::open(":memory:");
    ASSERT_TRUE(db.has_value());
    // Request 1 is already pending from device 1 to device 2, so a second pending request for the
    // same pair must be rejected.
    ASSERT_TRUE(execute(**db,
                        "INSERT INTO accounts VALUES (1, 'a', 'a@b.com', 'A', 'h', 1, 0);"
                        "INSERT INTO devices VALUES (1, 'd1', '100000001', 'k', 'f1', 'n', 'p', x'01', 1, 0, 0, 0);"
                        "INSERT INTO devices VALUES (2, 'd2', '100000002', 'k', 'f2', 'n', 'p', x'02', 1, 0, 0, 0);"
                        "INSERT INTO connection_requests (id, uuid, account_id, source_device_id, target_device_id, "
                        "status, created_at, expires_at) VALUES (1, 'r1', 1, 1, 2, 'pending', 0, 60);"));
    // The rules hold in the schema itself, whatever a handler might do.
    EXPECT_FALSE(execute(**db, "INSERT INTO connection_requests (uuid, account_id, source_device_id, target_device_id, "
                               "status, created_at, expires_at) VALUES ('r2', 1, 1, 2, 'pending', 0, 60)"));
    // A session that grants control_input without view_screen is rejected by the table itself.
    EXPECT_FALSE(execute(**db, "INSERT INTO sessions (uuid, request_id, host_device_id, controller_device_id, status, "
                               "view_screen, control_input, created_at) VALUES ('s', 1, 2, 1, 'active', 0, 1, 0)"));
}

TEST(PasswordHash, IsSaltedSlowAndChecked) {
    auto stored = coordinator::hashPassword("senha correta", coordinator::defaultPasswordIterations);
    ASSERT_TRUE(stored.has_value());
    // The stored record is the algorithm, the iteration count and then the encoded salt and hash,
    // joined by '$'.
    EXPECT_TRUE(stored->starts_with("pbkdf2-sha256$600000$"));
    EXPECT_TRUE(coordinator::verifyPassword("senha correta", *stored));

    // The rest with a cheap cost: the checks do not depend on it.
    auto cheap = coordinator::hashPassword("outra", 1000).value();
    EXPECT_NE(cheap, coordinator::hashPassword("outra", 1000).value());  // a salt of its own
    EXPECT_TRUE(coordinator::verifyPassword("outra", cheap));
    std::string tampered = cheap;
    // Flipping the last character between '0' and '1' keeps the length but breaks the hash.
    tampered.back() = tampered.back() == '0' ? '1' : '0';
    // "pbkdf2-sha256$1000$" is 19 characters, so cheap.substr(19) is the salt and hash. The last
    // entry is therefore the same record with its iteration count set to 0. The others are the
    // altered hash, undecodable fields, text without the format, and a truncated record.
    for (const std::string& bad : {tampered, std::string("pbkdf2-sha256$1000$zz$zz"), std::string("texto puro"),
                                   cheap.substr(0, cheap.size() - 1), std::string("pbkdf2-sha256$0$") + cheap.substr(19)})
        EXPECT_FALSE(coordinator::verifyPassword("outra", bad)) << bad;
    // The password check is case-sensitive.
    EXPECT_FALSE(coordinator::verifyPassword("Outra", cheap));
}

TEST(RateLimiter, CountsEventsInASlidingWindowPerKey) {
    ManualClock clock;
    coordinator::RateLimiter limiter(clock);
    // Trace with {2, 10}: events at t=0 and t=5 fill the window, and a third at t=5 is refused. At
    // t=10 the t=0 event drops out, leaving room for exactly one more, which also shows the
    // refused event was not counted.
    const coordinator::Limit limit{2, 10};
    EXPECT_TRUE(limiter.allow("login", "10.0.0.1", limit));
    clock.advance(5);
    EXPECT_TRUE(limiter.allow("login", "10.0.0.1", limit));
    EXPECT_FALSE(limiter.allow("login", "10.0.0.1", limit));
    EXPECT_TRUE(limiter.allow("login", "10.0.0.2", limit));     // another key
    EXPECT_TRUE(limiter.allow("register", "10.0.0.1", limit));  // another scope
    clock.advance(5);  // the first event leaves the window
    EXPECT_TRUE(limiter.allow("login", "10.0.0.1", limit));
    EXPECT_FALSE(limiter.allow("login", "10.0.0.1", limit));
}

TEST(Housekeeping, AppliesExpiryAndDropsWhatIsNoLongerNeeded) {
    auto db = Database::open(":memory:");
    ASSERT_TRUE(db.has_value());
    // Each row's time is set just before, at, or after now = 1,000,000.
    const coordinator::Seconds now = 1'000'000;
    std::string t = std::to_string(now);
    // Expected outcome: of the two tokens, one dated now and one dated now+100, a single one
    // survives. The expired verification goes. Request 1 becomes expired. The challenge goes.
    // Session 1, hosted by the absent device 2, fails while session 2 between live devices stays
    // active. The signal from now-4000 is dropped under the default Policy.
    ASSERT_TRUE(execute(
        **db,
        "INSERT INTO accounts VALUES (1, 'a', 'a@b.com', 'A', 'h', 1, 0);"
        "INSERT INTO account_tokens VALUES (1, x'01', 1, 0, " + t + "), (2, x'02', 1, 0, " + t + " + 100);"
        "INSERT INTO email_verifications VALUES (x'03', 1, " + t + " - 1);"
        // Device 1 is alive, device 2 dropped out of presence.
        "INSERT INTO devices VALUES (1, 'd1', '100000001', 'k', 'f1', 'n', 'p', x'11', 1, 0, 0, " + t + " + 60);"
        "INSERT INTO devices VALUES (2, 'd2', '100000002', 'k', 'f2', 'n', 'p', x'12', 1, 0, 0, " + t + " - 1);"
        "INSERT INTO devices VALUES (3, 'd3', '100000003', 'k', 'f3', 'n', 'p', x'13', 1, 0, 0, " + t + " + 60);"
        "INSERT INTO connection_requests (id, uuid, account_id, source_device_id, target_device_id, status, "
        "created_at, expires_at) VALUES (1, 'r1', 1, 1, 3, 'pending', 0, " + t + " - 1), "
        "(2, 'r2', 1, 1, 2, 'accepted', 0, 60), (3, 'r3', 1, 3, 1, 'accepted', 0, 60);"
        "INSERT INTO challenges VALUES (1, 'n', 's', NULL, NULL, 0);"
        "INSERT INTO sessions (id, uuid, request_id, host_device_id, controller_device_id, status, created_at) "
        "VALUES (1, 's1', 2, 2, 1, 'active', 0), (2, 's2', 3, 1, 3, 'active', 0);"
        "INSERT INTO signals (session_id, from_role, kind, payload, size, created_at) VALUES "
        "(2, 'host', 'offer', '{}', 2, " + t + " - 4000), (2, 'host', 'answer', '{}', 2, " + t + ");"));

    ASSERT_TRUE(coordinator::runMaintenance(**db, now, coordinator::Policy{}));
    EXPECT_EQ(count(**db, "SELECT COUNT(*) FROM connection_requests WHERE id = 1 AND status = 'expired'"), 1);
    EXPECT_EQ(count(**db, "SELECT COUNT(*) FROM challenges"), 0);
    EXPECT_EQ(count(**db, "SELECT COUNT(*) FROM sessions WHERE id = 1 AND status = 'failed'"), 1);
    EXPECT_EQ(count(**db, "SELECT COUNT(*) FROM sessions WHERE id = 2 AND status = 'active'"), 1);
    EXPECT_EQ(count(**db, "SELECT COUNT(*) FROM account_tokens"), 1);
    EXPECT_EQ(count(**db, "SELECT COUNT(*) FROM email_verifications"), 0);
    EXPECT_EQ(count(**db, "SELECT COUNT(*) FROM signals"), 1);  // only the recent one
}

}  // namespace
}  // namespace quillmora::testing
