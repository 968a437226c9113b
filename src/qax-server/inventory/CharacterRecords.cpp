/*
 * Copies a character's looks from a creation dictionary into the fields of CharacterAppearance. A
 * table gives each key its kind and its target, either a field or a setter, and Build walks that
 * table in order, checks the type of each value, stores it and logs it. Keys the table does not
 * name are ignored, and one bad value does not stop the others.
 */
#include "qax-server/inventory/CharacterRecords.h"

#include "common/log/logsys.h"
#include "qax-common/python/PyRep.h"

namespace {

// One key of the creation dictionary and where its value goes.
struct AppearanceKey {
    // Serves both as the dictionary key and as the name in the log.
    const char* name;
    // Picks the expected Python type and which pair of the pointers below is looked at.
    bool real;
    // Exactly one is set, by kind.
    uint32_t CharacterAppearance::*intField;
    double CharacterAppearance::*realField;
    void (CharacterAppearance::*setInt)(uint32_t);
    void (CharacterAppearance::*setReal)(double);
};

// The key is the member's name turned into a string, so renaming a field also changes the key
// looked up.
#define QAX_INT(name) {#name, false, &CharacterAppearance::name, nullptr, nullptr, nullptr}
// The OPT forms store through the Set_ method instead of writing the field directly.
#define QAX_OPT_INT(name) {#name, false, nullptr, nullptr, &CharacterAppearance::Set_##name, nullptr}
#define QAX_REAL(name) {#name, true, nullptr, &CharacterAppearance::name, nullptr, nullptr}
#define QAX_OPT_REAL(name) {#name, true, nullptr, nullptr, nullptr, &CharacterAppearance::Set_##name}

// In the order they are read and logged.
const AppearanceKey kAppearanceKeys[] = {
    QAX_OPT_INT(accessoryID),   QAX_OPT_INT(beardID),       QAX_INT(costumeID),         QAX_OPT_INT(decoID),
    QAX_INT(eyebrowsID),        QAX_INT(eyesID),            QAX_INT(hairID),            QAX_OPT_INT(lipstickID),
    QAX_OPT_INT(makeupID),      QAX_INT(skinID),            QAX_INT(backgroundID),      QAX_INT(lightID),
    QAX_REAL(headRotation1),    QAX_REAL(headRotation2),    QAX_REAL(headRotation3),    QAX_REAL(eyeRotation1),
    QAX_REAL(eyeRotation2),     QAX_REAL(eyeRotation3),     QAX_REAL(camPos1),          QAX_REAL(camPos2),
    QAX_REAL(camPos3),          QAX_OPT_REAL(morph1e),      QAX_OPT_REAL(morph1n),      QAX_OPT_REAL(morph1s),
    QAX_OPT_REAL(morph1w),      QAX_OPT_REAL(morph2e),      QAX_OPT_REAL(morph2n),      QAX_OPT_REAL(morph2s),
    QAX_OPT_REAL(morph2w),      QAX_OPT_REAL(morph3e),      QAX_OPT_REAL(morph3n),      QAX_OPT_REAL(morph3s),
    QAX_OPT_REAL(morph3w),      QAX_OPT_REAL(morph4e),      QAX_OPT_REAL(morph4n),      QAX_OPT_REAL(morph4s),
    QAX_OPT_REAL(morph4w),
};

#undef QAX_INT
#undef QAX_OPT_INT
#undef QAX_REAL
#undef QAX_OPT_REAL

}  // namespace

void CharacterAppearance::Build(const std::map<std::string, PyRep*>& dict)
{
    QLOG(CLIENT__MESSAGE, "  Appearance Data:");
    for (const AppearanceKey& key : kAppearanceKeys) {
        auto it = dict.find(key.name);
        // An absent or null value leaves the field as it was before the call.
        if (it == dict.end() || it->second == nullptr)
            continue;
        const PyRep* value = it->second;
        if (key.real) {
            // Kinds are not converted: an integer 1 for a real key is logged and skipped, not read
            // as 1.0.
            if (!value->IsFloat()) {
                QLOG(CLIENT__ERROR, "Invalid type for %s: expected real, got %s.", key.name, value->TypeName());
                continue;
            }
            // The setter calls below need their parentheses, because a function call binds tighter
            // than the ->* operator.
            const double v = value->AsFloat()->value();
            if (key.realField != nullptr)
                this->*key.realField = v;
            else
                (this->*key.setReal)(v);
            QLOG(CLIENT__MESSAGE, "     %s: %f", key.name, v);
        } else {
            // Likewise a float is refused for an integer key, even a whole one.
            if (!value->IsInt()) {
                QLOG(CLIENT__ERROR, "Invalid type for %s: expected integer, got %s.", key.name, value->TypeName());
                continue;
            }
            const uint32_t v = static_cast<uint32_t>(value->AsInt()->value());
            if (key.intField != nullptr)
                this->*key.intField = v;
            else
                (this->*key.setInt)(v);
            QLOG(CLIENT__MESSAGE, "     %s: %u", key.name, v);
        }
    }
}
