/*
 * Describes the event types in constant tables and hands out read-only access to them. Small
 * arrays lay out a type's parameter bytes, each field given as name, offset, size and kind, and
 * one row per type joins that layout to its name and role. Lookup uses the type's number as an
 * index, so the order of the rows matters as much as their content. Nothing here reads parameter
 * bytes or makes a type spawn: EventSpawner works from its own registry and does not consult the
 * role, so a new actor type needs an entry in both places.
 */
#include "Zelk2/EventType.h"

namespace Zelk2::Events
{
	namespace
	{
		// Taking the array by reference lets the compiler deduce N, so a layout can gain or lose a
		// field without a count to update by hand. The view does not own the fields; it stays
		// valid because the arrays it is used on have static storage. A type without parameters
		// uses {} in its row instead, since C++ has no arrays of length zero.
		template<std::size_t N>
		constexpr Haxel::Containers::ArrayView<const EventParameterField> fields(const EventParameterField (&list)[N])
		{
			// The length counts fields, not bytes: ContainerFields gives 3 although its fields
			// cover 16 bytes.
			return Haxel::Containers::ArrayView<const EventParameterField>(list, N);
		}

		// The parameter bytes of each type. Names of fields the level does not interpret yet say only
		// where a legacy value passes through (legacyValue, legacyFlag, flagA and so on).
		constexpr EventParameterField GemsFields[] = {
			{"gemCount0", 0, 1, EventParameterKind::UInt8},
			{"gemCount1", 1, 1, EventParameterKind::UInt8},
			{"gemCount2", 2, 1, EventParameterKind::UInt8},
			{"gemCount3", 3, 1, EventParameterKind::UInt8},
		};
		// Shared by CrateContainer and BarrelContainer, so a change here alters both. The fields
		// fill 16 bytes: 2 for the type, 1 for the count and 13 for the parameters of the content
		// (3 + 13 = 16). The content therefore has less room than a type placed directly. The
		// longest layout of any other actor row, PulsatingLight, ends after byte 9 and fits; a
		// container's own 16 bytes would not.
		constexpr EventParameterField ContainerFields[] = {
			{"contentType", 0, 2, EventParameterKind::UInt16},
			{"contentCount", 2, 1, EventParameterKind::UInt8},
			{"contentParameters", 3, 13, EventParameterKind::Bytes},
		};
		// Declared as a plain byte and not as a Flag, so all eight bits of the mask are kept.
		constexpr EventParameterField PlayerStartFields[] = {
			{"playerTypeMask", 0, 1, EventParameterKind::UInt8},
		};
		// The team sits in byte 0, as it does in CtfBaseFields.
		constexpr EventParameterField MultiplayerStartFields[] = {
			{"team", 0, 1, EventParameterKind::UInt8},
		};
		// The same flag stands in byte 0 for Turtle, Lizard, LizardFloat and Tharn. Each type
		// still has an array of its own, so one can gain a field without touching the others.
		constexpr EventParameterField CheckpointFields[] = {
			{"winterLook", 0, 1, EventParameterKind::Flag},
		};
		// A 16-bit mask, unlike the single weapon byte of the ammo types further down. The two
		// forms are not interchangeable: a weapon byte of 3 is one value, while a mask of 3 has
		// bits 0 and 1 set.
		constexpr EventParameterField DestructibleByWeaponFields[] = {
			{"weaponMask", 0, 2, EventParameterKind::UInt16},
		};
		constexpr EventParameterField DestructibleBySpeedFields[] = {
			{"speed", 0, 1, EventParameterKind::UInt8},
		};
		// The delay takes two bytes here and can reach 65535, while the delays of Spring and
		// Airboard take one byte and stop at 255. The next field therefore starts at offset 2, not
		// 1.
		constexpr EventParameterField CollapsingTileFields[] = {
			{"delay", 0, 2, EventParameterKind::UInt16},
			{"legacyValue", 2, 1, EventParameterKind::UInt8},
		};
		constexpr EventParameterField HurtFields[] = {
			{"sides", 0, 1, EventParameterKind::UInt8},
		};
		// Both speeds are signed, so a byte of 0xFF reads as -1 and not as 255, and the range is
		// -128 to 127. The field legacyBit is a UInt8 and not a Flag despite its name; only the
		// two fields after it are flags.
		constexpr EventParameterField TubeFields[] = {
			{"speedX", 0, 1, EventParameterKind::Int8},
			{"speedY", 1, 1, EventParameterKind::Int8},
			{"legacyValue", 2, 1, EventParameterKind::UInt8},
			{"legacyBit", 3, 1, EventParameterKind::UInt8},
			{"flagA", 4, 1, EventParameterKind::Flag},
			{"flagB", 5, 1, EventParameterKind::Flag},
		};
		constexpr EventParameterField SlipperyFields[] = {
			{"slipperiness", 0, 1, EventParameterKind::UInt8},
		};
		// The height occupies bytes 0 and 1, which puts the flag at offset 2. Widening or moving a
		// field means shifting every offset behind it, as offsets are written out and not computed
		// from the sizes.
		constexpr EventParameterField WaterLevelFields[] = {
			{"height", 0, 2, EventParameterKind::UInt16},
			{"instant", 2, 1, EventParameterKind::Flag},
			{"legacyValue", 3, 1, EventParameterKind::UInt8},
		};
		// The second value is a width and not a right edge, so code that needs the edge has to add
		// it to the first: 100 and 50 give 150. That sum can exceed 65535 and needs a type wider
		// than the fields.
		constexpr EventParameterField CameraLimitFields[] = {
			{"left", 0, 2, EventParameterKind::UInt16},
			{"width", 2, 2, EventParameterKind::UInt16},
		};
		// Left and right have a byte each and all six are unsigned, so direction comes from which
		// byte is filled and not from a sign. This differs from TubeFields, where one signed byte
		// covers both directions of an axis.
		constexpr EventParameterField PushFields[] = {
			{"beltSpeedLeft", 0, 1, EventParameterKind::UInt8},
			{"beltSpeedRight", 1, 1, EventParameterKind::UInt8},
			{"beltAccelerationLeft", 2, 1, EventParameterKind::UInt8},
			{"beltAccelerationRight", 3, 1, EventParameterKind::UInt8},
			{"windLeft", 4, 1, EventParameterKind::UInt8},
			{"windRight", 5, 1, EventParameterKind::UInt8},
		};
		// The text is addressed by two separate bytes, index first and then part. EndOfLevelFields
		// keeps the same pair at offsets 2 and 3.
		constexpr EventParameterField ShowTextFields[] = {
			{"textIndex", 0, 1, EventParameterKind::UInt8},
			{"textPart", 1, 1, EventParameterKind::UInt8},
			{"vanish", 2, 1, EventParameterKind::Flag},
		};
		// The coin count is a 16-bit value at offset 4, so it ends at byte 5 and can go up to
		// 65535. The field of the same name in BonusWarpFields is a single byte with a limit of
		// 255, so the two must not share reading code that assumes one width.
		constexpr EventParameterField EndOfLevelFields[] = {
			{"exitKind", 0, 1, EventParameterKind::UInt8},
			{"fast", 1, 1, EventParameterKind::Flag},
			{"nextLevelTextIndex", 2, 1, EventParameterKind::UInt8},
			{"nextLevelTextPart", 3, 1, EventParameterKind::UInt8},
			{"coinsRequired", 4, 2, EventParameterKind::UInt16},
		};
		// Byte 0 is the field the other two depend on least: they are named as legacy values and
		// keep their places so that the layout still accounts for bytes 1 and 2.
		constexpr EventParameterField CallScriptFields[] = {
			{"function", 0, 1, EventParameterKind::UInt8},
			{"legacyOffset", 1, 1, EventParameterKind::UInt8},
			{"legacyVanish", 2, 1, EventParameterKind::Flag},
		};
		// One text field covers all 16 bytes from offset 0, which leaves no room for another
		// parameter. A name that fills the field has no byte left for a terminator, so its length
		// has to be bounded by the size given here.
		constexpr EventParameterField ActivateBossFields[] = {
			{"music", 0, 16, EventParameterKind::Text},
		};
		constexpr EventParameterField WeaponsControlFields[] = {
			{"mode", 0, 1, EventParameterKind::UInt8},
		};
		// Signed, so the offset can go either way from its reference, from -128 to 127.
		constexpr EventParameterField LocalWaterFields[] = {
			{"surfaceOffset", 0, 1, EventParameterKind::Int8},
		};
		constexpr EventParameterField WeatherFields[] = {
			{"kind", 0, 1, EventParameterKind::UInt8},
			{"intensity", 1, 1, EventParameterKind::UInt8},
		};
		// The two flags take a whole byte each, at offsets 2 and 3; flags are not packed into bits
		// in these layouts.
		constexpr EventParameterField AmbientSoundFields[] = {
			{"sound", 0, 1, EventParameterKind::UInt8},
			{"gain", 1, 1, EventParameterKind::UInt8},
			{"flagA", 2, 1, EventParameterKind::Flag},
			{"flagB", 3, 1, EventParameterKind::Flag},
		};
		constexpr EventParameterField AmbientBubblesFields[] = {
			{"rate", 0, 1, EventParameterKind::UInt8},
		};
		// Byte 0 holds the trigger number here, in DestructibleByTriggerFields and in
		// TriggerZoneFields, so the three can be matched by that byte alone. The bytes after it
		// differ: byte 1 is legacyValueIsZero for the crate but set for the zone, so parameters of
		// one must not be passed on as those of the other.
		constexpr EventParameterField TriggerCrateFields[] = {
			{"trigger", 0, 1, EventParameterKind::UInt8},
			{"legacyValueIsZero", 1, 1, EventParameterKind::Flag},
			{"legacyFlag", 2, 1, EventParameterKind::Flag},
		};
		constexpr EventParameterField DestructibleByTriggerFields[] = {
			{"trigger", 0, 1, EventParameterKind::UInt8},
		};
		constexpr EventParameterField TriggerZoneFields[] = {
			{"trigger", 0, 1, EventParameterKind::UInt8},
			{"set", 1, 1, EventParameterKind::Flag},
			{"legacyFlag", 2, 1, EventParameterKind::Flag},
		};
		// The first three fields match WarpOriginFields in name, offset and kind, and
		// WarpTargetFields has the warp number at the same offset 0. Keep them aligned when one
		// changes, or code that reads the common bytes for several warp types will go wrong.
		constexpr EventParameterField BonusWarpFields[] = {
			{"warp", 0, 1, EventParameterKind::UInt8},
			{"warpFlag1", 1, 1, EventParameterKind::Flag},
			{"warpFlag16", 2, 1, EventParameterKind::Flag},
			{"coinsRequired", 3, 1, EventParameterKind::UInt8},
			{"legacyFlag", 4, 1, EventParameterKind::Flag},
		};
		constexpr EventParameterField WarpOriginFields[] = {
			{"warp", 0, 1, EventParameterKind::UInt8},
			{"warpFlag1", 1, 1, EventParameterKind::Flag},
			{"warpFlag16", 2, 1, EventParameterKind::Flag},
		};
		constexpr EventParameterField WarpTargetFields[] = {
			{"warp", 0, 1, EventParameterKind::UInt8},
		};
		// The last field is a UInt8 although its name says flag, so its full value is kept. It is
		// the only field named legacyFlag here with that kind.
		constexpr EventParameterField AmbientLightFields[] = {
			{"light", 0, 1, EventParameterKind::UInt8},
			{"legacyValueA", 1, 1, EventParameterKind::UInt8},
			{"legacyValueB", 2, 1, EventParameterKind::UInt8},
			{"legacyValueC", 3, 1, EventParameterKind::UInt8},
			{"legacyFlag", 4, 1, EventParameterKind::UInt8},
		};
		// Two single bytes come first, so the 16-bit radii start at offsets 2 and 4 and the layout
		// ends after byte 5. FlickeringLightFields is identical, and PulsatingLightFields begins
		// with the same six bytes.
		constexpr EventParameterField StaticLightFields[] = {
			{"intensity", 0, 1, EventParameterKind::UInt8},
			{"brightness", 1, 1, EventParameterKind::UInt8},
			{"radiusNear", 2, 2, EventParameterKind::UInt16},
			{"radiusFar", 4, 2, EventParameterKind::UInt16},
		};
		// Extends the six bytes of StaticLightFields: radiusOuter takes bytes 6 and 7, speed byte
		// 8 and phase byte 9, ten bytes in all. Since the common part is unchanged, a reader of
		// the first four fields works for all three kinds of light.
		constexpr EventParameterField PulsatingLightFields[] = {
			{"intensity", 0, 1, EventParameterKind::UInt8},
			{"brightness", 1, 1, EventParameterKind::UInt8},
			{"radiusNear", 2, 2, EventParameterKind::UInt16},
			{"radiusFar", 4, 2, EventParameterKind::UInt16},
			{"radiusOuter", 6, 2, EventParameterKind::UInt16},
			{"speed", 8, 1, EventParameterKind::UInt8},
			{"phase", 9, 1, EventParameterKind::UInt8},
		};
		constexpr EventParameterField FlickeringLightFields[] = {
			{"intensity", 0, 1, EventParameterKind::UInt8},
			{"brightness", 1, 1, EventParameterKind::UInt8},
			{"radiusNear", 2, 2, EventParameterKind::UInt16},
			{"radiusFar", 4, 2, EventParameterKind::UInt16},
		};
		// The row of this type has the role Inert, yet its byte keeps a name, so the parameter can
		// still be listed although nothing is made from it by role.
		constexpr EventParameterField SpecialLightFields[] = {
			{"legacyValue", 0, 1, EventParameterKind::UInt8},
		};
		// The third field is a UInt8 named flags, not a Flag: it can carry several bits, and
		// reducing it to true or false would lose them. A value of 5, for example, has bits 0 and
		// 2 set.
		constexpr EventParameterField SpringFields[] = {
			{"color", 0, 1, EventParameterKind::UInt8},
			{"orientation", 1, 1, EventParameterKind::UInt8},
			{"flags", 2, 1, EventParameterKind::UInt8},
			{"delay", 3, 1, EventParameterKind::UInt8},
		};
		// The length is 16 bits wide, so the kind is at offset 2 and not in byte 0, where many of
		// the other layouts keep theirs.
		constexpr EventParameterField BridgeFields[] = {
			{"length", 0, 2, EventParameterKind::UInt16},
			{"kind", 2, 1, EventParameterKind::UInt8},
			{"legacyValue", 3, 1, EventParameterKind::UInt8},
		};
		// The fields phase, speed and chainLength also occur in SpikeBallFields, but one byte
		// earlier, because that layout has no kind in front. The chain length is byte 3 here and
		// byte 2 there, so the offsets cannot be reused between the two.
		constexpr EventParameterField MovingPlatformFields[] = {
			{"kind", 0, 1, EventParameterKind::UInt8},
			{"phase", 1, 1, EventParameterKind::UInt8},
			{"speed", 2, 1, EventParameterKind::Int8},
			{"chainLength", 3, 1, EventParameterKind::UInt8},
			{"swing", 4, 1, EventParameterKind::Flag},
		};
		constexpr EventParameterField PushBoxFields[] = {
			{"kind", 0, 1, EventParameterKind::UInt8},
		};
		// The kind takes one byte, so the two 16-bit values start at the odd offsets 1 and 3. Code
		// that reads them must not assume 16-bit alignment; copying the bytes out works, reading
		// through a cast pointer may not. Both are signed, so an adjustment can be negative.
		constexpr EventParameterField PoleFields[] = {
			{"kind", 0, 1, EventParameterKind::UInt8},
			{"adjustX", 1, 2, EventParameterKind::Int16},
			{"adjustY", 3, 2, EventParameterKind::Int16},
		};
		constexpr EventParameterField SignEolFields[] = {
			{"exitKind", 0, 1, EventParameterKind::UInt8},
		};
		constexpr EventParameterField MothFields[] = {
			{"kind", 0, 1, EventParameterKind::UInt8},
		};
		constexpr EventParameterField BombFields[] = {
			{"kind", 0, 1, EventParameterKind::UInt8},
		};
		constexpr EventParameterField PinballBumperFields[] = {
			{"kind", 0, 1, EventParameterKind::UInt8},
		};
		constexpr EventParameterField PinballPaddleFields[] = {
			{"side", 0, 1, EventParameterKind::UInt8},
		};
		// The second field is a UInt8 although its name says bit, as in TubeFields.
		constexpr EventParameterField CtfBaseFields[] = {
			{"team", 0, 1, EventParameterKind::UInt8},
			{"legacyBit", 1, 1, EventParameterKind::UInt8},
		};
		constexpr EventParameterField BirdCageFields[] = {
			{"kind", 0, 1, EventParameterKind::UInt8},
		};
		// The speed is signed, as for MovingPlatform, while the speeds of PulsatingLight, GemRing
		// and DestructibleBySpeed are unsigned. A byte of 200 is therefore -56 here (200 - 256)
		// but 200 there.
		constexpr EventParameterField SpikeBallFields[] = {
			{"phase", 0, 1, EventParameterKind::UInt8},
			{"speed", 1, 1, EventParameterKind::Int8},
			{"chainLength", 2, 1, EventParameterKind::UInt8},
			{"flagA", 3, 1, EventParameterKind::Flag},
			{"flagB", 4, 1, EventParameterKind::Flag},
		};
		constexpr EventParameterField AirboardFields[] = {
			{"delay", 0, 1, EventParameterKind::UInt8},
		};
		// The rock number in byte 0 is also the only field of RollingRockTriggerFields, which lets
		// a trigger and a rock be compared by one byte. The two values after it are signed.
		constexpr EventParameterField RollingRockFields[] = {
			{"rock", 0, 1, EventParameterKind::UInt8},
			{"valueX", 1, 1, EventParameterKind::Int8},
			{"valueY", 2, 1, EventParameterKind::Int8},
		};
		constexpr EventParameterField RollingRockTriggerFields[] = {
			{"rock", 0, 1, EventParameterKind::UInt8},
		};
		constexpr EventParameterField TurtleFields[] = {
			{"winterLook", 0, 1, EventParameterKind::Flag},
		};
		constexpr EventParameterField LizardFields[] = {
			{"winterLook", 0, 1, EventParameterKind::Flag},
		};
		constexpr EventParameterField MonkeyFields[] = {
			{"kind", 0, 1, EventParameterKind::UInt8},
		};
		constexpr EventParameterField DoggyFields[] = {
			{"kind", 0, 1, EventParameterKind::UInt8},
		};
		// Starts with the flag of LizardFields and adds two legacy bytes. The floating type is a
		// row of its own, so a change to one layout does not reach the other.
		constexpr EventParameterField LizardFloatFields[] = {
			{"winterLook", 0, 1, EventParameterKind::Flag},
			{"legacyValue", 1, 1, EventParameterKind::UInt8},
			{"legacyFlag", 2, 1, EventParameterKind::Flag},
		};
		// The pair of variant and legacyValue is repeated for Vesk, Queen, Uterus, TurtleBoss,
		// Ombo and Gorp. Each has its own array so that a field can be renamed or added for one
		// type alone. Quorbit itself has the role Inert and keeps the layout all the same.
		constexpr EventParameterField QuorbitFields[] = {
			{"variant", 0, 1, EventParameterKind::UInt8},
			{"legacyValue", 1, 1, EventParameterKind::UInt8},
		};
		// Byte 0 is a flag here and not a variant number, which sets this layout apart from the
		// similar two-byte ones around it.
		constexpr EventParameterField TharnFields[] = {
			{"winterLook", 0, 1, EventParameterKind::Flag},
			{"legacyValue", 1, 1, EventParameterKind::UInt8},
		};
		constexpr EventParameterField VeskFields[] = {
			{"variant", 0, 1, EventParameterKind::UInt8},
			{"legacyValue", 1, 1, EventParameterKind::UInt8},
		};
		constexpr EventParameterField QueenFields[] = {
			{"variant", 0, 1, EventParameterKind::UInt8},
			{"legacyValue", 1, 1, EventParameterKind::UInt8},
		};
		constexpr EventParameterField UterusFields[] = {
			{"variant", 0, 1, EventParameterKind::UInt8},
			{"legacyValue", 1, 1, EventParameterKind::UInt8},
		};
		constexpr EventParameterField TurtleBossFields[] = {
			{"variant", 0, 1, EventParameterKind::UInt8},
			{"legacyValue", 1, 1, EventParameterKind::UInt8},
		};
		constexpr EventParameterField OmboFields[] = {
			{"variant", 0, 1, EventParameterKind::UInt8},
			{"legacyValue", 1, 1, EventParameterKind::UInt8},
		};
		// One byte longer than VeskFields. The two legacy values need different names, as a
		// repeated name within one type would make its fields impossible to tell apart by name.
		constexpr EventParameterField VeskRemoteFields[] = {
			{"variant", 0, 1, EventParameterKind::UInt8},
			{"legacyValueA", 1, 1, EventParameterKind::UInt8},
			{"legacyValueB", 2, 1, EventParameterKind::UInt8},
		};
		constexpr EventParameterField GorpFields[] = {
			{"variant", 0, 1, EventParameterKind::UInt8},
			{"legacyValue", 1, 1, EventParameterKind::UInt8},
		};
		// The single field is at offset 8, not 0: the layout says nothing of bytes 0 to 7. Code
		// that sizes the parameters must use offset plus size (8 + 1 = 9) and not the sum of the
		// field sizes, which is 1.
		constexpr EventParameterField TurtleShellFields[] = {
			{"leftByActor", 8, 1, EventParameterKind::UInt8},
		};
		constexpr EventParameterField CoinCollectibleFields[] = {
			{"kind", 0, 1, EventParameterKind::UInt8},
		};
		constexpr EventParameterField GemCollectibleFields[] = {
			{"color", 0, 1, EventParameterKind::UInt8},
			{"variant", 1, 1, EventParameterKind::UInt8},
		};
		// Both bytes are unsigned, so neither count nor speed can express a negative value.
		constexpr EventParameterField GemRingFields[] = {
			{"count", 0, 1, EventParameterKind::UInt8},
			{"speed", 1, 1, EventParameterKind::UInt8},
		};
		constexpr EventParameterField CarrotCollectibleFields[] = {
			{"full", 0, 1, EventParameterKind::Flag},
		};
		constexpr EventParameterField FoodCollectibleFields[] = {
			{"kind", 0, 1, EventParameterKind::UInt8},
		};
		// The same single weapon byte serves PowerUpWeaponMonitor, AmmoCrate and AmmoBarrel. The
		// last two differ from CrateContainer and BarrelContainer, whose first two bytes are a
		// content type, so the same bytes mean different things to the two families.
		constexpr EventParameterField AmmoCollectibleFields[] = {
			{"weapon", 0, 1, EventParameterKind::UInt8},
		};
		constexpr EventParameterField PowerUpWeaponMonitorFields[] = {
			{"weapon", 0, 1, EventParameterKind::UInt8},
		};
		constexpr EventParameterField AmmoCrateFields[] = {
			{"weapon", 0, 1, EventParameterKind::UInt8},
		};
		constexpr EventParameterField AmmoBarrelFields[] = {
			{"weapon", 0, 1, EventParameterKind::UInt8},
		};
		constexpr EventParameterField PowerUpMorphMonitorFields[] = {
			{"kind", 0, 1, EventParameterKind::UInt8},
		};
		constexpr EventParameterField PowerUpShieldMonitorFields[] = {
			{"shield", 0, 1, EventParameterKind::UInt8},
		};
		// This type stands last in the table, after a long run of actors, but its role is
		// TileOrArea. The role has to be read from the row and cannot be inferred from a range of
		// values.
		constexpr EventParameterField RaceWaypointFields[] = {
			{"waypoint", 0, 1, EventParameterKind::UInt8},
			{"part", 1, 1, EventParameterKind::UInt8},
		};

