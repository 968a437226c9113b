-- Queries of other areas (characters, space, stations, corporations, market, industry) on the
-- tables above, so that their main paths find the seed as they need it.

-- @ CharacterDB::GetLocationCorporationByCareer career 11 [expect=1]
SELECT chrSchools.corporationID, chrSchools.schoolID, corporation.allianceID, corporation.stationID, staStations.solarSystemID, staStations.constellationID, staStations.regionID FROM staStations LEFT JOIN corporation ON corporation.stationID = staStations.stationID LEFT JOIN chrSchools ON corporation.corporationID = chrSchools.corporationID LEFT JOIN careers ON chrSchools.schoolID = careers.schoolID WHERE careers.careerID = 11 AND staStations.stationID = 60004420 AND staStations.solarSystemID = 30001407;

-- @ CharacterDB::GetAttributesFromAncestry [expect=1]
SELECT intelligence, charisma, perception, memory, willpower FROM chrAncestries WHERE ancestryID = 1;

-- @ CharacterDB::GetSkillsByRace [expect=2]
SELECT skillTypeID, levels FROM raceSkills WHERE raceID = 1;

-- @ CharacterDB::GetSkillsByCareer [expect=1]
SELECT skillTypeID, levels FROM careerSkills WHERE careerID = 11;

-- @ CharacterDB::GetSkillsBySpeciality [expect=1]
SELECT skillTypeID, levels FROM specialitySkills WHERE specialityID = 11;

-- @ CharacterDB::load_name_validation_set [expect=2]
SELECT characterID, itemName AS characterName FROM character_ JOIN entity ON characterID = itemID;

-- @ CharacterDB::GetCharacterList [expect=1]
SELECT characterID, itemName AS characterName, 0 AS deletePrepareDateTime, gender, accessoryID, beardID, costumeID, decoID, eyebrowsID, eyesID, hairID, lipstickID, makeupID, skinID, backgroundID, lightID, headRotation1, headRotation2, headRotation3, eyeRotation1, eyeRotation2, eyeRotation3, camPos1, camPos2, camPos3, morph1e, morph1n, morph1s, morph1w, morph2e, morph2n, morph2s, morph2w, morph3e, morph3n, morph3s, morph3w, morph4e, morph4n, morph4s, morph4w FROM character_ LEFT JOIN entity ON characterID = itemID WHERE accountID = 1;

-- @ CharacterDB::GetCharSelectInfo [expect=1]
SELECT itemName AS shortName, bloodlineID, gender, bounty, character_.corporationID, allianceID, title, startDateTime, createDateTime, securityRating, character_.balance, character_.stationID, solarSystemID, constellationID, regionID, petitionMessage, logonMinutes, tickerName, 0 AS worldSpaceID, 'Filler' AS shipName, 606 AS shipTypeID, 0 AS unreadMailCount, 0 AS upcomingEventCount, 0 AS unprocessedNotifications, 14 AS daysLeft, 23 AS userType, 0 AS paperDollState, 0 AS newPaperdollState, 0 AS oldPaperdollState, 1337 AS skillPoints, 0 AS skillQueueEndTime, 0 AS allianceMemberStartDate, 0 AS startDate FROM character_ LEFT JOIN entity ON characterID = itemID LEFT JOIN corporation USING (corporationID) LEFT JOIN bloodlineTypes USING (typeID) WHERE characterID = 140000001;

-- @ CharacterDB::GetCharPublicInfo [expect=1]
SELECT entity.typeID, character_.corporationID, chrBloodlines.raceID, bloodlineTypes.bloodlineID, character_.ancestryID, character_.careerID, character_.schoolID, character_.careerSpecialityID, entity.itemName AS characterName, 0 AS age, character_.createDateTime, character_.gender, character_.characterID, character_.description, character_.corporationDateTime FROM character_ LEFT JOIN entity ON characterID = itemID LEFT JOIN bloodlineTypes USING (typeID) LEFT JOIN chrBloodlines USING (bloodlineID) WHERE characterID = 140000001;

-- @ CharacterDB::GetCharacterData [expect=1]
SELECT character_.corporationID, character_.stationID, character_.solarSystemID, character_.constellationID, character_.regionID, corporation.stationID, character_.corpRole, character_.rolesAtAll, character_.rolesAtBase, character_.rolesAtHQ, character_.rolesAtOther, entity.locationID FROM character_ LEFT JOIN corporation USING (corporationID) LEFT JOIN entity ON entity.itemID = character_.characterID WHERE characterID = 140000001;

-- @ CharacterDB::GetActiveClone [expect=1]
SELECT itemID FROM entity WHERE ownerID = 140000001 AND flag = 400 AND customInfo = 'active';

-- @ ShipDB::GetEffectRowByName [expect=1]
SELECT effectID, effectName, effectCategory, preExpression, postExpression, description, guid, graphicID, isOffensive, isAssistance, durationAttributeID, trackingSpeedAttributeID, dischargeAttributeID, rangeAttributeID, falloffAttributeID, disallowAutoRepeate, published, displayName, isWarpStable, rangeChance, electronicChance, propulsionChance, distribution, sfxName, npcUsageChanceAttributeID, npcActivationChanceAttributeID, fittingUsageChanceAttributeID FROM dgmeffects WHERE effectName = 'turretShot';

-- @ ShipDB::GetShipType [expect=1]
SELECT weaponTypeID, miningTypeID, skillTypeID FROM shipTypes WHERE shipTypeID = 606;

-- @ CommandDB item type [expect=1]
SELECT   invTypes.typeID, invTypes.typeName, invTypes.groupID, invTypes.radius, invGroups.categoryID FROM invTypes  LEFT JOIN invGroups   ON invGroups.groupID = invTypes.groupID WHERE typeID = 1230;

-- @ CommandDB attribute by name [expect=1]
 SELECT  attributeID  FROM dgmAttributeTypes  WHERE attributeName = 'topSpeed' ;

-- @ CommandDB account of a character [expect=1]
 SELECT  AccountID  FROM character_  WHERE characterID = ( SELECT itemID FROM entity WHERE itemName = 'Arlen Voss' );
