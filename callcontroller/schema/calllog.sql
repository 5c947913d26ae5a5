-- The call log: one row per logged call. The call controller creates no table; this file makes an empty
-- database of that shape.
CREATE TABLE Log (
  "Date/Time" DATETIME,
  OrgID INTEGER,
  GroupID INTEGER,
  UserID INTEGER,
  PositionNumber TEXT,
  PositionName TEXT,
  OtherPartyNumber TEXT,
  OtherPartyName TEXT,
  OtherPartyCompany TEXT,
  RedirectNumber TEXT,
  RedirectName TEXT,
  Status TEXT,
  Direction TEXT,
  Disconnect INTEGER,
  Ring INTEGER,
  Connect INTEGER,
  Hold INTEGER,
  Notes TEXT
);
CREATE INDEX LogDateTime ON Log ("Date/Time");