		// Indexed by value: entry i describes EventType(i).
		constexpr EventTypeInfo EventTypeInfos[] = {
			{EventType::Empty, "Empty", EventTypeRole::TileOrArea, true, {}},
			{EventType::PlayerStart, "PlayerStart", EventTypeRole::TileOrArea, true, fields(PlayerStartFields)},
			{EventType::MultiplayerStart, "MultiplayerStart", EventTypeRole::TileOrArea, true, fields(MultiplayerStartFields)},
			{EventType::Checkpoint, "Checkpoint", EventTypeRole::Actor, true, fields(CheckpointFields)},
			{EventType::DestructibleByWeapon, "DestructibleByWeapon", EventTypeRole::TileOrArea, true, fields(DestructibleByWeaponFields)},
			{EventType::DestructibleByStomp, "DestructibleByStomp", EventTypeRole::TileOrArea, true, {}},
			{EventType::DestructibleBySpeed, "DestructibleBySpeed", EventTypeRole::TileOrArea, true, fields(DestructibleBySpeedFields)},
			{EventType::CollapsingTile, "CollapsingTile", EventTypeRole::TileOrArea, true, fields(CollapsingTileFields)},
			{EventType::Vine, "Vine", EventTypeRole::TileOrArea, true, {}},
			{EventType::OneWay, "OneWay", EventTypeRole::TileOrArea, true, {}},
			{EventType::Hook, "Hook", EventTypeRole::TileOrArea, true, {}},
			{EventType::PoleHorizontal, "PoleHorizontal", EventTypeRole::TileOrArea, true, {}},
			{EventType::PoleVertical, "PoleVertical", EventTypeRole::TileOrArea, true, {}},
			{EventType::Hurt, "Hurt", EventTypeRole::TileOrArea, true, fields(HurtFields)},
			{EventType::Tube, "Tube", EventTypeRole::TileOrArea, true, fields(TubeFields)},
			{EventType::Ricochet, "Ricochet", EventTypeRole::TileOrArea, true, {}},
			{EventType::Slippery, "Slippery", EventTypeRole::TileOrArea, true, fields(SlipperyFields)},
			{EventType::KillZone, "KillZone", EventTypeRole::TileOrArea, false, {}},
			{EventType::WaterLevel, "WaterLevel", EventTypeRole::TileOrArea, true, fields(WaterLevelFields)},
			{EventType::CameraLimit, "CameraLimit", EventTypeRole::TileOrArea, true, fields(CameraLimitFields)},
			{EventType::NoLedgeClimb, "NoLedgeClimb", EventTypeRole::TileOrArea, false, {}},
			{EventType::StopEnemy, "StopEnemy", EventTypeRole::TileOrArea, true, {}},
			{EventType::Updraft, "Updraft", EventTypeRole::TileOrArea, true, {}},
			{EventType::Push, "Push", EventTypeRole::TileOrArea, true, fields(PushFields)},
			{EventType::ShowText, "ShowText", EventTypeRole::TileOrArea, true, fields(ShowTextFields)},
			{EventType::EndOfLevel, "EndOfLevel", EventTypeRole::TileOrArea, true, fields(EndOfLevelFields)},
			{EventType::CallScript, "CallScript", EventTypeRole::TileOrArea, true, fields(CallScriptFields)},
			{EventType::ActivateBoss, "ActivateBoss", EventTypeRole::TileOrArea, true, fields(ActivateBossFields)},
			{EventType::RemoveFlight, "RemoveFlight", EventTypeRole::TileOrArea, true, {}},
			{EventType::RevertMorph, "RevertMorph", EventTypeRole::TileOrArea, true, {}},
			{EventType::MorphZivo, "MorphZivo", EventTypeRole::TileOrArea, true, {}},
			{EventType::WeaponsControl, "WeaponsControl", EventTypeRole::TileOrArea, true, fields(WeaponsControlFields)},
			{EventType::LocalWater, "LocalWater", EventTypeRole::TileOrArea, true, fields(LocalWaterFields)},
			{EventType::Weather, "Weather", EventTypeRole::TileOrArea, true, fields(WeatherFields)},
			{EventType::AmbientSound, "AmbientSound", EventTypeRole::Actor, true, fields(AmbientSoundFields)},
			{EventType::AmbientBubbles, "AmbientBubbles", EventTypeRole::Actor, true, fields(AmbientBubblesFields)},
			{EventType::TriggerCrate, "TriggerCrate", EventTypeRole::Actor, true, fields(TriggerCrateFields)},
			{EventType::DestructibleByTrigger, "DestructibleByTrigger", EventTypeRole::TileOrArea, true, fields(DestructibleByTriggerFields)},
			{EventType::TriggerZone, "TriggerZone", EventTypeRole::TileOrArea, true, fields(TriggerZoneFields)},
			{EventType::BonusWarp, "BonusWarp", EventTypeRole::Actor, true, fields(BonusWarpFields)},
			{EventType::WarpOrigin, "WarpOrigin", EventTypeRole::TileOrArea, true, fields(WarpOriginFields)},
			{EventType::WarpTarget, "WarpTarget", EventTypeRole::TileOrArea, true, fields(WarpTargetFields)},
			{EventType::AmbientLight, "AmbientLight", EventTypeRole::TileOrArea, true, fields(AmbientLightFields)},
			{EventType::StaticLight, "StaticLight", EventTypeRole::Actor, true, fields(StaticLightFields)},
			{EventType::PulsatingLight, "PulsatingLight", EventTypeRole::Actor, true, fields(PulsatingLightFields)},
			{EventType::FlickeringLight, "FlickeringLight", EventTypeRole::Actor, true, fields(FlickeringLightFields)},
			{EventType::SpecialLight, "SpecialLight", EventTypeRole::Inert, true, fields(SpecialLightFields)},
			{EventType::Spring, "Spring", EventTypeRole::Actor, true, fields(SpringFields)},
			{EventType::Bridge, "Bridge", EventTypeRole::Actor, true, fields(BridgeFields)},
			{EventType::MovingPlatform, "MovingPlatform", EventTypeRole::Actor, true, fields(MovingPlatformFields)},
			{EventType::PushBox, "PushBox", EventTypeRole::Actor, true, fields(PushBoxFields)},
			{EventType::Ovia, "Ovia", EventTypeRole::Actor, true, {}},
			{EventType::Pole, "Pole", EventTypeRole::Actor, true, fields(PoleFields)},
			{EventType::SignEol, "SignEol", EventTypeRole::Actor, true, fields(SignEolFields)},
			{EventType::Moth, "Moth", EventTypeRole::Actor, true, fields(MothFields)},
			{EventType::SteamNote, "SteamNote", EventTypeRole::Actor, true, {}},
			{EventType::Bomb, "Bomb", EventTypeRole::Actor, true, fields(BombFields)},
			{EventType::PinballBumper, "PinballBumper", EventTypeRole::Actor, true, fields(PinballBumperFields)},
			{EventType::PinballPaddle, "PinballPaddle", EventTypeRole::Actor, true, fields(PinballPaddleFields)},
			{EventType::CtfBase, "CtfBase", EventTypeRole::TileOrArea, true, fields(CtfBaseFields)},
			{EventType::BirdCage, "BirdCage", EventTypeRole::Actor, true, fields(BirdCageFields)},
			{EventType::StopwatchCollectible, "StopwatchCollectible", EventTypeRole::Actor, true, {}},
			{EventType::SpikeBall, "SpikeBall", EventTypeRole::Actor, true, fields(SpikeBallFields)},
			{EventType::Airboard, "Airboard", EventTypeRole::Actor, true, fields(AirboardFields)},
			{EventType::Copter, "Copter", EventTypeRole::Actor, true, {}},
			{EventType::RollingRock, "RollingRock", EventTypeRole::Actor, true, fields(RollingRockFields)},
			{EventType::RollingRockTrigger, "RollingRockTrigger", EventTypeRole::TileOrArea, true, fields(RollingRockTriggerFields)},
			{EventType::SwingingVine, "SwingingVine", EventTypeRole::Actor, true, {}},
			{EventType::Turtle, "Turtle", EventTypeRole::Actor, true, fields(TurtleFields)},
			{EventType::Lizard, "Lizard", EventTypeRole::Actor, true, fields(LizardFields)},
			{EventType::Sucker, "Sucker", EventTypeRole::Actor, true, {}},
			{EventType::SuckerFloat, "SuckerFloat", EventTypeRole::Actor, true, {}},
			{EventType::LabRat, "LabRat", EventTypeRole::Actor, true, {}},
			{EventType::Ferrow, "Ferrow", EventTypeRole::Actor, true, {}},
			{EventType::Dragon, "Dragon", EventTypeRole::Actor, true, {}},
			{EventType::Bat, "Bat", EventTypeRole::Actor, true, {}},
			{EventType::FatChick, "FatChick", EventTypeRole::Actor, true, {}},
			{EventType::Fencer, "Fencer", EventTypeRole::Actor, true, {}},
			{EventType::Rapier, "Rapier", EventTypeRole::Actor, true, {}},
			{EventType::Sparks, "Sparks", EventTypeRole::Actor, true, {}},
			{EventType::Monkey, "Monkey", EventTypeRole::Actor, true, fields(MonkeyFields)},
			{EventType::Demon, "Demon", EventTypeRole::Actor, true, {}},
			{EventType::Bee, "Bee", EventTypeRole::Actor, true, {}},
			{EventType::UnassignedEnemy, "UnassignedEnemy", EventTypeRole::Inert, true, {}},
			{EventType::Caterpillar, "Caterpillar", EventTypeRole::Actor, true, {}},
			{EventType::Crab, "Crab", EventTypeRole::Actor, true, {}},
			{EventType::Doggy, "Doggy", EventTypeRole::Actor, true, fields(DoggyFields)},
			{EventType::Dragonfly, "Dragonfly", EventTypeRole::Actor, true, {}},
			{EventType::Fish, "Fish", EventTypeRole::Actor, true, {}},
			{EventType::MadderHatter, "MadderHatter", EventTypeRole::Actor, true, {}},
			{EventType::Raven, "Raven", EventTypeRole::Actor, true, {}},
			{EventType::Skeleton, "Skeleton", EventTypeRole::Actor, true, {}},
			{EventType::TurtleTough, "TurtleTough", EventTypeRole::Actor, true, {}},
			{EventType::TurtleTube, "TurtleTube", EventTypeRole::Actor, true, {}},
			{EventType::Witch, "Witch", EventTypeRole::Actor, true, {}},
			{EventType::LizardFloat, "LizardFloat", EventTypeRole::Actor, true, fields(LizardFloatFields)},
			{EventType::Quorbit, "Quorbit", EventTypeRole::Inert, true, fields(QuorbitFields)},
			{EventType::Tharn, "Tharn", EventTypeRole::Actor, true, fields(TharnFields)},
			{EventType::Vesk, "Vesk", EventTypeRole::Actor, true, fields(VeskFields)},
			{EventType::Queen, "Queen", EventTypeRole::Actor, true, fields(QueenFields)},
			{EventType::Robot, "Robot", EventTypeRole::Actor, true, {}},
			{EventType::Uterus, "Uterus", EventTypeRole::Actor, true, fields(UterusFields)},
			{EventType::TurtleBoss, "TurtleBoss", EventTypeRole::Actor, true, fields(TurtleBossFields)},
			{EventType::Ombo, "Ombo", EventTypeRole::Actor, true, fields(OmboFields)},
			{EventType::VeskRemote, "VeskRemote", EventTypeRole::Actor, true, fields(VeskRemoteFields)},
			{EventType::Gorp, "Gorp", EventTypeRole::Actor, true, fields(GorpFields)},
			{EventType::TurtleShell, "TurtleShell", EventTypeRole::Actor, true, fields(TurtleShellFields)},
			{EventType::CoinCollectible, "CoinCollectible", EventTypeRole::Actor, true, fields(CoinCollectibleFields)},
			{EventType::GemCollectible, "GemCollectible", EventTypeRole::Actor, true, fields(GemCollectibleFields)},
			{EventType::GemGiant, "GemGiant", EventTypeRole::Actor, true, {}},
			{EventType::GemRing, "GemRing", EventTypeRole::Actor, true, fields(GemRingFields)},
			{EventType::GemStomp, "GemStomp", EventTypeRole::TileOrArea, true, {}},
			{EventType::CarrotCollectible, "CarrotCollectible", EventTypeRole::Actor, true, fields(CarrotCollectibleFields)},
			{EventType::CarrotFlyCollectible, "CarrotFlyCollectible", EventTypeRole::Actor, true, {}},
			{EventType::CarrotInvincibleCollectible, "CarrotInvincibleCollectible", EventTypeRole::Actor, true, {}},
			{EventType::OneUpCollectible, "OneUpCollectible", EventTypeRole::Actor, true, {}},
			{EventType::FastFireCollectible, "FastFireCollectible", EventTypeRole::Actor, true, {}},
			{EventType::FoodCollectible, "FoodCollectible", EventTypeRole::Actor, true, fields(FoodCollectibleFields)},
			{EventType::AmmoCollectible, "AmmoCollectible", EventTypeRole::Actor, true, fields(AmmoCollectibleFields)},
			{EventType::PowerUpWeaponMonitor, "PowerUpWeaponMonitor", EventTypeRole::Actor, true, fields(PowerUpWeaponMonitorFields)},
			{EventType::CrateContainer, "CrateContainer", EventTypeRole::Actor, true, fields(ContainerFields)},
			{EventType::BarrelContainer, "BarrelContainer", EventTypeRole::Actor, true, fields(ContainerFields)},
			{EventType::AmmoCrate, "AmmoCrate", EventTypeRole::Actor, true, fields(AmmoCrateFields)},
			{EventType::AmmoBarrel, "AmmoBarrel", EventTypeRole::Actor, true, fields(AmmoBarrelFields)},
			{EventType::GemCrate, "GemCrate", EventTypeRole::Actor, true, fields(GemsFields)},
			{EventType::GemBarrel, "GemBarrel", EventTypeRole::Actor, true, fields(GemsFields)},
			{EventType::PowerUpMorphMonitor, "PowerUpMorphMonitor", EventTypeRole::Actor, true, fields(PowerUpMorphMonitorFields)},
			{EventType::PowerUpShieldMonitor, "PowerUpShieldMonitor", EventTypeRole::Actor, true, fields(PowerUpShieldMonitorFields)},
			{EventType::RaceWaypoint, "RaceWaypoint", EventTypeRole::TileOrArea, true, fields(RaceWaypointFields)},
		};

