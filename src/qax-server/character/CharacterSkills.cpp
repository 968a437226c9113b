// The skills of a character: lookups, training speed, injection, grants and the
// training queue.

#include <algorithm>
#include <cinttypes>
#include <cmath>

#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "common/time/Timer.h"
#include "qax-common/packets/Skill.h"
#include "qax-common/python/PyRep.h"
#include "qax-server/character/Character.h"
#include "qax-server/character/Skill.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/EntityList.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/inventory/ItemFlags.h"

namespace {

// File time units in one minute.
const int64_t kMinute = 600000000;
// The skill whose level speeds up all training.
const uint32_t kLearningSkill = 3374;
// Below this skill point total training runs at double speed.
const double kNewPilotPoints = 1600000.0;

int64_t Now() { return static_cast<int64_t>(GetFileTimeNow()); }

// Queues a skill notification as a destiny event and refreshes the client's end of training.
void TellClient(Client* client, PyTuple* event)
{
    // Callers hand over a freshly encoded event and do not release it. Without a client there is
    // no queue to take it, so it has to be released here or it would leak.
    if (client == nullptr) {
        PyDecRef(event);
        return;
    }
    client->QueueDestinyEvent(&event);
    client->UpdateSkillTraining();
}

}  // namespace

// Finds a skill whether it is resting or in training. Injected and finished skills lie under flag
// 7, and UpdateSkillQueue moves the one being trained to 61, so looking under 7 alone would miss
// it. An item that is not a Skill gives a null reference.
RefPtr<Skill> Character::GetSkill(uint32_t typeID) const
{
    RefPtr<InventoryItem> item = GetByTypeFlag(typeID, 7);
    if (!item)
        item = GetByTypeFlag(typeID, 61);
    return RefPtr<Skill>(dynamic_cast<Skill*>(item.get()));
}

bool Character::HasSkill(uint32_t typeID) const { return static_cast<bool>(GetSkill(typeID)); }

// The flag alone marks the skill in training; no member remembers it. That is why starting and
// stopping have to move the item.
RefPtr<Skill> Character::GetSkillInTraining() const
{
    RefPtr<InventoryItem> item;
    if (!FindFirstByFlag(61, item)) {
        sLog.Debug("Character", "unable to find skill in training");
        return RefPtr<Skill>();
    }
    return RefPtr<Skill>(dynamic_cast<Skill*>(item.get()));
}

// The skill's attributes 180 and 181 hold the ids of the two character attributes that drive it.
// With 20 and 16 in those and the learning skill at level 5, the rate is (20 + 8) * 1.1, about
// 30.8 points a minute, or 61.6 while the doubling applies.
EvilNumber Character::GetSPPerMinute(const Skill& skill) const
{
    const EvilNumber primary = GetAttribute(static_cast<uint32_t>(skill.GetAttribute(180).get_int()));
    const EvilNumber secondary = GetAttribute(static_cast<uint32_t>(skill.GetAttribute(181).get_int()));
    RefPtr<Skill> learning = GetSkill(kLearningSkill);
    const EvilNumber level = learning ? learning->GetLevel() : EvilNumber(0);

    // The constants are single-precision values.
    EvilNumber rate = (primary + secondary / EvilNumber(2.0f)) *
                      (EvilNumber(1.0f) + EvilNumber(0.02f) * level);
    // A total of exactly 1600000 is no longer doubled.
    if (mTotalSkillPoints.get_float() < kNewPilotPoints)
        rate *= EvilNumber(2.0f);
    return rate;
}

// Attribute 1088 holds the end as a file time; 0 means that nothing is in training.
EvilNumber Character::GetEndOfTraining() const
{
    RefPtr<Skill> skill = GetSkillInTraining();
    return skill ? skill->GetAttribute(1088) : EvilNumber(0);
}

bool Character::InjectSkillIntoBrain(RefPtr<Skill> skill)
{
    // Null when no client plays this character. The injection still runs then, only without
    // messages.
    Client* client = mFactory.entity_list().FindCharacter(itemID());
    if (HasSkill(skill->typeID())) {
        if (client != nullptr)
            client->SendNotifyMsg("You already know this skill.");
        return false;
    }
    if (!skill->PrerequisitesMet(*this)) {
        QLOG(ITEM__TRACE, "%s (%u): Requested to train skill %u item %u but prereq not complete.",
             itemName().c_str(), itemID(), skill->typeID(), skill->itemID());
        if (client != nullptr)
            client->SendNotifyMsg("Injection failed!  Skill prerequisites incomplete.");
        return false;
    }
    RefPtr<InventoryItem> single(skill.get());
    // Only one unit goes into the character, so a stack is split and the rest stays where it was.
    // A stack of 5 leaves 4 behind.
    if (skill->quantity() > 1) {
        single = skill->Split(1, true);
        if (!single) {
            QLOG(ITEM__ERROR, "%s (%u): Unable to split stack of %s (%u).", itemName().c_str(), itemID(),
                 skill->itemName().c_str(), skill->itemID());
            return false;
        }
    }
    if (!single->Move(*this, 7, true))
        return false;
    if (client != nullptr)
        client->SendNotifyMsg("Injection of skill complete.");
    return true;
}

