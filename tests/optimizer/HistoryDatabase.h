/*
 * Builds small SQLite databases with a known number of free pages and reads that number back. All
 * access goes through one helper that runs the sqlite3 tool and returns what it prints. A failed
 * command is recorded as a test failure, but the caller goes on.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/linux/PosixProcessLauncher.h"

namespace velmo::optimizer::testing {

// The system's sqlite3, as the browsers' databases are read and written outside Velmo.
inline std::string sqlite(const std::filesystem::path& database, const std::string& sql) {
    platform::ProcessRequest request;
    request.executable = "/usr/bin/sqlite3";
    // Naming an empty init file keeps a personal ~/.sqliterc from changing the printed format.
    request.arguments = {"-init", "/dev/null", database.string(), sql};
    request.timeout = std::chrono::seconds(30);
    const auto result = platform::linux_impl::PosixProcessLauncher().run(request);
    EXPECT_TRUE(result.succeeded()) << sql;
    return result.standardOutput;
}

// A database of 100 pages of 1024 bytes, the given number of them free.
inline void makeDatabase(const std::filesystem::path& database, int freePages) {
    std::filesystem::create_directories(database.parent_path());
    const auto rows = [](const std::string& table, int count) {
        return "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i<" +
               std::to_string(count) + ") INSERT INTO " + table + " SELECT zeroblob(900) FROM c;";
    };
    // A 900-byte row takes a 1024-byte page to itself. With freePages 10, one schema page, two
    // table roots, 10 rows in gone and 87 in keep make 100 pages; the DELETE frees the 10 but not
    // gone's root.
    sqlite(database, "PRAGMA page_size=1024; CREATE TABLE keep(x); CREATE TABLE gone(x); " +
                         rows("gone", freePages) + rows("keep", 97 - freePages) + " DELETE FROM gone;");
    ASSERT_EQ(sqlite(database, "PRAGMA page_count; PRAGMA freelist_count;"),
              "100\n" + std::to_string(freePages) + "\n");
}

inline int freePagesOf(const std::filesystem::path& database) {
    return std::stoi(sqlite(database, "PRAGMA freelist_count;"));
}

}  // namespace velmo::optimizer::testing
