-- The corporate directory: directory.sql, then this. The own contact is read by LoginName, the searches go by
-- name prefix.
CREATE INDEX DirectoryLoginName ON Directory (LoginName);
CREATE INDEX DirectoryDisplayName ON Directory (DisplayName);
CREATE INDEX DirectoryFirstName ON Directory (FirstName);
CREATE INDEX DirectoryLastName ON Directory (LastName);
