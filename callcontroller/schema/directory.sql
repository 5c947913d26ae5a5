-- The table Directory of both directory files, the corporate and the personal one: one row per contact. The
-- call controller creates no table; these files make empty databases of the shape the suite's programs query.
CREATE TABLE Directory (
  ID INTEGER PRIMARY KEY,
  DisplayName TEXT COLLATE NOCASE,
  FirstName TEXT COLLATE NOCASE,
  LastName TEXT COLLATE NOCASE,
  Company TEXT,
  Department TEXT,
  BusinessPhone TEXT,
  BusinessPhone2 TEXT,
  HomePhone TEXT,
  Mobile TEXT,
  Email TEXT,
  IMAddress TEXT,
  SMSAddress TEXT,
  Availability TEXT,
  Location TEXT,
  Message TEXT,
  LoginName TEXT,
  Custom1 TEXT,
  Custom2 TEXT,
  Custom3 TEXT,
  voicemail TEXT,
  TelPassword TEXT,
  DISAPassword TEXT
);
-- The caller look-up compares the four number columns.
CREATE INDEX DirectoryBusinessPhone ON Directory (BusinessPhone);
CREATE INDEX DirectoryBusinessPhone2 ON Directory (BusinessPhone2);
CREATE INDEX DirectoryHomePhone ON Directory (HomePhone);
CREATE INDEX DirectoryMobile ON Directory (Mobile);
-- The company list looks up one company and orders its people by name; the call controller adds this index to a
-- file that lacks it when it opens the directory.
CREATE INDEX DirectoryCompany ON Directory (Company, DisplayName);
