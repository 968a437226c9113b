-- The small control tower (12400) burns minerals; the second row only in Corveni space.
INSERT INTO invControlTowerResources (controlTowerTypeID, resourceTypeID, purpose, quantity, factionID,
                                      minSecurityLevel) VALUES
  (12400, 34, 1, 40, NULL, NULL),
  (12400, 35, 4, 10, 500001, 0.4);

INSERT INTO tutorial_categories (categoryID, categoryName, description) VALUES
  (1, 'First Steps', 'What a new pilot needs.');

INSERT INTO tutorials (tutorialID, tutorialName, nextTutorialID, categoryID) VALUES
  (1, 'Welcome Aboard', 2, 1),
  (2, 'Leaving the Station', NULL, 1);

-- Tutorial 1's pages are stored out of their order.
INSERT INTO tutorial_pages (pageID, tutorialID, pageNumber, pageName, text, imagePath, audioPath) VALUES
  (11, 1, 2, 'Your Hangar', 'Your items wait in the hangar.', NULL, NULL),
  (10, 1, 1, 'Hello', 'Welcome to Aldermoor.', 'res:/tutorial/hello.png', NULL),
  (20, 2, 1, 'Undock', 'Press the undock button.', NULL, 'res:/tutorial/undock.ogg');

INSERT INTO tutorial_criteria (criteriaID, criteriaName, messageText, audioPath) VALUES
  (1, 'InStation', 'Dock in a station first.', NULL),
  (2, 'InSpace', 'Undock first.', NULL);

INSERT INTO tutorial_page_criteria (pageID, criteriaID) VALUES
  (11, 1),
  (20, 2);

INSERT INTO tutorials_criterias (tutorialID, criteriaID) VALUES
  (2, 2);
