// Database files with the tables that the suite's programs query, and a few known rows, made with SQLite
// directly (not through the layer under test).
//
// Directory (ID, DisplayName, FirstName, LastName, Company, Department, BusinessPhone, BusinessPhone2, HomePhone,
//   Mobile, Email, IMAddress, SMSAddress, Availability, Location, Message, LoginName, Custom1, Custom2, Custom3,
//   voicemail, TelPassword, DISAPassword):
//   12 "John Doe" (LoginName jdoe, BusinessPhone 2001, BusinessPhone2 2011, HomePhone 5551001, Mobile 5552001)
//   13 "Kim O'Hara" (LoginName o'hara, BusinessPhone 2002, HomePhone 5551002, Mobile 5552002)
//   14 "Acme Front Desk" (no LoginName, BusinessPhone 5550100)
// Users (ID, OrgID, LoginName, Password, FK_UserTypeID, DisplayName, Description):
//   7 jdoe/secret type 2, 8 o'hara/p'w type 1, 9 nophone/x type 1 (no phone, no group)
// UserType (ID, UserType, TypeName): 1 Agent, 2 Supervisor. Groups (ID, GroupName): 1 Sales, 2 Support, 3 Admin.
// UserGroups (ID, FK_UserID, FK_GroupID): 7 in Sales, 8 in Support.
// Phones (ID, PhoneSysID, PhoneName, PhonePassword, RouterIPAddr, PhoneMACAddr, MainNumber):
//   1 SEP0001 (2001), 2 SEP0002 (2002). UserPhones (ID, FK_UserID, FK_PhoneID): 7-1, 8-2.
// Speed (ID, OrgID, FK_UsersID, Name, Number): user 7: Office 2001, Bank 5550100, Mum 5550199, Zoo 5550123;
//   user 8: Helpdesk 2100.
// Rules (LocationID, OrdID, UserID, RuleID, EnableRule BOOLEAN, ActionID, PhoneNumber, EmailAddress, StatusID,
//   EventTypeID): two rules of location '120', one of '121'.
// Log: the call-log columns, "Date/Time" declared DATETIME; no rows.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// The suite's three files, empty, made from the schema the suite ships (callcontroller/schema).
enum class SchemaFile { Corporate, Personal, CallLog };
void MakeSchemaDatabase(const std::filesystem::path& file, SchemaFile kind);

// Adds `rows` contacts to the table Directory of a file made from the schema: row i (from 1) has ID i,
// DisplayName "Person i", FirstName "First<i>", LastName "Last<i>", Company "Company <i % 500>", Department
// "Dept <i % 20>", BusinessPhone "2" and i in six digits, HomePhone "5…", Mobile "7…", voicemail "3…", Email
// "p<i>@example.com", LoginName "user<i>".
void FillDirectory(const std::filesystem::path& file, int rows);

// A file with every table above except Log.
void MakeDirectoryDatabase(const std::filesystem::path& file);
// A file with the table Log.
void MakeLogDatabase(const std::filesystem::path& file);
// Runs statements on a file; the test fails on an error.
void ExecSql(const std::filesystem::path& file, const std::string& sql);
// The rows of a select, each value as SQLite's own text (NULL as "<null>").
std::vector<std::vector<std::string>> QueryRows(const std::filesystem::path& file, const std::string& sql);

}  // namespace testing_support
