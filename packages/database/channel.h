#pragma once
// The name of a plugin's channel, shared by the App-side package and the native plugin.

namespace packages {

// The SQLite statements.
inline constexpr const char* kSqliteChannel = "vintrel/sqlite";

}  // namespace packages
