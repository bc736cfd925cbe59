#include "coordinator/schema.h"

#include <string>

#include "coordinator/database.h"

namespace quillmora::coordinator {
namespace {

// Times are whole seconds since the Unix epoch. Secrets (presence tokens, account
// tokens, e-mail verification tokens) are kept only as SHA-256 digests.
constexpr const char* schemaV1 = R"sql(
CREATE TABLE accounts (
    id              INTEGER PRIMARY KEY,
    uuid            TEXT    NOT NULL UNIQUE,
    email           TEXT    NOT NULL UNIQUE,
    name            TEXT    NOT NULL,
    password_hash   TEXT    NOT NULL,
    email_verified  INTEGER NOT NULL DEFAULT 0 CHECK (email_verified IN (0, 1)),
    created_at      INTEGER NOT NULL
);

CREATE TABLE account_tokens (
    id          INTEGER PRIMARY KEY,
    token_hash  BLOB    NOT NULL UNIQUE,
    account_id  INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    created_at  INTEGER NOT NULL,
    expires_at  INTEGER NOT NULL
);
CREATE INDEX account_tokens_by_expiry ON account_tokens(expires_at);

CREATE TABLE email_verifications (
    token_hash  BLOB    PRIMARY KEY,
    account_id  INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    expires_at  INTEGER NOT NULL
);

CREATE TABLE devices (
    id                   INTEGER PRIMARY KEY,
    uuid                 TEXT    NOT NULL UNIQUE,
    quillmora_id         TEXT    NOT NULL UNIQUE,
    public_key           TEXT    NOT NULL,
    fingerprint          TEXT    NOT NULL UNIQUE,
    device_name          TEXT    NOT NULL,
    platform             TEXT    NOT NULL,
    presence_token_hash  BLOB    NOT NULL UNIQUE,
    account_id           INTEGER REFERENCES accounts(id),
    linked_at            INTEGER,
    registered_at        INTEGER NOT NULL,
    presence_expires_at  INTEGER NOT NULL
);
CREATE INDEX devices_by_account ON devices(account_id);

CREATE TABLE connection_requests (
    id                   INTEGER PRIMARY KEY,
    uuid                 TEXT    NOT NULL UNIQUE,
    account_id           INTEGER NOT NULL REFERENCES accounts(id),
    source_device_id     INTEGER NOT NULL REFERENCES devices(id),
    target_device_id     INTEGER NOT NULL REFERENCES devices(id),
    account_token_id     INTEGER,
    status               TEXT    NOT NULL
        CHECK (status IN ('pending', 'accepted', 'rejected', 'cancelled', 'expired')),
    created_at           INTEGER NOT NULL,
    expires_at           INTEGER NOT NULL,
    decided_at           INTEGER
);
-- One pending request per requester and target.
CREATE UNIQUE INDEX one_pending_request
    ON connection_requests(source_device_id, target_device_id) WHERE status = 'pending';
CREATE INDEX pending_requests_by_target
    ON connection_requests(target_device_id, created_at) WHERE status = 'pending';
CREATE INDEX pending_requests_by_expiry
    ON connection_requests(expires_at) WHERE status = 'pending';
CREATE INDEX requests_by_token ON connection_requests(account_token_id) WHERE status = 'pending';

CREATE TABLE sessions (
    id                    INTEGER PRIMARY KEY,
    uuid                  TEXT    NOT NULL UNIQUE,
    request_id            INTEGER NOT NULL UNIQUE REFERENCES connection_requests(id),
    host_device_id        INTEGER NOT NULL REFERENCES devices(id),
    controller_device_id  INTEGER NOT NULL REFERENCES devices(id),
    status                TEXT    NOT NULL
        CHECK (status IN ('negotiating', 'active', 'ended', 'failed')),
    view_screen           INTEGER NOT NULL DEFAULT 0 CHECK (view_screen IN (0, 1)),
    control_input         INTEGER NOT NULL DEFAULT 0 CHECK (control_input IN (0, 1)),
    created_at            INTEGER NOT NULL,
    closed_at             INTEGER,
    -- Control never without view.
    CHECK (control_input = 0 OR view_screen = 1)
);
CREATE INDEX sessions_by_closing ON sessions(closed_at) WHERE closed_at IS NOT NULL;

-- Signaling messages; AUTOINCREMENT keeps ids growing even after deletions, so a
-- poll cursor never sees an old id again.
CREATE TABLE signals (
    id          INTEGER PRIMARY KEY AUTOINCREMENT,
    session_id  INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
    from_role   TEXT    NOT NULL CHECK (from_role IN ('host', 'controller')),
    kind        TEXT    NOT NULL,
    payload     TEXT    NOT NULL,
    size        INTEGER NOT NULL,  -- bytes of payload
    created_at  INTEGER NOT NULL
);
CREATE INDEX signals_by_age ON signals(created_at);
CREATE INDEX signals_by_queue ON signals(session_id, from_role, id);

-- The host's password challenge for one pending request and the requester's proof.
CREATE TABLE challenges (
    request_id  INTEGER PRIMARY KEY REFERENCES connection_requests(id) ON DELETE CASCADE,
    nonce       TEXT    NOT NULL,
    salt        TEXT    NOT NULL,
    proof       TEXT,
    decision    TEXT    CHECK (decision IN ('consumed', 'failed')),
    created_at  INTEGER NOT NULL
);
)sql";

// The fallback to 0 covers a query that yields no row. A fresh SQLite file reports user_version 0,
// which migrateSchema reads as an empty database.
Result<std::int64_t> readVersion(Connection& connection) {
    auto query = connection.prepare("PRAGMA user_version");
    if (!query) return std::unexpected(query.error());
    auto row = query->step();
    if (!row) return std::unexpected(row.error());
    return *row ? query->integer(0) : 0;
}

}  // namespace

Result<void> migrateSchema(Connection& connection) {
    // The write lock is taken before the version is read, so two processes opening a
    // new file at once cannot both create the schema.
    if (auto locked = connection.execute("BEGIN IMMEDIATE"); !locked) return locked;
    auto version = readVersion(connection);
    if (!version) {
        (void)connection.execute("ROLLBACK");
        return std::unexpected(version.error());
    }
    // Example: a file at version 2 opened by this server (version 1) is rolled back, and the
    // message names both numbers, so the tables are never read or written under this server's
    // assumptions.
    if (*version > schemaVersion) {
        (void)connection.execute("ROLLBACK");
        return fail("banco de dados com esquema " + std::to_string(*version) +
                    ", mais novo que este servidor (" + std::to_string(schemaVersion) + ")");
    }
    // Only version 0 runs the script. A file already at version 1 skips this block and commits an
    // empty transaction, which only releases the write lock and leaves the data untouched.
    if (*version == 0) {
        std::string script = schemaV1;
        script += "PRAGMA user_version = " + std::to_string(schemaVersion) + ";";
        if (auto created = connection.execute(script); !created) {
            (void)connection.execute("ROLLBACK");
            return created;
        }
    }
    // The commit can itself fail, and that error is returned unchanged to the caller.
    return connection.execute("COMMIT");
}

}  // namespace quillmora::coordinator
