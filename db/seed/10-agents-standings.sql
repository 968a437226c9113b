-- Where the two agents sit.
INSERT INTO characterStatic (characterID, stationID, corporationID, gender) VALUES
  (3008001, 60004420, 1000044, 1),
  (3008002, 60004421, 1000045, 0);

INSERT INTO npcStandings (fromID, toID, standing) VALUES
  (500001, 500002, 2.5),
  (500002, 500001, 1.5),
  (500003, 500004, -4),
  (1000044, 500001, 6);

INSERT INTO crpStandings (corporationID, toID, standing) VALUES
  (1000044, 1000046, -1.5);
