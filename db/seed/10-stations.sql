-- Station operations and their services (the two operations of the seed stations).
INSERT INTO staOperations (operationID, operationName, description) VALUES
  (26, 'Relay Station', 'A relay for couriers and pilots passing through.'),
  (27, 'Ore Harbor', 'A harbor where ore is bought and refined.');

INSERT INTO staServices (serviceID, serviceName) VALUES
  (1, 'Bounty Office'),
  (16, 'Repair Shop'),
  (64, 'Market'),
  (256, 'Reprocessing Plant'),
  (4096, 'Cloning'),
  (65536, 'Insurance');

-- 26: 1 + 16 + 64 + 4096 = 4177; 27: 16 + 64 + 256 + 65536 = 65872.
INSERT INTO staOperationServices (operationID, serviceID) VALUES
  (26, 1), (26, 16), (26, 64), (26, 4096),
  (27, 16), (27, 64), (27, 256), (27, 65536);
