-- NPC spawns of Cindral (30001409): a raider patrol of three Raider Skiffs (16000, owned and flown by the
-- corporation 1000046) 60 km from the station, back 10 to 15 minutes after the last of them is gone; and
-- a lone raider somewhere on the line from the gate towards the gas planet, who comes with a chance of
-- one half.
INSERT INTO spawnGroups (spawnGroupID, spawnGroupName, formation) VALUES
  (1, 'Raider Patrol', 0),
  (2, 'Lone Raider', 0);

INSERT INTO spawnGroupEntries (spawnGroupID, npcTypeID, quantity, probability, ownerID, corporationID) VALUES
  (1, 16000, 3, 1.0, 1000046, 1000046),
  (2, 16000, 1, 0.5, 1000046, 1000046);

INSERT INTO spawns (spawnID, spawnGroupID, spawnBoundType, spawnTimer, respawnTimeMin, respawnTimeMax,
                    solarSystemID) VALUES
  (1, 1, 0, 0, 600, 900, 30001409),
  (2, 2, 1, 0, 1200, 1800, 30001409);

INSERT INTO spawnBounds (spawnID, pointIndex, x, y, z) VALUES
  (1, 0, 150300160000, 0, 60200050000),
  (2, 0, -229999000000, 0, -159999000000),
  (2, 1, -229000000000, 0, -159000000000);
