-- The divisions of the NPC corporations, and a better clone than the standard one.

INSERT INTO crpNPCDivisions (divisionID, divisionName, description, leaderType) VALUES
  (1, 'Accounting',     'Keeps the books of the corporation.',       'Chief Accountant'),
  (2, 'Administration', 'Runs the offices and the paperwork.',        'Chief Administrator'),
  (3, 'Security',       'Guards the lanes and the stations.',         'Security Chief'),
  (4, 'Mining',         'Works the belts and the ore refineries.',    'Chief Foreman');

INSERT INTO invTypes (typeID, groupID, categoryID, typeName, description, radius, mass, volume, capacity, portionSize,
                      raceID, basePrice, published, marketGroupID, graphicID, iconID) VALUES
  (9942, 23, 5, 'Improved Clone', 'A clone that keeps more of what its pilot learnt.', 1, 0, 1, 0, 1, NULL,
   28000, 1, NULL, NULL, 33);
