// A private folder per test with the suite's database files, and a connection to each.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/database/database.h"
#include "testing/database/peer_databases.h"
#include "testing/fixtures.h"

namespace dbtest {

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directoryFile = root.path() / "Directory.db";
    logFile = root.path() / "CallLog.db";
    testing_support::MakeDirectoryDatabase(directoryFile);
    testing_support::MakeLogDatabase(logFile);
    directory.SetConnectionString(platform::database::JetConnectionString(directoryFile.string()));
    directory.Open();
    log.SetConnectionString(platform::database::JetConnectionString(logFile.string()));
    log.Open();
  }

  // The named fields of every row of a result, as text.
  static std::vector<std::vector<std::string>> FieldRows(platform::database::Recordset& result,
                                                    const std::vector<std::string>& fields) {
    std::vector<std::vector<std::string>> rows;
    for (result.First(); !result.Eof(); result.Next()) {
      std::vector<std::string> row;
      for (const std::string& field : fields) row.push_back(result.FieldText(field));
      rows.push_back(std::move(row));
    }
    return rows;
  }

  testing_support::TempRoot root;
  std::filesystem::path directoryFile, logFile;
  platform::database::Connection directory, log;
};

}  // namespace dbtest
