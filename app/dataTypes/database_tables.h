#pragma once
// The local database: its file, its version and the statements that create its four tables.
#include <array>
#include <cstdint>

namespace app {

inline constexpr const char* kDatabaseFileName = "test.db";
inline constexpr int64_t kDatabaseVersion = 1;

// Deliberately without IF NOT EXISTS: a second run fails on each existing table, which the
// database service logs and passes over.
inline constexpr const char* kCreateSubmittedFormsTable =
    "CREATE TABLE submitted_forms(submitted_form_id TEXT UNIQUE, form_id TEXT, form_name TEXT, submitted_by TEXT, "
    "form_data TEXT, submission_time TEXT, form_type TEXT, local_data INTEGER)";
inline constexpr const char* kCreateSitesTable =
    "CREATE TABLE sites(site_id TEXT UNIQUE, site_name TEXT, address TEXT)";
inline constexpr const char* kCreateFormsTable =
    "CREATE TABLE forms(form_id TEXT UNIQUE, form_name TEXT, form_type TEXT, questions TEXT, sections TEXT)";
inline constexpr const char* kCreatePendingSubmissionsTable =
    "CREATE TABLE pending_submissions( primary_key INTEGER PRIMARY KEY AUTOINCREMENT,submitted_form_id TEXT, "
    "form_id TEXT, form_name TEXT, submitted_by TEXT, mapped_answers TEXT, submission_time TEXT, form_type TEXT, "
    "latitude REAL, longitude REAL, images_to_upload TEXT)";

// In the order they are run.
inline constexpr std::array<const char*, 4> kTableCreationStatements = {
    kCreateSubmittedFormsTable, kCreateSitesTable, kCreateFormsTable, kCreatePendingSubmissionsTable};

}  // namespace app