		// Checks the number of rows only. A type added without its row stops the build, but two
		// rows in the wrong order would still compile and give each type the other's description.
		// A new row therefore has to go to the position of its value: Empty is 0, PlayerStart 1,
		// MultiplayerStart 2. The equal count is also what lets both functions below use
		// EventTypeCount as the bound of the array.
		static_assert(sizeof(EventTypeInfos) / sizeof(EventTypeInfos[0]) == EventTypeCount);
	}

	// Returns a pointer into the constant table, so the caller must not free it and may keep it
	// for the life of the program. Null means the number lies outside the table; callers that take
	// types from outside data have to test for it.
	const EventTypeInfo* GetEventTypeInfo(EventType type) noexcept
	{
		// An enum can hold a number that matches no enumerator after a cast, so the value is
		// compared with the count before it is used. The last valid index is EventTypeCount - 1;
		// EventTypeCount itself already gives null.
		const std::size_t index = std::size_t(type);
		return (index < EventTypeCount ? &EventTypeInfos[index] : nullptr);
	}

	// Gives the whole table for callers that go through all types, for example to find one by
	// name. Entry i describes the type of value i, so the position can stand in for the type. The
	// view copies nothing.
	Haxel::Containers::ArrayView<const EventTypeInfo> GetEventTypeInfos() noexcept
	{
		return Haxel::Containers::ArrayView<const EventTypeInfo>(EventTypeInfos, EventTypeCount);
	}
}
