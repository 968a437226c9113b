-- Fitting, capacitor, damage and kill values: the attributes modules take from and give to the
-- ships they are fitted to, the damage and resonances of the three layers, and what a kill pays.

INSERT INTO dgmAttributeTypes (attributeID, attributeName, attributeCategory, description, defaultValue, published,
                               unitID, displayName, stackable, highIsGood) VALUES
  (6,    'capacitorNeed',              1, 'Capacitor an activation uses',       0,   1, NULL, 'Activation cost',        1, 0),
  (11,   'powerOutput',                1, 'Power grid of the ship',             0,   1, NULL, 'Power grid',             1, 1),
  (15,   'powerLoad',                  1, 'Power grid in use',                  0,   0, NULL, 'Power load',             1, 0),
  (18,   'charge',                     1, 'Capacitor charge',                   0,   0, NULL, 'Capacitor charge',       1, 1),
  (30,   'power',                      1, 'Power grid a module needs',          0,   1, NULL, 'Power usage',            1, 0),
  (48,   'cpuOutput',                  1, 'CPU of the ship',                    0,   1, NULL, 'CPU',                    1, 1),
  (49,   'cpuLoad',                    1, 'CPU in use',                         0,   0, NULL, 'CPU load',               1, 0),
  (50,   'cpu',                        1, 'CPU a module needs',                 0,   1, NULL, 'CPU usage',              1, 0),
  (55,   'rechargeRate',               1, 'Time the capacitor takes to recharge', 0, 1, 101,  'Capacitor recharge time', 1, 0),
  (64,   'damageMultiplier',           1, 'Damage multiplier of a weapon',      1,   1, 104,  'Damage modifier',        1, 1),
  (80,   'speedBoost',                 1, 'Velocity a module adds',             0,   1, 11,   'Velocity bonus',         1, 1),
  (114,  'emDamage',                   1, 'EM damage',                          0,   1, 113,  'EM damage',              1, 1),
  (116,  'explosiveDamage',            1, 'Explosive damage',                   0,   1, 113,  'Explosive damage',       1, 1),
  (117,  'kineticDamage',              1, 'Kinetic damage',                     0,   1, 113,  'Kinetic damage',         1, 1),
  (118,  'thermalDamage',              1, 'Thermal damage',                     0,   1, 113,  'Thermal damage',         1, 1),
  (252,  'entitySecurityStatusKilledBonus', 1, 'Security gained for the kill',  0,   0, NULL, 'Security bonus',         1, 1),
  (267,  'armorEmDamageResonance',     1, 'Armor EM damage resonance',          1,   1, 104,  'Armor EM resonance',     1, 0),
  (268,  'armorExplosiveDamageResonance', 1, 'Armor explosive damage resonance', 1,  1, 104,  'Armor explosive resonance', 1, 0),
  (269,  'armorKineticDamageResonance', 1, 'Armor kinetic damage resonance',    1,   1, 104,  'Armor kinetic resonance', 1, 0),
  (270,  'armorThermalDamageResonance', 1, 'Armor thermal damage resonance',    1,   1, 104,  'Armor thermal resonance', 1, 0),
  (271,  'shieldEmDamageResonance',    1, 'Shield EM damage resonance',         1,   1, 104,  'Shield EM resonance',    1, 0),
  (272,  'shieldExplosiveDamageResonance', 1, 'Shield explosive damage resonance', 1, 1, 104,  'Shield explosive resonance', 1, 0),
  (273,  'shieldKineticDamageResonance', 1, 'Shield kinetic damage resonance',  1,   1, 104,  'Shield kinetic resonance', 1, 0),
  (274,  'shieldThermalDamageResonance', 1, 'Shield thermal damage resonance',  1,   1, 104,  'Shield thermal resonance', 1, 0),
  (306,  'maxVelocityMultiplier',      1, 'Velocity multiplier of a module',    1,   1, 104,  'Velocity multiplier',    1, 1),
  (481,  'entityKillBounty',           1, 'Bounty paid for the kill',           0,   1, 133,  'Bounty',                 1, 1),
  (796,  'massAddition',               1, 'Mass a module adds',                 0,   1, 2,    'Mass addition',          1, 0),
  (974,  'hullEmDamageResonance',      1, 'Hull EM damage resonance',           1,   1, 104,  'Hull EM resonance',      1, 0),
  (975,  'hullExplosiveDamageResonance', 1, 'Hull explosive damage resonance',  1,   1, 104,  'Hull explosive resonance', 1, 0),
  (976,  'hullKineticDamageResonance', 1, 'Hull kinetic damage resonance',      1,   1, 104,  'Hull kinetic resonance', 1, 0),
  (977,  'hullThermalDamageResonance', 1, 'Hull thermal damage resonance',      1,   1, 104,  'Hull thermal resonance', 1, 0),
  (1076, 'maxVelocityBonus',           1, 'Velocity bonus in percent',          0,   1, 105,  'Velocity bonus',         1, 1),
  (1152, 'upgradeLoad',                1, 'Calibration in use',                 0,   0, NULL, 'Calibration load',       1, 0);

