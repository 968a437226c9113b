#ifndef QAX_QAXSERVER_INVENTORY_CHARACTERRECORDS_H
#define QAX_QAXSERVER_INVENTORY_CHARACTERRECORDS_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>

class PyRep;

// Plain records that carry a character's rows between the inventory database and the
// character items. Built empty (texts empty, numbers 0) and filled field by field.

// One chrBloodlines row: the static data of a character type.
class CharacterTypeData
{
public:
    std::string bloodlineName;
    uint32_t raceID = 0;
    std::string description;
    std::string maleDescription;
    std::string femaleDescription;
    uint32_t shipTypeID = 0;
    uint32_t corporationID = 0;
    uint8_t perception = 0;
    uint8_t willpower = 0;
    uint8_t charisma = 0;
    uint8_t memory = 0;
    uint8_t intelligence = 0;
    std::string shortDescription;
    std::string shortMaleDescription;
    std::string shortFemaleDescription;
};

// The character's own columns of character_.
class CharacterData
{
public:
    uint32_t accountID = 0;
    std::string title;
    std::string description;
    bool gender = false;
    double bounty = 0.0;
    double balance = 0.0;
    double securityRating = 0.0;
    uint32_t logonMinutes = 0;
    uint32_t corporationID = 0;
    // The corporation's alliance: read with the character, never written to character_.
    uint32_t allianceID = 0;
    // No column: stays as built.
    uint32_t warFactionID = 0;
    uint32_t stationID = 0;
    uint32_t solarSystemID = 0;
    uint32_t constellationID = 0;
    uint32_t regionID = 0;
    uint32_t ancestryID = 0;
    uint32_t careerID = 0;
    uint32_t schoolID = 0;
    uint32_t careerSpecialityID = 0;
    // File times.
    uint64_t startDateTime = 0;
    uint64_t createDateTime = 0;
    uint64_t corporationDateTime = 0;
};

// The character's corporation headquarters and its five corporation role masks.
class CorpMemberInfo
{
public:
    uint32_t corporationHQ = 0;
    uint64_t corpRole = 0;
    uint64_t rolesAtAll = 0;
    uint64_t rolesAtBase = 0;
    uint64_t rolesAtHQ = 0;
    uint64_t rolesAtOther = 0;
};

// The appearance columns of character_; the optional fields may be absent (SQL NULL).
#define QAX_APPEARANCE_OPTIONAL_INTS(X) X(accessoryID) X(beardID) X(decoID) X(lipstickID) X(makeupID)
#define QAX_APPEARANCE_OPTIONAL_REALS(X)                                                                   \
    X(morph1n) X(morph1s) X(morph1w) X(morph1e) X(morph2n) X(morph2s) X(morph2w) X(morph2e) X(morph3n)    \
    X(morph3s) X(morph3w) X(morph3e) X(morph4n) X(morph4s) X(morph4w) X(morph4e)

class CharacterAppearance
{
public:
    uint32_t costumeID = 0;
    uint32_t eyebrowsID = 0;
    uint32_t eyesID = 0;
    uint32_t hairID = 0;
    uint32_t skinID = 0;
    uint32_t backgroundID = 0;
    uint32_t lightID = 0;
    double headRotation1 = 0.0;
    double headRotation2 = 0.0;
    double headRotation3 = 0.0;
    double eyeRotation1 = 0.0;
    double eyeRotation2 = 0.0;
    double eyeRotation3 = 0.0;
    double camPos1 = 0.0;
    double camPos2 = 0.0;
    double camPos3 = 0.0;

    // Fills the fields from the appearance dictionary of a creation call: each known key
    // of the right kind (Integer or Real, no conversion) sets its field; a value of
    // another kind is logged and skipped; other keys are ignored.
    void Build(const std::map<std::string, PyRep*>& dict);

#define QAX_APPEARANCE_ACCESSORS(name, T)                        \
    bool IsNull_##name() const { return !m_##name.has_value(); } \
    T Get_##name() const { return m_##name.value_or(T()); }      \
    void Set_##name(T value) { m_##name = value; }               \
    void Clear_##name() { m_##name.reset(); }
#define QAX_APPEARANCE_INT_ACCESSORS(name) QAX_APPEARANCE_ACCESSORS(name, uint32_t)
#define QAX_APPEARANCE_REAL_ACCESSORS(name) QAX_APPEARANCE_ACCESSORS(name, double)
    QAX_APPEARANCE_OPTIONAL_INTS(QAX_APPEARANCE_INT_ACCESSORS)
    QAX_APPEARANCE_OPTIONAL_REALS(QAX_APPEARANCE_REAL_ACCESSORS)
#undef QAX_APPEARANCE_INT_ACCESSORS
#undef QAX_APPEARANCE_REAL_ACCESSORS
#undef QAX_APPEARANCE_ACCESSORS

private:
#define QAX_APPEARANCE_INT_MEMBER(name) std::optional<uint32_t> m_##name;
#define QAX_APPEARANCE_REAL_MEMBER(name) std::optional<double> m_##name;
    QAX_APPEARANCE_OPTIONAL_INTS(QAX_APPEARANCE_INT_MEMBER)
    QAX_APPEARANCE_OPTIONAL_REALS(QAX_APPEARANCE_REAL_MEMBER)
#undef QAX_APPEARANCE_INT_MEMBER
#undef QAX_APPEARANCE_REAL_MEMBER
};

#endif