bool Character::GiveSkill(RefPtr<Skill> skill, uint8_t level)
{
    const int64_t granted = std::min<int64_t>(level, kMaxSkillLevel);
    // When the character already has the skill, that item is raised and the one passed in is only
    // asked for its type.
    RefPtr<InventoryItem> target(GetSkill(skill->typeID()).get());
    bool wasTraining = false;
    if (target && target->flag() == kFlagSkillInTraining) {
        // The grant ends its training: the old end of training would add a level of its own.
        _EndTraining(*static_cast<Skill*>(target.get()), mFactory.entity_list().FindCharacter(itemID()));
        // Without this, the update below would find the entry still in front and start training
        // the skill for a further level.
        if (!mSkillQueue.empty() && mSkillQueue.front().typeID == target->typeID())
            mSkillQueue.erase(mSkillQueue.begin());
        wasTraining = true;
    }
    if (!target) {
        target = RefPtr<InventoryItem>(skill.get());
        if (skill->quantity() > 1) {
            target = skill->Split(1, true);
            if (!target) {
                QLOG(ITEM__ERROR, "%s (%u): Unable to split stack of %s (%u).", itemName().c_str(), itemID(),
                     skill->itemName().c_str(), skill->itemID());
                return false;
            }
        }
        if (!target->Move(*this, kFlagSkill, true))
            return false;
    }
    // Points needed for a level, before the skill's own factor in attribute 275: level 1 gives
    // 250, level 3 gives 250 * 2^5 = 8000 and level 5 gives 250 * 2^10 = 256000.
    const double factor = std::pow(2.0, 2.5 * static_cast<double>(granted) - 2.5) * 250;
    target->SetAttribute(280, granted, true);
    target->SetAttribute(276, target->GetAttribute(275) * EvilNumber(factor), true);
    // The next entry of the queue starts.
    if (wasTraining)
        UpdateSkillQueue();
    return true;
}

// Clears the end time, puts the skill back among the resting ones and tells the client. Points and
// queue are left alone, so a caller that wants to credit earned points must do it first, while the
// end time can still be read.
void Character::_EndTraining(Skill& skill, Client* client)
{
    skill.SetAttribute(1088, 0, true);
    skill.Move(*this, kFlagSkill, true);
    OnSkillTrainingStopped stopped;
    stopped.itemID = static_cast<int32_t>(skill.itemID());
    stopped.endOfTraining = 0;
    TellClient(client, stopped.Encode());
}

// Only appends. Nothing starts training or is saved until UpdateSkillQueue runs.
void Character::AddToSkillQueue(uint32_t typeID, uint8_t level)
{
    mSkillQueue.push_back(InventoryDB::QueuedSkill{typeID, level});
}

// A skill in training keeps its flag for now; the next UpdateSkillQueue finds the queue empty and
// stops it.
void Character::ClearSkillQueue() { mSkillQueue.clear(); }

PyTuple* Character::GetSkillQueue() const
{
    PyList* list = new PyList();
    for (const InventoryDB::QueuedSkill& entry : mSkillQueue) {
        SkillQueue_Element element;
        element.typeID = static_cast<int32_t>(entry.typeID);
        element.level = entry.level;
        list->AddItem(element.Encode());
    }
    PyTuple* result = new PyTuple(2);
    result->SetItem(0, list);
    result->SetItem(1, new PyInt(0));
    return result;
}

