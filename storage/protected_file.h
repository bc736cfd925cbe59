#pragma once
// The protected files: a record's JSON text sealed for the current user, saved by
// replacing the file atomically and loaded back. The records (identity, account
// session, vault) differ only in the names and messages of their ProtectedFileRule.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"
#include "storage/data_folder.h"

namespace quillmora {

// Protects (true) or unprotects (false) data for the current user of `folder`.
// Fails with "dados criptograficos vazios" for empty input, "proteção do Windows
// indisponível: %w" when the protection refuses, "resposta DPAPI vazia" for no output.
Result<Bytes> dpapi(const DataFolder& folder, ByteView data, bool protect);

struct ProtectedFileRule {
    std::string_view temporaryPattern;  // "identity-*.tmp": "*" becomes a random number
    std::string_view moveFailure;       // "...: %w" around the move error; empty: that error unchanged
    std::string_view openFailure;       // "...: %w" around the error of a file that cannot be unprotected
    bool writeThrough = true;           // the move reaches the disk before the save returns
};

// Seals `json` and replaces `target` with it: the old file stays whole until the
// final move, and the temporary file is removed on every way out.
Result<void> saveProtected(const DataFolder& folder, const std::filesystem::path& target,
                           std::string_view json, const ProtectedFileRule& rule);

// The unsealed JSON text of `target`; nullopt when the file does not exist. Never
// creates, changes or removes anything.
Result<std::optional<std::string>> loadProtected(const DataFolder& folder, const std::filesystem::path& target,
                                                 const ProtectedFileRule& rule);

}  // namespace quillmora
