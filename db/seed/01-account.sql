-- Two login accounts (see README.md; "wingmate" and "gamemaster" have files of their own). The plain password is hashed and cleared by the first login.
INSERT INTO account (accountID, accountName, password, hash, role, online, banned, logonCount, lastLogin) VALUES
  (1, 'tester', 'tester123', NULL, 4611686018427387904, 0, 0, 0, NULL),
  (2, 'banned', 'tester123', NULL, 4611686018427387904, 0, 1, 0, NULL);
