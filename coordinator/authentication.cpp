/*
 * Turns bearer tokens into device or account records. Tokens are matched by their digest: device
 * tokens against `devices.presence_token_hash`, account tokens against unexpired `account_tokens`
 * rows. A successful device check also extends the device's presence, writing at most once per
 * renewal interval. `authenticatePair` needs both tokens, a device token in Authorization and an
 * account token in X-Quillmora-Account, and both must belong to the same verified account.
 * `readDevice` relies on the column order of `deviceColumns`.
 */
#include "coordinator/authentication.h"

#include <cctype>

#include "coordinator/identifiers.h"

namespace quillmora::coordinator {
namespace {

// The token of "Authorization: Bearer <token>"; empty when absent, nullopt when the
// header is present but not a single bearer token of the right shape.
std::optional<std::string> bearerToken(const ApiRequest& request, bool& present) {
    auto values = request.headerValues("authorization");
    // Any Authorization header counts as present, even when it is repeated and therefore refused
    // below.
    present = !values.empty();
    if (values.size() != 1) return std::nullopt;
    std::string_view value = values.front();
    constexpr std::string_view scheme = "bearer ";
    // A value no longer than "bearer " has no token after the scheme.
    if (value.size() <= scheme.size()) return std::nullopt;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(value[i])) != scheme[i]) return std::nullopt;
    std::string_view token = value.substr(scheme.size());
    if (!wellFormedToken(token)) return std::nullopt;
    return std::string(token);
}

Checked<DeviceRecord> deviceByToken(const std::string& token, Connection& db, Services& services) {
    auto digest = tokenDigest(token);
    auto statement = orInternal(services, db.prepare(std::string("SELECT ") + deviceColumns +
                                                     " FROM devices d WHERE d.presence_token_hash = ?1"));
    if (!statement) return std::unexpected(statement.error());
    statement->bindBlob(1, digest);
    auto row = orInternal(services, statement->step());
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::unexpected(Reply::refusal(401, "unauthorized"));
    return readDevice(*statement);
}

// Any request made with the presence token shows the device alive.
Checked<DeviceRecord> renewPresence(DeviceRecord device, Connection& db, Services& services) {
    Seconds now = services.clock.now();
    const auto& policy = services.policy;
    // `presenceExpiresAt - presenceWindow` is the time of the last renewal. For example, with a
    // window of 300 and an interval of 60, a renewal at 1000 sets expiry 1300; at now = 1050 the
    // check gives 1060 > 1050, so there is no write. At 1060 the row is renewed.
    if (device.presenceExpiresAt - policy.presenceWindow + policy.presenceRenewalInterval > now)
        return device;
    auto statement =
        orInternal(services, db.prepare("UPDATE devices SET presence_expires_at = ?1 WHERE id = ?2"));
    if (!statement) return std::unexpected(statement.error());
    statement->bindInt(1, now + policy.presenceWindow).bindInt(2, device.id);
    if (auto ran = orInternal(services, statement->run()); !ran) return std::unexpected(ran.error());
    // The in-memory record is updated too, so the caller sees the new expiry.
    device.presenceExpiresAt = now + policy.presenceWindow;
    return device;
}

Checked<AccountRecord> accountByToken(const std::string& token, Connection& db, Services& services) {
    auto statement = orInternal(
        services,
        db.prepare("SELECT a.id, a.uuid, a.email, a.name, a.email_verified, t.id, t.expires_at "
                   "FROM account_tokens t JOIN accounts a ON a.id = t.account_id "
                   "WHERE t.token_hash = ?1 AND t.expires_at > ?2"));
    if (!statement) return std::unexpected(statement.error());
    statement->bindBlob(1, tokenDigest(token)).bindInt(2, services.clock.now());
    auto row = orInternal(services, statement->step());
    if (!row) return std::unexpected(row.error());
    // Unknown and expired tokens get the same refusal.
    if (!*row) return std::unexpected(Reply::refusal(401, "account_auth_required"));
    AccountRecord account;
    account.id = statement->integer(0);
    account.uuid = statement->text(1);
    account.email = statement->text(2);
    account.name = statement->text(3);
    account.emailVerified = statement->integer(4) != 0;
    account.tokenID = statement->integer(5);
    account.tokenExpiresAt = statement->integer(6);
    return account;
}

}  // namespace

// Reads nine columns starting at `first`, in the order of `deviceColumns`. A NULL account column
// leaves `accountID` empty, meaning the device is unlinked.
DeviceRecord readDevice(const Statement& row, int first) {
    DeviceRecord device;
    device.id = row.integer(first + 0);
    device.uuid = row.text(first + 1);
    device.quillmoraID = row.text(first + 2);
    device.publicKey = row.text(first + 3);
    device.fingerprint = row.text(first + 4);
    device.name = row.text(first + 5);
    device.platform = row.text(first + 6);
    if (!row.isNull(first + 7)) device.accountID = row.integer(first + 7);
    device.presenceExpiresAt = row.integer(first + 8);
    return device;
}

// Strict comparison: presence that expires at exactly `now` counts as offline.
bool deviceOnline(const DeviceRecord& device, Seconds now) { return device.presenceExpiresAt > now; }

Checked<DeviceRecord> authenticateDevice(const ApiRequest& request, Connection& db, Services& services) {
    bool present = false;
    auto token = bearerToken(request, present);
    // A missing header asks for device authentication; a present but malformed one is simply
    // unauthorized.
    if (!present) return std::unexpected(Reply::refusal(401, "device_auth_required"));
    if (!token) return std::unexpected(Reply::refusal(401, "unauthorized"));
    auto device = deviceByToken(*token, db, services);
    if (!device) return device;
    return renewPresence(std::move(*device), db, services);
}

Checked<AccountRecord> authenticateAccount(const ApiRequest& request, Connection& db, Services& services) {
    bool present = false;
    auto token = bearerToken(request, present);
    // Unlike the device case, a missing header and a malformed one get the same refusal, so
    // `present` is not used.
    if (!token) return std::unexpected(Reply::refusal(401, "account_auth_required"));
    return accountByToken(*token, db, services);
}

Checked<PairCaller> authenticatePair(const ApiRequest& request, Connection& db, Services& services) {
    auto device = authenticateDevice(request, db, services);
    if (!device) return std::unexpected(device.error());

    // Exactly one account-token header is accepted; none or several are refused.
    auto values = request.headerValues("x-quillmora-account");
    if (values.size() != 1 || !wellFormedToken(values.front()))
        return std::unexpected(Reply::refusal(401, "account_auth_required"));
    auto account = accountByToken(std::string(values.front()), db, services);
    if (!account) return std::unexpected(account.error());

    // An unlinked device has an empty `accountID`, which never equals an account ID, so it is
    // refused here too.
    if (device->accountID != account->id)
        return std::unexpected(Reply::refusal(403, "account_device_not_authorized"));
    if (!account->emailVerified)
        return std::unexpected(Reply::refusal(403, "email_verification_required"));
    return PairCaller{std::move(*device), std::move(*account)};
}

}  // namespace quillmora::coordinator