INSERT INTO dgmTypeAttributes (typeID, attributeID, valueInt, valueFloat) VALUES
  -- starter hulls and the capsule: cpu and power grid, a full capacitor, the resonances
  (588, 48, NULL, 120), (588, 11, NULL, 40), (588, 49, NULL, 0), (588, 15, NULL, 0), (588, 18, NULL, 190),
  (596, 48, NULL, 130), (596, 11, NULL, 35), (596, 49, NULL, 0), (596, 15, NULL, 0), (596, 18, NULL, 230),
  (601, 48, NULL, 125), (601, 11, NULL, 38), (601, 49, NULL, 0), (601, 15, NULL, 0), (601, 18, NULL, 210),
  (606, 48, NULL, 140), (606, 11, NULL, 36), (606, 49, NULL, 0), (606, 15, NULL, 0), (606, 18, NULL, 220),
  (670, 48, NULL, 0),   (670, 11, NULL, 0),  (670, 49, NULL, 0), (670, 15, NULL, 0), (670, 18, NULL, 50),
  (588, 271, NULL, 1.0), (588, 272, NULL, 0.5), (588, 273, NULL, 0.6), (588, 274, NULL, 0.8),
  (588, 267, NULL, 0.5), (588, 268, NULL, 0.9), (588, 269, NULL, 0.75), (588, 270, NULL, 0.65),
  (588, 974, NULL, 1.0), (588, 975, NULL, 1.0), (588, 976, NULL, 1.0), (588, 977, NULL, 1.0),
  (596, 271, NULL, 1.0), (596, 272, NULL, 0.5), (596, 273, NULL, 0.6), (596, 274, NULL, 0.8),
  (596, 267, NULL, 0.5), (596, 268, NULL, 0.9), (596, 269, NULL, 0.75), (596, 270, NULL, 0.65),
  (596, 974, NULL, 1.0), (596, 975, NULL, 1.0), (596, 976, NULL, 1.0), (596, 977, NULL, 1.0),
  (601, 271, NULL, 1.0), (601, 272, NULL, 0.5), (601, 273, NULL, 0.6), (601, 274, NULL, 0.8),
  (601, 267, NULL, 0.5), (601, 268, NULL, 0.9), (601, 269, NULL, 0.75), (601, 270, NULL, 0.65),
  (601, 974, NULL, 1.0), (601, 975, NULL, 1.0), (601, 976, NULL, 1.0), (601, 977, NULL, 1.0),
  (606, 271, NULL, 1.0), (606, 272, NULL, 0.5), (606, 273, NULL, 0.6), (606, 274, NULL, 0.8),
  (606, 267, NULL, 0.5), (606, 268, NULL, 0.9), (606, 269, NULL, 0.75), (606, 270, NULL, 0.65),
  (606, 974, NULL, 1.0), (606, 975, NULL, 1.0), (606, 976, NULL, 1.0), (606, 977, NULL, 1.0),
  (670, 271, NULL, 1.0), (670, 272, NULL, 1.0), (670, 273, NULL, 1.0), (670, 274, NULL, 1.0),
  (670, 267, NULL, 1.0), (670, 268, NULL, 1.0), (670, 269, NULL, 1.0), (670, 270, NULL, 1.0),
  (670, 974, NULL, 1.0), (670, 975, NULL, 1.0), (670, 976, NULL, 1.0), (670, 977, NULL, 1.0),
  -- modules: what they need of the ship
  (2046, 50, NULL, 10), (2046, 30, NULL, 2),  (2046, 796, NULL, 75000),
  (484,  50, NULL, 8),  (484,  30, NULL, 15), (484,  64, NULL, 2.0),
  (483,  50, NULL, 15), (483,  30, NULL, 2),  (483,  6,  NULL, 10),
  (399,  50, NULL, 20), (399,  30, NULL, 5),  (399,  6,  NULL, 15),
  -- the slug's damage
  (178, 117, NULL, 8), (178, 116, NULL, 2),
  -- the cargo container's hull
  (23, 9, NULL, 300), (23, 974, NULL, 1.0), (23, 975, NULL, 1.0), (23, 976, NULL, 1.0), (23, 977, NULL, 1.0),
  (23, 271, NULL, 1.0), (23, 272, NULL, 1.0), (23, 273, NULL, 1.0), (23, 274, NULL, 1.0),
  (23, 267, NULL, 1.0), (23, 268, NULL, 1.0), (23, 269, NULL, 1.0), (23, 270, NULL, 1.0),
  -- the NPC raider: its own guns, resonances, bounty and security bonus
  (16000, 117, NULL, 12), (16000, 118, NULL, 6), (16000, 252, NULL, 0.02), (16000, 481, NULL, 15000),
  (16000, 271, NULL, 1.0), (16000, 272, NULL, 1.0), (16000, 273, NULL, 1.0), (16000, 274, NULL, 1.0),
  (16000, 267, NULL, 0.8), (16000, 268, NULL, 0.8), (16000, 269, NULL, 0.8), (16000, 270, NULL, 0.8),
  (16000, 974, NULL, 1.0), (16000, 975, NULL, 1.0), (16000, 976, NULL, 1.0), (16000, 977, NULL, 1.0);

-- The seed pilot's ship carries its online autocannon's cpu and power.
INSERT INTO entity_attributes (itemID, attributeID, valueInt, valueFloat) VALUES
  (140000002, 49, NULL, 8), (140000002, 15, NULL, 15);
