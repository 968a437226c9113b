-- The certificate tables around the one certificate, and a note and an owner note of the seed
-- character Arlen Voss.

INSERT INTO crtCategories (categoryID, categoryName, description) VALUES
  (1, 'Spaceship Command', 'Flying and commanding ships.');

INSERT INTO crtClasses (classID, className, description) VALUES
  (1, 'Starter Hulls', 'The hulls a new pilot flies.');

INSERT INTO crtRecommendations (recommendationID, shipTypeID, certificateID, recommendationLevel) VALUES
  (1, 601, 1, 1),
  (2, 588, 1, 1);

INSERT INTO chrNotes (itemID, ownerID, note) VALUES
  (140000002, 140000001, 'My first hull.');

INSERT INTO chrOwnerNote (noteID, ownerID, label, note) VALUES
  (1, 140000001, 'Routes', 'Aldermoor to Brask: one jump.');
