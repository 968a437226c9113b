// Destiny, dogma and godma messages.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qax-common/packets/Destiny.h"
#include "qax-common/packets/DestinyCommands.h"
#include "qax-common/packets/DestinyEffects.h"
#include "qax-common/packets/DestinyState.h"
#include "qax-common/packets/Docking.h"
#include "qax-common/packets/Dogma.h"
#include "qax-common/packets/Godma.h"
#include "support/PacketTrees.h"

namespace {

using namespace qaxtest;

// Log output is compared as a whole list, so the number and the order of the messages count as
// well as their text.
typedef std::vector<std::string> Lines;

// A slim-item object; the key named skip is left out and extra entries are appended.
PyRep* SlimItem(const char* skip, PyRep* warFactionID, std::initializer_list<std::pair<PyRep*, PyRep*>> extra = {})
{
    // Adds the keys in the order in which DoDestiny_SlimItem is written when encoded. The dict
    // takes over warFactionID and the nodes in extra, and the returned object takes over the dict,
    // so the caller releases only the result.
    PyDict* d = new PyDict();
    const char* ints[] = {"itemID", "typeID", "allianceID", "color", "corpID"};
    for (const char* k : ints)
        d->SetItemString(k, I(1));
    d->SetItemString("modules", L({I(1)}));
    // Passed in by the caller so that a row can supply an Integer where the decoder insists on a
    // Real.
    d->SetItemString("warFactionID", warFactionID);
    d->SetItemString("securityStatus", R(0.5));
    d->SetItemString("bounty", R(0));
    // Only these three keys can be left out; a skip text that matches none of them leaves the dict
    // complete.
    const char* tail[] = {"ownerID", "groupID", "charID"};
    for (const char* k : tail)
        if (std::string(k) != skip)
            d->SetItemString(k, I(1));
    for (const auto& kv : extra)
        d->SetItem(kv.first, kv.second);
    return Obj("foo.SlimItem", d);
}

// The ten arguments of the short effect shape.
PyTuple* FX10Args(PyRep* isOffensive)
{
    // isOffensive is the eighth item. The same ten items serve two decoders: the 13-item shape
    // refuses them by size before looking at any field, while the 10-item shape gets as far as
    // isOffensive and refuses a Boolean there.
    return T({I(5), N(), N(), N(), N(), L({}), S("effects.Cloak"), isOffensive, I(1), I(0)});
}

TEST(SpaceMessages, FailureTexts)
{
    // Decoding stops at the first mismatch, and the message names that place. Unnamed parts carry
    // a number: in DoDestiny_Stop, tuple0 is the whole message, string_1 its name and tuple2 its
    // arguments. Kinds are matched strictly in most fields, so a Long is no int, an Integer no
    // real and a Token no string. A looser case is effectName in Call_Dogma_Deactivate, which asks
    // for a wide string but also takes a String. An empty want marks input that decodes without a
    // message.
    const struct {
        // For keyed dicts the entries are read before absent keys are looked for: a damage message
        // holding only an Integer damage reports the wrong type, not the missing source or splash.
        // The message name is compared exactly, including case, so "stop" is refused where "Stop"
        // is expected.
        std::string got, want;
    } cases[] = {
        {DecodeFailure<DoDestinyUpdateMain>(T({L({}), I(1), N()})),
         "Decode DoDestinyUpdateMain failed: waitForBubble is not a boolean: Integer"},
        {DecodeFailure<DoDestinyUpdateMain>(T({L({}), B(true), I(0)})),
         "Decode DoDestinyUpdateMain failed: events is not a list: Integer"},
        {DecodeFailure<DoDestinyAction>(T({Lg(1), N()})), "Decode DoDestinyAction failed: update_id is not an int: Long"},
        {DecodeFailure<DoDestinyAction>(T({I(1), N()})), ""},
        {DecodeFailure<DoDestiny_SlimItem>(SlimItem("", I(0))),
         "Decode DoDestiny_SlimItem failed: warFactionID is not a real: Integer"},
        {DecodeFailure<DoDestiny_SlimItem>(SlimItem("", R(0), {{S("extra"), I(1)}})),
         "Decode DoDestiny_SlimItem failed: Unknown key string 'extra' in dict2"},
        {DecodeFailure<DoDestiny_SlimItem>(SlimItem("charID", R(0))),
         "Decode DoDestiny_SlimItem failed: Missing dict entry 'charID' in dict2"},
        {DecodeFailure<DoDestiny_AddBalls>(T({S("AddBalls"), T({T({N(), N(), N()}), N()})})),
         "Decode DoDestiny_AddBalls failed: tuple2 is the wrong size: expected 1, but got 2"},
        {DecodeFailure<DoDestiny_SetState>(
             T({S("SetState"), T({Obj("util.KeyVal", D({{S("destiny_state"), S("")}, {S("stamp"), I(1)}}))})})),
         "Decode DoDestiny_SetState failed: Unknown key string 'destiny_state' in dict5"},
        {DecodeFailure<DoDestiny_SetState>(T({S("SetState"), T({Obj("util.KeyVal", D({{S("state"), I(1)}}))})})),
         "Decode DoDestiny_SetState failed: destiny_state is not a buffer: Integer"},
        {DecodeFailure<DoDestiny_OnSpecialFX13>(T({S("OnSpecialFX"), FX10Args(I(0))})),
         "Decode DoDestiny_OnSpecialFX13 failed: tuple2 is the wrong size: expected 13, but got 10"},
        {DecodeFailure<DoDestiny_OnSpecialFX10>(T({S("OnSpecialFX"), FX10Args(B(false))})),
         "Decode DoDestiny_OnSpecialFX10 failed: isOffensive is not an int: Boolean"},
        {DecodeFailure<DoDestinyDamageState>(L({T({R(1), R(2), Lg(3)}), R(1), R(1)})),
         "Decode DoDestinyDamageState failed: tuple0 is the wrong type: List"},
        {DecodeFailure<DoDestiny_DamageDetails>(T({T({R(1), R(2), Lg(3)}), R(1), R(1)})),
         "Decode DoDestiny_DamageDetails failed: list0 is not a list: Tuple"},
        {DecodeFailure<DoDestiny_OnDamageStateChange>(T({S("OnDamageState"), T({I(1), N()})})),
         "Decode DoDestiny_OnDamageStateChange failed: expected string_1 to be 'OnDamageStateChange', but it's "
         "'OnDamageState'"},
        {DecodeFailure<DoDestiny_Stop>(T({S("stop"), T({I(5)})})),
         "Decode DoDestiny_Stop failed: expected string_1 to be 'Stop', but it's 'stop'"},
        {DecodeFailure<DoDestiny_Stop>(T({Tk("Stop"), T({I(5)})})),
         "Decode DoDestiny_Stop failed: string_1 is not a string: Token"},
        {DecodeFailure<DoDestiny_Stop>(T({S("Stop"), I(5)})), "Decode DoDestiny_Stop failed: tuple2 is the wrong type: Integer"},
        {DecodeFailure<DoDestiny_Stop>(T({S("Stop"), T({I(5), I(6)})})),
         "Decode DoDestiny_Stop failed: tuple2 is the wrong size: expected 1, but got 2"},
        {DecodeFailure<DoDestiny_SetSpeedFraction>(T({S("SetSpeedFraction"), T({I(5), I(1)})})),
         "Decode DoDestiny_SetSpeedFraction failed: fraction is not a real: Integer"},
        {DecodeFailure<DoDestiny_WarpTo>(T({S("WarpTo"), T({Lg(5), R(0), R(0), R(0), I(0), I(30)})})),
         "Decode DoDestiny_WarpTo failed: entityID is not an int: Long"},
        {DecodeFailure<DoDestiny_CloakBall>(T({S("CloakBall"), T({I(5), I(1)})})),
         "Decode DoDestiny_CloakBall failed: cloaked is not a boolean: Integer"},
        {DecodeFailure<OnDockingAccepted>(T({T({R(0), R(0), R(0)}), L({R(0), R(0), R(0)}), I(1)})),
         "Decode OnDockingAccepted failed: list1 is not a list: Tuple"},
        {DecodeFailure<OnDockingAccepted>(T({L({R(0), R(0), R(0), R(0)}), L({R(0), R(0), R(0)}), I(1)})),
         "Decode OnDockingAccepted failed: list1 is the wrong size: expected 3, but got 4"},
        {DecodeFailure<DoDestiny_OnDroneStateChange>(T({S("OnDroneStateChange"), T({I(1), I(2), I(3), I(4), I(5)})})),
         "Decode DoDestiny_OnDroneStateChange failed: tuple2 is the wrong size: expected 6, but got 5"},
        {DecodeFailure<Solvane_Formation>(T({W("Diamond"), T({})})),
         "Decode Solvane_Formation failed: name is not a string: WString"},
        {DecodeFailure<Call_Dogma_Deactivate>(T({I(5001), I(7)})),
         "Decode Call_Dogma_Deactivate failed: effectName is not a wide string: Integer"},
        {DecodeFailure<Call_Dogma_Deactivate>(T({I(5001), S("online")})), ""},
        {DecodeFailure<Call_Dogma_Activate>(T({I(5001), W("online"), N()})),
         "Decode Call_Dogma_Activate failed: tuple0 is the wrong size: expected 4, but got 3"},
        {DecodeFailure<Rsp_Dogma_AddTarget>(T({B(true), L({I(7), S("x")})})),
         "Decode Rsp_Dogma_AddTarget failed: Element 1 in list list_1 is not an integer: String"},
        {DecodeFailure<Notify_OnTarget>(T({S("OnTargets"), L({})})),
         "Decode Notify_OnTarget failed: tuple0 is the wrong size: expected 4, but got 2"},
        {DecodeFailure<Notify_OnTargets>(T({S("OnTargets"), I(1)})),
         "Decode Notify_OnTargets failed: messages is not a list: Integer"},
        {DecodeFailure<Notify_OnGodmaShipEffect>(
             T({S("OnGodmaShipEffect"), I(1), I(16), Lg(1), I(1), I(1), T({}), Lg(1), Lg(1), I(0), N(), N()})),
         "Decode Notify_OnGodmaShipEffect failed: list2 is not a list: Tuple"},
        {DecodeFailure<Notify_OnGodmaShipEffect>(
             T({S("OnGodmaShipEffect"), I(1), I(16), R(1), I(1), I(1), L({}), Lg(1), Lg(1), I(0), N(), N()})),
         "Decode Notify_OnGodmaShipEffect failed: when is not a long int: Real"},
        {DecodeFailure<Notify_OnDamageMessage_Self>(
             T({S("OnDamageMessage"), S("AttackHit1R"),
                D({{S("damage"), R(1)}, {S("source"), I(1)}, {S("splash"), S("")}, {S("weaponType"), I(1)}})})),
         "Decode Notify_OnDamageMessage_Self failed: Unknown key string 'weaponType' in dict2"},
        {DecodeFailure<Notify_OnDamageMessage_Self>(
             T({S("OnDamageMessage"), S("AttackHit1R"), D({{S("damage"), I(1)}})})),
         "Decode Notify_OnDamageMessage_Self failed: damage is not a real: Integer"},
        {DecodeFailure<Notify_OnDamageMessage_Self>(
             T({S("OnDamageMessage"), S("AttackHit1R"), D({{S("damage"), R(1)}, {S("source"), I(1)}})})),
         "Decode Notify_OnDamageMessage_Self failed: Missing dict entry 'splash' in dict2"},
        {DecodeFailure<Notify_OnDamageMessage_Other>(
             T({S("OnDamageMessage"), S("AttackHit1"), D({{S("weapon"), L({I(4), I(1)})}})})),
         "Decode Notify_OnDamageMessage_Other failed: tuple3 is the wrong type: List"},
        {DecodeFailure<Notify_OnEffectMessage>(T({S("OnEffectMessage"), S("m"), L({})})),
         "Decode Notify_OnEffectMessage failed: arguments is not a dict: List"},
        {DecodeFailure<Notify_OnGodmaFlushLocation>(T({S("OnGodmaFlushLocationProfile")})),
         "Decode Notify_OnGodmaFlushLocation failed: expected string_1 to be 'OnGodmaFlushLocation', but it's "
         "'OnGodmaFlushLocationProfile'"},
        {DecodeFailure<Notify_OnMultiEvent>(T({S("OnMultiEvent"), L({})})),
         "Decode Notify_OnMultiEvent failed: tuple0 is the wrong size: expected 1, but got 2"},
    };
    // The decoding was already done while the array was being filled; this loop only compares
    // text.
    for (const auto& c : cases)
        EXPECT_EQ(c.want, c.got);
}

TEST(SpaceMessages, EncodeDefaultsAndWarnings)
{
    // Present but empty events are written as None without a warning, whereas a null events
    // pointer is written as [] with one. The first two rows below keep these cases apart.
    DoDestinyUpdateMain withEmptyEvents;
    withEmptyEvents.updates = L({});
    withEmptyEvents.events = L({});
    // isOffensive is left alone to show its default, which is written as the Integer 0 and not as
    // a Boolean.
    DoDestiny_OnSpecialFX10 cloak;
    cloak.entityID = 5;
    cloak.effect_type = "effects.Cloak";
    cloak.start = 1;
    DoDestinyDamageState state;
    state.shield = 0.5;
    state.tau = 100000.0;
    // Timestamps are written as Long, so this 7 appears as 7L in the tree.
    state.timestamp = 7;
    state.armor = 1.0;
    state.structure = 0.25;
    // Holds the same five values as state. Only the outer container differs, a list here and a
    // tuple there, and each decoder refuses the other's form.
    DoDestiny_DamageDetails details;
    details.shield = 0.5;
    details.tau = 100000.0;
    details.timestamp = 7;
    details.armor = 1.0;
    details.structure = 0.25;
    DoDestiny_WarpTo warp;
    // The unsigned value does not fit in 32 signed bits and becomes -1, which is the number
    // expected in the tree.
    warp.entityID = static_cast<int32_t>(4294967295u);
    warp.distance = 15000;
    warp.u5 = 30;
    DoDestiny_CloakBall cloakBall;
    cloakBall.cloaked = true;
    // Only mode is set. The message keeps its four items all the same, with 0 and an empty string
    // for the unset ones.
    Notify_OnTarget clear;
    clear.mode = "clear";
    Notify_OnModuleAttributeChange attr;
    // Different numbers make the order visible: newValue comes before oldValue in the tree. Both
    // are node pointers, set here so that the row expects no warning.
    attr.newValue = I(10);
    attr.oldValue = I(20);
    Rsp_Dogma_AddTarget added;
    added.success = true;
    added.targets = {7};

    // Default-built messages show how unset fields are written. Numbers, strings and plain integer
    // lists use their defaults silently. A null node pointer is replaced by an empty list, buffer,
    // dict or None, with one warning each, in field order. DoDestiny_SetState gives six such
    // warnings, while its empty damageState and aggressors dicts give none. Some None items are no
    // replacement at all: the last three of DoDestiny_OnSpecialFX13 come from unset fields and
    // raise no warning.
    const struct {
        EncodeResult got;
        std::string tree;
        Lines warnings;
    } cases[] = {
        {Encoded(DoDestinyUpdateMain()),
         "([], False, [])",
         {"Encode DoDestinyUpdateMain: updates is NULL! hacking in an empty list.",
          "Encode DoDestinyUpdateMain: events is NULL! hacking in an empty list."}},
        {Encoded(withEmptyEvents), "([], False, None)", {}},
        {Encoded(DoDestinyAction()), "(0, None)", {"Encode DoDestinyAction: update is NULL! hacking in a PyNone"}},
        {Encoded(DoDestiny_AddBalls()),
         "('AddBalls', ((Buffer[0], [], {})))",
         {"Encode DoDestiny_AddBalls: destiny_binary is NULL! hacking in an empty buffer.",
          "Encode DoDestiny_AddBalls: slims is NULL! hacking in an empty list."}},
        {Encoded(DoDestiny_SetState()),
         "('SetState', (Object('util.KeyVal', {'stamp': 0, 'state': Buffer[0], 'ego': 0, 'damageState': {}, "
         "'aggressors': {}, 'droneState': None, 'slims': [], 'solItem': None, 'effectStates': [], "
         "'allianceBridges': []})))",
         {"Encode DoDestiny_SetState: destiny_state is NULL! hacking in an empty buffer.",
          "Encode DoDestiny_SetState: droneState is NULL! hacking in a PyNone",
          "Encode DoDestiny_SetState: slims is NULL! hacking in an empty list.",
          "Encode DoDestiny_SetState: solItem is NULL! hacking in a PyNone",
          "Encode DoDestiny_SetState: effectStates is NULL! hacking in an empty list.",
          "Encode DoDestiny_SetState: allianceBridges is NULL! hacking in an empty list."}},
        {Encoded(DoDestiny_SlimItem()),
         "Object('foo.SlimItem', {'itemID': 0, 'typeID': 0, 'allianceID': 0, 'color': 0, 'corpID': 0, "
         "'modules': [], 'warFactionID': 0.000000, 'securityStatus': 0.000000, 'bounty': 0.000000, "
         "'ownerID': 0, 'groupID': 0, 'charID': 0})",
         {}},
        {Encoded(cloak), "('OnSpecialFX', (5, None, None, None, None, [], 'effects.Cloak', 0, 1, 0))", {}},
        {Encoded(DoDestiny_OnSpecialFX13()),
         "('OnSpecialFX', (0, None, None, None, None, [], '', 0, 0, 0, None, None, None))",
         {}},
        {Encoded(state), "((0.500000, 100000.000000, 7L), 1.000000, 0.250000)", {}},
        {Encoded(details), "[(0.500000, 100000.000000, 7L), 1.000000, 0.250000]", {}},
        {Encoded(DoDestiny_OnDamageStateChange()),
         "('OnDamageStateChange', (0, None))",
         {"Encode DoDestiny_OnDamageStateChange: state is NULL! hacking in a PyNone"}},
        {Encoded(warp), "('WarpTo', (-1, 0.000000, 0.000000, 0.000000, 15000, 30))", {}},
        {Encoded(cloakBall), "('CloakBall', (0, True))", {}},
        {Encoded(DoDestiny_RemoveBalls()), "('RemoveBalls', ([]))", {}},
        {Encoded(OnDockingAccepted()),
         "([0.000000, 0.000000, 0.000000], [0.000000, 0.000000, 0.000000], 0)",
         {}},
        {Encoded(clear), "('OnTarget', 'clear', 0, '')", {}},
        {Encoded(added), "(True, [7])", {}},
        {Encoded(Notify_OnTargets()),
         "('OnTargets', [])",
         {"Encode Notify_OnTargets: messages is NULL! hacking in an empty list."}},
        {Encoded(Notify_OnGodmaShipEffect()),
         "('OnGodmaShipEffect', 0, 0, 0L, 0, 0, [0, 0, 0, None, None, [], 0], 0L, 0L, 0, None, None)",
         {"Encode Notify_OnGodmaShipEffect: env_other is NULL! hacking in a PyNone",
          "Encode Notify_OnGodmaShipEffect: env_area is NULL! hacking in an empty list.",
          "Encode Notify_OnGodmaShipEffect: randomSeed is NULL! hacking in a PyNone",
          "Encode Notify_OnGodmaShipEffect: error is NULL! hacking in a PyNone"}},
        {Encoded(attr), "('OnModuleAttributeChange', 0, 0, 0, 0L, 10, 20)", {}},
        {Encoded(Notify_OnDamageMessage_Other()),
         "('OnDamageMessage', '', {'damage': 0.000000, 'target': 0, 'weapon': (0, 0), 'splash': ''})",
         {}},
        {Encoded(Notify_OnEffectMessage()),
         "('OnEffectMessage', '', {})",
         {"Encode Notify_OnEffectMessage: arguments is NULL! hacking in an empty dict."}},
        {Encoded(Notify_OnGodmaFlushLocation()), "('OnGodmaFlushLocation')", {}},
        {Encoded(Notify_OnMultiEvent()), "([])", {"Encode Notify_OnMultiEvent: events is NULL! hacking in an empty list."}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.tree, c.got.tree);
        // Also fails on an unexpected warning, since rows without warnings compare against an
        // empty list.
        EXPECT_EQ(c.warnings, c.got.warnings);
    }
}

TEST(SpaceMessages, MarkersAndLenientPlaces)
{
    // A decoded None re-encodes as an empty list with the warning.
    DoDestinyUpdateMain main;
    EncodeResult r = Reencoded(main, T({L({}), B(true), N()}));
    // None leaves the pointer null, the same state as a field that was never set. The round trip
    // is therefore not exact: ([], True, None) comes back as ([], True, []).
    EXPECT_EQ(nullptr, main.events);
    EXPECT_EQ("([], True, [])", r.tree);
    EXPECT_EQ(Lines{"Encode DoDestinyUpdateMain: events is NULL! hacking in an empty list."}, r.warnings);

    DoDestiny_OnSpecialFX13 fx;
    r = Reencoded(fx, T({S("OnSpecialFX"),
                         T({I(5), N(), N(), N(), N(), L({I(1)}), S("effects.Laser"), I(1), I(1), I(1), R(1500), N(), I(-1)})}));
    // 0 stands for None in both directions: repeat is read from None as 0 and written back as
    // None. A startTime of -1 is an ordinary value; it is accepted as an Integer and written as a
    // Long, -1L.
    EXPECT_EQ(0, fx.repeat);
    EXPECT_EQ(-1, fx.startTime);
    EXPECT_EQ("('OnSpecialFX', (5, None, None, None, None, [1], 'effects.Laser', 1, 1, 1, 1500.000000, None, -1L))",
              r.tree);

    Call_Dogma_Activate activate;
    // The effect name arrives as a String but is stored as wide text, so it is written back with
    // the u prefix. The None target becomes 0 and turns into None again on encoding.
    r = Reencoded(activate, T({I(5001), S("effects.Laser"), N(), I(1000)}));
    EXPECT_EQ(0, activate.target);
    EXPECT_EQ("(5001, u'effects.Laser', None, 1000)", r.tree);

    Notify_OnGodmaShipEffect effect;
    // The time fields accept an Integer as well as a Long and are written as Long, so -1 returns
    // as -1L; a Real is refused, as FailureTexts shows. The None in fourth place of the inner list
    // is env_target, held as 0.
    r = Reencoded(effect, T({S("OnGodmaShipEffect"), I(1), I(16), I(-1), I(1), I(1),
                             L({I(1), I(2), I(3), N(), N(), L({}), I(16)}), Lg(1), Lg(2), I(0), N(), N()}));
    EXPECT_EQ(-1, effect.when);
    EXPECT_EQ(0, effect.env_target);
    EXPECT_EQ("('OnGodmaShipEffect', 1, 16, -1L, 1, 1, [1, 2, 3, None, None, [], 16], 1L, 2L, 0, None, None)", r.tree);

    // Keyed dicts take their keys in any order.
    Notify_OnDamageMessage_Self self;
    // The input order is splash, source, damage. Encoding has a fixed order of its own, so damage
    // comes first in the result.
    r = Reencoded(self, T({S("OnDamageMessage"), S("AttackHit2R"),
                           D({{S("splash"), S("")}, {S("source"), I(9)}, {S("damage"), R(12.5)}})}));
    EXPECT_EQ("('OnDamageMessage', 'AttackHit2R', {'damage': 12.500000, 'source': 9, 'splash': ''})", r.tree);

    // A buffer also takes a String.
    DoDestiny_AddBalls balls;
    r = Reencoded(balls, T({S("AddBalls"), T({T({S("abc"), L({}), D({{I(5), N()}})})})}));
    // Ends the test on null, because the next line dereferences the pointer. The bytes are
    // compared directly since the tree text gives only the buffer's length, Buffer[3].
    ASSERT_NE(nullptr, balls.destiny_binary);
    EXPECT_EQ("abc", std::string(reinterpret_cast<const char*>(balls.destiny_binary->content().data()), balls.destiny_binary->size()));
    EXPECT_EQ("('AddBalls', ((Buffer[3], [], {5: None})))", r.tree);
}

TEST(SpaceMessages, PartialDecodes)
{
    DoDestiny_RemoveBalls remove;
    // The preset 9 shows that the list is cleared before it is filled. After the failure at
    // element 2 it holds 1 and 2, neither the old content nor nothing, so the fields mean little
    // once Decode has returned false.
    remove.balls = {9};
    PyRep* in = T({S("RemoveBalls"), T({L({I(1), I(2), S("x")})})});
    // Decode receives the address of the pointer, and the test later assigns a new tree to in
    // without releasing this one, leaving the tree to Decode even when it fails.
    const Lines lines = Logged([&] { EXPECT_FALSE(remove.Decode(&in)); });
    EXPECT_EQ(Lines{"Decode DoDestiny_RemoveBalls failed: Element 2 in list list_3 is not an integer: String"}, lines);
    EXPECT_EQ(std::vector<int32_t>({1, 2}), remove.balls);

    OnDockingAccepted dock;
    in = T({L({R(1), R(2), R(3)}), L({R(4), R(5), I(6)}), I(1)});
    Logged([&] { EXPECT_FALSE(dock.Decode(&in)); });
    // The second list is R(4), R(5), I(6). Its first two items are stored before the Integer is
    // refused, so end_y already has its new value while end_z keeps its default.
    EXPECT_EQ(5.0, dock.end_y);
    EXPECT_EQ(0.0, dock.end_z);

    // A failing position logs the point's own line first.
    Solvane_Formation formation;
    in = T({S("Arrow"), T({T({R(1), R(2), R(3)}), T({R(4), R(5), R(6)}), T({R(7), R(8)}), T({R(0), R(0), R(0)})})});
    const Lines two = Logged([&] { EXPECT_FALSE(formation.Decode(&in)); });
    // The inner decoder logs its reason first, then the outer one adds which field it was reading;
    // both lines are needed to find the spot. The parentheses around Lines keep the macro from
    // splitting its argument at the comma.
    EXPECT_EQ((Lines{"Decode Call_PointArg failed: tuple0 is the wrong size: expected 3, but got 2",
                     "Decode Solvane_Formation failed: unable to decode element pos3"}),
              two);
    // The positions are decoded in turn, so pos2 was complete before pos3 failed.
    EXPECT_EQ(4.0, formation.pos2.x);
}

TEST(SpaceMessages, DumpLines)
{
    DoDestiny_WarpTo warp;
    warp.entityID = 7;
    warp.dest_x = 1.5;
    warp.u5 = 30;
    Solvane_Formation formation;
    formation.name = "Diamond";
    formation.pos1.x = 100;
    DoDestiny_RemoveBalls remove;
    // Switched on just for these dumps and off again below, because the setting would otherwise
    // carry over into later tests and could add lines to the output they compare.
    LogTypeEnable(COLLECT__PACKET_DUMP);
    // One capture covers the three dumps, so the expected list also fixes that their lines follow
    // each other without extra output in between.
    const Lines lines = Logged([&] {
        warp.Dump(COLLECT__PACKET_DUMP, "");
        // The prefix is put before every line, nested ones included. Each nested position adds
        // four spaces after it, so "- " becomes a dash and five spaces in front of Call_PointArg.
        formation.Dump(COLLECT__PACKET_DUMP, "- ");
        remove.Dump(COLLECT__PACKET_DUMP, "");
    });
    LogTypeDisable(COLLECT__PACKET_DUMP);
    // Reals are printed with 13 decimals, integers plainly and names in quotes. The fixed message
    // name has a line of its own without a field name. Positions that were never set are still
    // printed in full as zeros, and an empty integer list is reduced to one line with its count.
    const Lines want = {
        "DoDestiny_WarpTo", "String 'WarpTo'", "entityID=7", "dest_x=1.5000000000000", "dest_y=0.0000000000000",
        "dest_z=0.0000000000000", "distance=0", "u5=30",
        "- Solvane_Formation", "- name='Diamond'", "- pos1:", "-     Call_PointArg", "-     x=100.0000000000000",
        "-     y=0.0000000000000", "-     z=0.0000000000000", "- pos2:", "-     Call_PointArg",
        "-     x=0.0000000000000", "-     y=0.0000000000000", "-     z=0.0000000000000", "- pos3:",
        "-     Call_PointArg", "-     x=0.0000000000000", "-     y=0.0000000000000", "-     z=0.0000000000000",
        "- pos4:", "-     Call_PointArg", "-     x=0.0000000000000", "-     y=0.0000000000000",
        "-     z=0.0000000000000",
        "DoDestiny_RemoveBalls", "String 'RemoveBalls'", "balls: Integer list with 0 entries"};
    EXPECT_EQ(want, lines);
}

}  // namespace
