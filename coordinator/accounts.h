#pragma once
// Creating accounts (portal and admin command) and verifying their e-mail.

#include <expected>
#include <string>

#include "coordinator/clock.h"
#include "coordinator/database.h"

namespace quillmora::coordinator {

struct NewAccount {
    std::string name;
    std::string email;
    std::string password;
    bool verified = false;
};

struct CreatedAccount {
    std::string uuid;
    std::string email;               // as stored (normalised)
    std::string verificationToken;   // empty when the account was created verified
};

struct AccountProblem {
    enum class Kind { invalidInput, emailTaken, internal };
    Kind kind = Kind::internal;
    std::string message;  // Portuguese, for the page or the terminal
};

inline constexpr std::size_t minimumPasswordBytes = 10;
inline constexpr std::size_t maximumPasswordBytes = 128;  // the program sends at most 128

std::expected<CreatedAccount, AccountProblem> createAccount(Database& db, const Clock& clock,
                                                            const NewAccount& account, int iterations,
                                                            Seconds verificationLifetime);

// Marks the e-mail of the token's account as verified and spends the token. False
// for an unknown, spent or expired token.
Result<bool> verifyEmail(Database& db, const Clock& clock, const std::string& token);

}  // namespace quillmora::coordinator
