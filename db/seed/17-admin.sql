-- A game master's login account (see README.md): the player role, the slash-window bit 0x8 and the GM
-- command bit 0x20. The password is stored as its hash only; no plain password is kept.
INSERT INTO account (accountID, accountName, password, hash, role, online, banned, logonCount, lastLogin) VALUES
  (90, 'gamemaster', '', UNHEX('b1c234a15c1226581e407b10ca8990fd7a9daaae'), 4611686018427387944, 0, 0, 0, NULL);

