-- The personal directory: directory.sql, then this: the user's speed dials and rules, and the accounts with their
-- phones and groups.
CREATE TABLE Speed (ID INTEGER PRIMARY KEY, OrgID INTEGER, FK_UsersID INTEGER, Name TEXT, Number TEXT);
CREATE INDEX SpeedUser ON Speed (FK_UsersID);
CREATE TABLE Rules (
  LocationID TEXT,
  OrdID INTEGER,
  UserID INTEGER,
  RuleID INTEGER,
  EnableRule BOOLEAN,
  ActionID INTEGER,
  PhoneNumber TEXT,
  EmailAddress TEXT,
  StatusID INTEGER,
  EventTypeID INTEGER
);
CREATE TABLE Groups (ID INTEGER PRIMARY KEY, GroupName TEXT);
CREATE TABLE Users (
  ID INTEGER PRIMARY KEY,
  OrgID INTEGER,
  LoginName TEXT COLLATE NOCASE,
  Password TEXT,
  FK_UserTypeID INTEGER,
  DisplayName TEXT,
  Description TEXT
);
CREATE TABLE UserType (ID INTEGER PRIMARY KEY, UserType INTEGER, TypeName TEXT);
CREATE TABLE UserGroups (ID INTEGER PRIMARY KEY, FK_UserID INTEGER, FK_GroupID INTEGER);
CREATE TABLE Phones (
  ID INTEGER PRIMARY KEY,
  PhoneSysID INTEGER,
  PhoneName TEXT,
  PhonePassword TEXT,
  RouterIPAddr TEXT,
  PhoneMACAddr TEXT,
  MainNumber TEXT
);
CREATE TABLE UserPhones (ID INTEGER PRIMARY KEY, FK_UserID INTEGER, FK_PhoneID INTEGER);
