#pragma once
// The database schema and its version (PRAGMA user_version). A new file gets the
// current schema; a file from a newer server is refused rather than misread.

#include "common/result.h"

namespace quillmora::coordinator {

class Connection;

inline constexpr int schemaVersion = 1;

Result<void> migrateSchema(Connection& connection);

}  // namespace quillmora::coordinator