// Brings training in line with the queue and the clock. A skill in training that is not the front
// entry is stopped with its earned points; then levels are started and finished until one ends in
// the future or the queue can go no further.
void Character::UpdateSkillQueue()
{
    Client* client = mFactory.entity_list().FindCharacter(itemID());

    RefPtr<Skill> training = GetSkillInTraining();
    if (training && (mSkillQueue.empty() || mSkillQueue.front().typeID != training->typeID())) {
        QLOG(ITEM__ERROR, "%s (%u): Stopping training of skill %s (%u).", itemName().c_str(), itemID(),
             training->itemName().c_str(), training->itemID());
        const int64_t end = training->GetAttribute(1088).get_int();
        if (end != 0) {
            // The points earned so far, never fewer than it had.
            const double left = static_cast<double>(end - Now()) / 600000000.0;
            // Works back from the goal: if the next level needs 1414 points and 10 minutes are
            // left at 30 points a minute, 1414 - 300 = 1114 points are earned.
            double points = training->GetSPForLevel(training->GetLevel() + EvilNumber(1)).get_float() -
                            left * GetSPPerMinute(*training).get_float();
            const double had = training->AttributeOrZero(276).get_float();
            // The finite test is needed on its own, because a comparison with NaN is false and
            // would let it through.
            if (!std::isfinite(points) || points < had)
                points = had;
            // Never past the points of the last level.
            points = std::min(points, training->GetSPForLevel(EvilNumber(kMaxSkillLevel)).get_float());
            training->SetAttribute(276, points, true);
        }
        _EndTraining(*training, client);
        training = RefPtr<Skill>();
    }

    // The moment the next level starts training from.
    int64_t start = Now();
    // Every pass either breaks or removes the front entry, so the loop ends. Several levels can
    // finish in one call when much time has passed.
    while (!mSkillQueue.empty()) {
        if (!training) {
            const uint32_t typeID = mSkillQueue.front().typeID;
            training = GetSkill(typeID);
            if (!training) {
                QLOG(ITEM__ERROR, "%s (%u): Skill %u to train was not found.", itemName().c_str(), itemID(), typeID);
                break;
            }
            if (training->GetLevel().get_int() >= kMaxSkillLevel) {
                QLOG(ITEM__ERROR, "%s (%u): Skill %s (%u) is at level %" PRId64 " already; dropped from the queue.",
                     itemName().c_str(), itemID(), training->itemName().c_str(), training->itemID(), kMaxSkillLevel);
                mSkillQueue.erase(mSkillQueue.begin());
                training = RefPtr<Skill>();
                continue;
            }
            const double rate = GetSPPerMinute(*training).get_float();
            // Written as a negation so that NaN is caught too. The entry stays in the queue, and
            // the division below never sees a zero rate.
            if (!(rate > 0.0) || !std::isfinite(rate)) {
                // Both driving attributes are 0: it would never finish.
                QLOG(ITEM__ERROR, "%s (%u): Skill %s (%u) cannot be trained: no training speed.", itemName().c_str(),
                     itemID(), training->itemName().c_str(), training->itemID());
                training = RefPtr<Skill>();
                break;
            }
            QLOG(ITEM__TRACE, "%s (%u): Starting training of skill %s (%u).", itemName().c_str(), itemID(),
                 training->itemName().c_str(), training->itemID());
            const double remaining = training->GetSPForLevel(training->GetLevel() + EvilNumber(1)).get_float() -
                                     training->AttributeOrZero(276).get_float();
            // With 250 points missing at 25 a minute this adds 10 minutes, or 6000000000 units, to
            // the start.
            start += static_cast<int64_t>(std::llround(static_cast<double>(kMinute) * remaining / rate));
            training->Move(*this, 61, true);
            training->SetAttribute(1088, start, true);
            OnSkillStartTraining started;
            started.itemID = static_cast<int32_t>(training->itemID());
            started.endOfTraining = start;
            TellClient(client, started.Encode());
        }

        const int64_t end = training->GetAttribute(1088).get_int();
        if (end > Now())
            break;
        QLOG(ITEM__ERROR, "%s (%u): Finishing training of skill %s (%u).", itemName().c_str(), itemID(),
             training->itemName().c_str(), training->itemID());
        // The last level is the last.
        const EvilNumber level(std::min<int64_t>(training->GetLevel().get_int() + 1, kMaxSkillLevel));
        training->SetAttribute(280, level, true);
        training->SetAttribute(276, training->GetSPForLevel(level), true);
        // The next level starts when this one ended, not now. If it ended 30 minutes ago and the
        // next needs 20, that one is finished in this same call.
        start = end;
        training->SetAttribute(1088, 0, true);
        training->Move(*this, 7, true);
        OnSkillTrained trained;
        trained.itemID = static_cast<int32_t>(training->itemID());
        TellClient(client, trained.Encode());
        mSkillQueue.erase(mSkillQueue.begin());
        training = RefPtr<Skill>();
    }

    // The loop is left by break and not by return, so these run on every path and the changed
    // queue is saved.
    UpdateSkillPointsTotal();
    SaveCharacter();
    SaveSkillQueue();
}
