/*
 * Translates legacy level events, a number with a packed 32-bit parameter word, into an event type
 * with a small array of parameter bytes. The constructor registers one function per event number,
 * and TryConvert() looks the function up and runs it. Simple events return a fixed result or go
 * through ConvertParamInt(), while the others take the word apart with a FieldReader and rearrange
 * or rescale the values. Several functions also read the level or append next-level texts and boss
 * music to it, so its header data must be present before conversion and those lists are complete
 * only after the last event.
 */
#include "Zelk2/Compatibility/EventConverter.h"

#include "Shared/Base/Log.h"
#include "Zelk2/Compatibility/ZT2Level.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

using Haxel::Containers::Pair;

namespace Zelk2::Compatibility
{
	namespace
	{
		using Field = Pair<std::int32_t, std::int32_t>;

		// The three shorthands describe a field as kind and bit width. Kinds are stored as plain
		// integers because ConvertParamInt() compares them in that form.
		constexpr Field B{std::int32_t(ZT2Param::Bool), 1};
		constexpr Field U(std::int32_t width)
		{
			return {std::int32_t(ZT2Param::UInt), width};
		}
		// Signed counterpart of U(): the top bit of the field is its sign, so S(4) covers -8 to 7.
		constexpr Field S(std::int32_t width)
		{
			return {std::int32_t(ZT2Param::Int), width};
		}

		/** The most fields a decoding row keeps. */
		constexpr std::int32_t MaxRowFields = 6;

		/** A decoding row: the type and the field list, owned by its conversion function. */
		struct DecodingRow
		{
			EventType Type;
			// Number of leading entries of Fields that are in use; only those are handed to
			// ConvertParamInt().
			std::int32_t FieldCount;
			Field Fields[MaxRowFields];
		};

		/** Takes fields from a parameter word, lowest bits first, as ConvertParamInt() decodes them. */
		class FieldReader
		{
		public:
			explicit FieldReader(std::uint32_t word) noexcept
				: _word(word)
			{
			}

			// Cuts the lowest `width` bits off the word, so the order of calls is the order of the
			// fields. From 0xA3, UInt(4) returns 3 and leaves 0xA for the next call. The width
			// must stay below 32, because shifting a 32-bit value by 32 is undefined.
			std::uint32_t UInt(std::int32_t width) noexcept
			{
				const std::uint32_t value = _word & ((1u << width) - 1);
				_word >>= width;
				return value;
			}
			std::int32_t Int(std::int32_t width) noexcept
			{
				const std::uint32_t value = UInt(width);
				// Values in the upper half of the range stand for negative numbers. With width 6,
				// 31 stays 31, while 32 becomes -32 and 63 becomes -1.
				return (value >= (1u << (width - 1)) ? std::int32_t(value) - std::int32_t(1u << width) : std::int32_t(value));
			}
			bool Bool() noexcept
			{
				return UInt(1) != 0;
			}

		private:
			std::uint32_t _word;
		};

		// Bytes beyond the given ones keep the default of ConvertedEvent. The list must not be
		// longer than the parameter array, as the copy does not check it.
		ConvertedEvent make(EventType type, std::initializer_list<std::uint8_t> params = {})
		{
			ConvertedEvent event;
			event.Type = type;
			std::copy(params.begin(), params.end(), event.Params);
			return event;
		}

		// Stores a 16-bit value low byte first: 300 becomes 44 and 1. Higher bits are dropped, and
		// `offset` + 1 must still lie inside the array.
		void putUInt16(ConvertedEvent& event, std::int32_t offset, std::uint32_t value)
		{
			event.Params[offset] = std::uint8_t(value);
			event.Params[offset + 1] = std::uint8_t(value >> 8);
		}

		/** The low byte of -w. */
		std::uint8_t negatedLowByte(std::uint32_t w)
		{
			// Gives the strength of a push stored as a negative byte: 255 yields 1 and 200 yields
			// 56.
			return std::uint8_t(0u - w);
		}

		/** Single-precision product truncated toward zero, as the legacy light radii are computed. */
		std::uint32_t scaled(std::uint32_t value, float factor)
		{
			// The float factor and the truncation both matter for matching results: 60 x 1.666 is
			// 99.96 and gives 99, not 100.
			return std::uint32_t(std::trunc(float(value) * factor));
		}

		/** The shapes of the legacy light of number 148. */
		ConvertedEvent convertLight148(std::uint32_t word)
		{
			// The low three bits choose the shape and the next seven give a size. Bytes 2-3 of the
			// result hold the near radius and bytes 4-5 the far radius, for the shapes that have
			// them.
			FieldReader f(word);
			const std::uint32_t shape = f.UInt(3);
			const std::uint32_t size = f.UInt(7);
			ConvertedEvent event;
			switch (shape) {
				case 0:
				case 3: {
					if (shape == 0) {
						event = make(EventType::StaticLight, {255, 10});
					} else {
						event = make(EventType::FlickeringLight, {std::uint8_t(110 + 2 * size), 40});
					}
					// Size 0 selects a default that equals size 10: a near radius of 60 and a far
					// radius of 99.
					const std::uint32_t nearRadius = (size == 0 ? 60 : size * 6);
					const std::uint32_t farRadius = (size == 0 ? 99 : scaled(size * 6, 1.666f));
					putUInt16(event, 2, nearRadius);
					putUInt16(event, 4, farRadius);
					break;
				}
				case 1:
					event = make(EventType::StaticLight, {127, 10});
					// Shapes 1 and 2 ignore the size: the far radius is fixed and the near radius
					// is left at its default.
					putUInt16(event, 4, 16);
					break;
				case 2:
					event = make(EventType::StaticLight, {255, 200});
					putUInt16(event, 4, 16);
					break;
				case 4:
					event = make(EventType::StaticLight, {255, 200});
					// Size 10 gives 70 and 87, as 87.5 is truncated; size 0 gives 80 and 100, the
					// same ratio of 1.25.
					putUInt16(event, 2, size == 0 ? 80 : size * 7);
					putUInt16(event, 4, size == 0 ? 100 : scaled(size * 7, 1.25f));
					break;
				case 5:
					// Here the size field serves as the parameter of the special light, with 0
					// read as 1.
					event = make(EventType::SpecialLight, {std::uint8_t(size == 0 ? 1 : size)});
					break;
				// Shapes 6 and 7 fit into the three bits but have no counterpart, so the default
				// event is returned.
				default:
					break;
			}
			return event;
		}

		/** The pulsating lights of number 149. */
		ConvertedEvent convertLight149(std::uint32_t word)
		{
			FieldReader f(word);
			const std::uint32_t speed = f.UInt(8);
			const std::uint32_t phase = f.UInt(4);
			const std::uint32_t shape = f.UInt(3);
			const std::uint32_t size = f.UInt(5);
			// This shape is no pulsating light: the phase field carries the special light's
			// parameter instead, with 0 read as 1.
			if (shape == 5) {
				return make(EventType::SpecialLight, {std::uint8_t(phase == 0 ? 1 : phase)});
			}
			// The three radii are derived from one size. Size 3 gives 14, 28 and 33 (14.4 and 33.6
			// truncated), and size 0 uses 20, 40 and 48. The largest size, 31, reaches 355 for the
			// third, which is why each takes two bytes.
			const std::uint32_t r = (size == 0 ? 20 : scaled(size, 4.8f));
			const std::uint32_t r2 = (size == 0 ? 40 : 2 * r);
			const std::uint32_t r3 = (size == 0 ? 48 : scaled(r, 2.4f));
			ConvertedEvent event = make(EventType::PulsatingLight, {255, std::uint8_t(shape == 4 ? 200 : 10)});
			putUInt16(event, 2, r);
			putUInt16(event, 4, r2);
			putUInt16(event, 6, r3);
			// A speed of 0 in the level means the default speed of 6.
			event.Params[8] = std::uint8_t(speed == 0 ? 6 : speed);
			event.Params[9] = std::uint8_t(phase);
			return event;
		}

		/** The exits of numbers 17 and 18; a level text that names next levels is recorded. */
		ConvertedEvent convertEndOfLevel(ZT2Level& level, std::uint32_t word, bool secondForm)
		{
			// The first bit is read for both forms, although number 18 does not use it, because
			// the fields behind it would otherwise shift. For number 17 the word 13 has the first
			// bit set and text 3, and gives the bytes 4, 0, 3, 0.
			FieldReader f(word);
			const bool f1 = f.Bool();
			const std::uint32_t f2 = f.UInt(1);
			const std::uint32_t f3 = f.UInt(4);
			const std::uint32_t f4 = f.UInt(4);
			const std::uint8_t kind = (secondForm ? 2 : (f1 ? 4 : 1));
			// Text 0 means that no text is named. The index is remembered so that the level can
			// treat this text as level names; it is appended again for each exit that names it.
			if (f3 != 0) {
				level._nextLevelTextIndexes.push_back(std::uint8_t(f3));
			}
			return make(EventType::EndOfLevel, {kind, std::uint8_t(f2), std::uint8_t(f3), std::uint8_t(f4)});
		}

		/** The springs: colour, orientation and whether the row is the frozen one. */
		ConvertedEvent convertSpring(std::uint32_t word, std::uint8_t color, bool upright, bool frozen)
		{
			// One word layout serves all springs. Upright ones use the first bit to select
			// orientation 2 instead of 0, the others use the last bit to select 5 instead of 4.
			FieldReader f(word);
			const bool f1 = f.Bool();
			const bool f2 = f.Bool();
			const bool f3 = f.Bool();
			const std::uint32_t f4 = f.UInt(4);
			const bool f5 = f.Bool();
			std::uint8_t orientation;
			std::uint8_t flags;
			if (upright) {
				orientation = (f1 ? 2 : 0);
				flags = (f1 ? 0 : 1);
			} else {
				orientation = (f5 ? 5 : 4);
				flags = 0;
			}
			// Replaces the flags by the same value with bit 2 added, so it must come before the
			// two bits merged in below. A frozen upright spring whose word is 2 ends with 3 + 4 =
			// 7.
			if (frozen) {
				flags = (upright && !f1 ? 3 : 2);
			}
			if (f2) {
				flags |= 4;
			}
			if (f3) {
				flags |= 8;
			}
			return make(EventType::Spring, {color, orientation, flags, std::uint8_t(f4)});
		}

		/** The weapon a destructible tile of number 185 yields to, or its speed. */
		ConvertedEvent convertDestructibleScenery(const ZT2Level& level, std::uint32_t word)
		{
			FieldReader f(word);
			// Skips ten bits that have no effect on the result, to reach the speed.
			f.UInt(10);
			const std::uint32_t speed = f.UInt(5);
			const std::uint32_t weapon = f.UInt(4);
			// A speed takes precedence: when one is given, the weapon field is ignored. The stored
			// value is 4 higher, so speeds start at 5.
			if (speed != 0) {
				return make(EventType::DestructibleBySpeed, {std::uint8_t(speed + 4)});
			}
			std::uint32_t mask;
			if (weapon == 0) {
				// Without a chosen weapon, all bits but the one of weapon 3 are set.
				mask = 0xFFFB;
			} else {
				// Weapon n has bit n - 1, so weapon 9 gives 0x100 and needs the second byte of the
				// mask.
				mask = 1u << (weapon - 1);
				// That level's blocks also give way to the weapon that replaces the ninth there.
				if (weapon == 9 && level._levelFileName == "xmas3") {
					mask |= 0x40;
				}
			}
			ConvertedEvent event = make(EventType::DestructibleByWeapon);
			putUInt16(event, 0, mask);
			return event;
		}

		/** One container holding `count` objects of `content` with the content's first parameter bytes. */
		ConvertedEvent container(EventType type, EventType content, std::uint8_t count, std::initializer_list<std::uint8_t> contentParams = {})
		{
			// Bytes 0-1 hold the content's event type, byte 2 the count, and the content's own
			// parameters start at byte 3. That leaves the content three bytes fewer than it would
			// have as an event of its own.
			ConvertedEvent event = make(type);
			putUInt16(event, 0, std::uint32_t(content));
			event.Params[2] = count;
			std::copy(contentParams.begin(), contentParams.end(), event.Params + 3);
			return event;
		}
	}

	// Registers the whole table in groups, from fixed events to those that need their own code. A
	// new number belongs in one group only: Add() replaces an earlier function for the same
	// number, so a second entry would silently win apart from a logged warning.
	EventConverter::EventConverter()
		: _converters(511)
	{
		// The event is built here and captured by value, because the parameter list is gone once
		// the constructor's statement ends. The parameter word of the level is ignored for these
		// numbers.
		auto constant = [this](ZT2Event number, EventType type, std::initializer_list<std::uint8_t> params = {}) {
			const ConvertedEvent event = make(type, params);
			Add(number, [event](ZT2Level&, std::uint32_t) { return event; });
		};
		auto decoding = [this](ZT2Event number, EventType type, std::initializer_list<Field> fields) {
			// The fields are copied into the row for the same reason. The copy is not checked, so
			// a row may have no more than MaxRowFields fields.
			DecodingRow row{type, std::int32_t(fields.size()), {}};
			std::copy(fields.begin(), fields.end(), row.Fields);
			Add(number, [row](ZT2Level&, std::uint32_t word) {
				ConvertedEvent event;
				event.Type = row.Type;
				ConvertParamInt(word, FieldList(row.Fields, std::size_t(row.FieldCount)), event.Params);
				return event;
			});
		};

		// Events without parameters.
		const std::pair<ZT2Event, EventType> constants[] = {{0, EventType::Empty}, {1, EventType::OneWay}, {3, EventType::Vine},
			{4, EventType::Hook}, {6, EventType::PoleHorizontal}, {7, EventType::PoleVertical}, {8, EventType::RemoveFlight},
			{9, EventType::Ricochet}, {14, EventType::StopEnemy}, {19, EventType::RevertMorph}, {20, EventType::Updraft},
			{41, EventType::TurtleShell}, {42, EventType::SwingingVine}, {43, EventType::Bomb}, {61, EventType::FastFireCollectible},
			{67, EventType::GemGiant}, {69, EventType::AmmoBarrel}, {80, EventType::OneUpCollectible},
			{88, EventType::CarrotInvincibleCollectible}, {96, EventType::CarrotFlyCollectible}, {100, EventType::TurtleTough},
			{102, EventType::LabRat}, {103, EventType::Dragon}, {105, EventType::Bee}, {106, EventType::Rapier}, {107, EventType::Sparks},
			{108, EventType::Bat}, {109, EventType::Sucker}, {110, EventType::Caterpillar}, {113, EventType::MadderHatter},
			{115, EventType::Skeleton}, {118, EventType::Ferrow}, {120, EventType::Demon}, {123, EventType::Dragonfly},
			{125, EventType::FatChick}, {126, EventType::Fencer}, {127, EventType::Fish}, {129, EventType::SteamNote},
			{152, EventType::SuckerFloat}, {188, EventType::DestructibleByStomp}, {189, EventType::GemStomp}, {190, EventType::Raven},
			{191, EventType::TurtleTube}, {196, EventType::Crab}, {197, EventType::Witch}, {202, EventType::Robot}, {217, EventType::Ovia},
			{222, EventType::MorphZivo}, {225, EventType::UnassignedEnemy}, {226, EventType::Copter}, {228, EventType::StopwatchCollectible}};
		for (const auto& [number, type] : constants) {
			constant(number, type);
		}

		// Events with fixed parameters.
		constant(29, EventType::PlayerStart, {1});
		constant(30, EventType::PlayerStart, {2});
		constant(32, EventType::PlayerStart, {4});
		// The position in the list decides the stored value, counted from 1. The legacy numbers
		// are not in that order: 34 gives 1 and 33 gives 2, then 35 to 40 give 3 to 8.
		const ZT2Event ammo[] = {34, 33, 35, 36, 37, 38, 39, 40};
		for (std::uint8_t i = 0; i < 8; i++) {
			constant(ammo[i], EventType::AmmoCollectible, {std::uint8_t(i + 1)});
		}
		constant(44, EventType::CoinCollectible, {0});
		constant(45, EventType::CoinCollectible, {1});
		// Numbers 63 to 66 become gem kinds 0 to 3.
		for (std::uint8_t i = 0; i < 4; i++) {
			constant(ZT2Event(63 + i), EventType::GemCollectible, {i});
		}
		// Numbers 97 to 99 are the same gems 0 to 2, told apart from the plain ones by the second
		// byte.
		for (std::uint8_t i = 0; i < 3; i++) {
			constant(ZT2Event(97 + i), EventType::GemCollectible, {i, 2});
		}
		constant(72, EventType::CarrotCollectible, {0});
		constant(73, EventType::CarrotCollectible, {1});
		// The fourth shield has a number far from the others, so a list is used instead of a
		// numeric offset.
		const ZT2Event shields[] = {74, 75, 76, 227};
		for (std::uint8_t i = 0; i < 4; i++) {
			constant(shields[i], EventType::PowerUpShieldMonitor, {std::uint8_t(i + 1)});
		}
		// Weapon monitors are split over two number ranges: 131 to 136 give 0 to 5, and 219 to 221
		// continue with 6 to 8.
		for (std::uint8_t i = 0; i < 6; i++) {
			constant(ZT2Event(131 + i), EventType::PowerUpWeaponMonitor, {i});
		}
		for (std::uint8_t i = 0; i < 3; i++) {
			constant(ZT2Event(219 + i), EventType::PowerUpWeaponMonitor, {std::uint8_t(6 + i)});
		}
		// Food is numbered from 1 across two ranges: 141 to 147 give 1 to 7, and 154 to 182 give 8
		// to 36.
		for (std::uint8_t i = 0; i < 7; i++) {
			constant(ZT2Event(141 + i), EventType::FoodCollectible, {std::uint8_t(1 + i)});
		}
		for (std::uint8_t i = 0; i < 29; i++) {
			constant(ZT2Event(154 + i), EventType::FoodCollectible, {std::uint8_t(8 + i)});
		}
		constant(137, EventType::PinballPaddle, {0});
		constant(138, EventType::PinballPaddle, {1});
		constant(139, EventType::PinballBumper, {0});
		constant(140, EventType::PinballBumper, {1});
		// From here on, two legacy numbers share one event type and the first byte tells the
		// variants apart.
		constant(117, EventType::Turtle, {0});
		constant(248, EventType::Turtle, {1});
		constant(104, EventType::Lizard, {0});
		constant(249, EventType::Lizard, {1});
		constant(184, EventType::Monkey, {0});
		constant(124, EventType::Monkey, {1});
		constant(116, EventType::Doggy, {0});
		constant(252, EventType::Doggy, {1});
		constant(231, EventType::PushBox, {0});
		constant(232, EventType::PushBox, {1});
		// Takes a finished event, since a container's content type fills two bytes that the plain
		// byte list of `constant` would have to spell out.
		auto containerRow = [this](ZT2Event number, ConvertedEvent event) {
			Add(number, [event](ZT2Level&, std::uint32_t) { return event; });
		};
		containerRow(47, container(EventType::CrateContainer, EventType::CarrotCollectible, 1));
		containerRow(48, container(EventType::CrateContainer, EventType::OneUpCollectible, 1));
		containerRow(50, container(EventType::BarrelContainer, EventType::CarrotCollectible, 1));
		containerRow(51, container(EventType::BarrelContainer, EventType::OneUpCollectible, 1));
		containerRow(62, container(EventType::CrateContainer, EventType::Spring, 1, {1, 0, 1}));
		constant(22, EventType::StaticLight, {127, 60, 100});
		constant(84, EventType::EndOfLevel, {3});
		constant(94, EventType::PowerUpMorphMonitor, {2});
		// Uses the mask layout of convertDestructibleScenery(): 64 is the bit of weapon 7.
		constant(186, EventType::DestructibleByWeapon, {64});

		// Events whose parameters are the decoded fields as they are.
		decoding(21, EventType::RollingRockTrigger, {U(8)});
		decoding(31, EventType::MultiplayerStart, {U(2)});
		// The four counts are four bits each, lowest first: the word 0x4321 gives the bytes 1, 2,
		// 3, 4.
		decoding(49, EventType::GemBarrel, {U(4), U(4), U(4), U(4)});
		decoding(70, EventType::GemCrate, {U(4), U(4), U(4), U(4)});
		decoding(128, EventType::Moth, {U(3)});
		// The signed fields end up as bytes in two's complement, so a stored 15 means -1 and
		// becomes 255.
		decoding(130, EventType::RollingRock, {U(8), S(4), S(4)});
		decoding(194, EventType::AmbientSound, {U(8), U(8), B, B});
		decoding(233, EventType::LocalWater, {S(8)});
		decoding(234, EventType::DestructibleByTrigger, {U(5)});
		decoding(240, EventType::WarpTarget, {U(8)});
		decoding(244, EventType::CtfBase, {U(1), U(1)});
		decoding(246, EventType::TriggerZone, {U(5), B, B});

		// Belts and winds take the whole word: values above 127 push the other way.
		Add(11, [](ZT2Level&, std::uint32_t w) {
			return make(EventType::Push, {std::uint8_t(w == 0 ? 2 : (w <= 127 ? w : 0)), std::uint8_t(w > 127 ? negatedLowByte(w) : 0)});
		});
		// The mirror image of number 11: the same rules with the two bytes exchanged.
		Add(10, [](ZT2Level&, std::uint32_t w) {
			return make(EventType::Push, {std::uint8_t(w > 127 ? negatedLowByte(w) : 0), std::uint8_t(w == 0 ? 2 : (w <= 127 ? w : 0))});
		});
		Add(13, [](ZT2Level&, std::uint32_t w) {
			return make(EventType::Push, {0, 0, std::uint8_t(w == 0 ? 4 : w)});
		});
		Add(12, [](ZT2Level&, std::uint32_t w) {
			return make(EventType::Push, {0, 0, 0, std::uint8_t(w == 0 ? 4 : w)});
		});
		// Follows the same split at 127 in bytes 5 and 4, but a word of 0 gets no default strength
		// here.
		Add(15, [](ZT2Level&, std::uint32_t w) {
			ConvertedEvent event = make(EventType::Push);
			if (w <= 127) {
				event.Params[5] = std::uint8_t(w);
			} else {
				event.Params[4] = negatedLowByte(w);
			}
			return event;
		});
		Add(16, [](ZT2Level&, std::uint32_t w) {
			return make(EventType::Push, {0, 0, 0, 0, 0, std::uint8_t(w)});
		});

		Add(2, [](ZT2Level&, std::uint32_t w) {
			FieldReader f(w);
			std::uint8_t sides = 0;
			// Collects four single bits into a mask, first bit lowest, so the word 6 gives 6. An
			// empty mask is replaced by 1, which means an event without parameters still hurts
			// from one side.
			for (std::uint8_t bit = 1; bit <= 8; bit <<= 1) {
				if (f.Bool()) {
					sides |= bit;
				}
			}
			return make(EventType::Hurt, {std::uint8_t(sides == 0 ? 1 : sides)});
		});
		Add(5, [](ZT2Level&, std::uint32_t w) {
			return make(EventType::Slippery, {std::uint8_t(FieldReader(w).UInt(2))});
		});
		Add(17, [](ZT2Level& level, std::uint32_t w) {
			return convertEndOfLevel(level, w, false);
		});
		Add(18, [](ZT2Level& level, std::uint32_t w) {
			return convertEndOfLevel(level, w, true);
		});
		// An exit of kind 3, like the fixed row of number 84, with a target added. The ten-bit
		// target does not fit a byte and goes to bytes 4-5, while the text is recorded as in
		// convertEndOfLevel().
		Add(26, [](ZT2Level& level, std::uint32_t w) {
			FieldReader f(w);
			const std::uint32_t target = f.UInt(10);
			const std::uint32_t text = f.UInt(4);
			const std::uint32_t f3 = f.UInt(4);
			if (text != 0) {
				level._nextLevelTextIndexes.push_back(std::uint8_t(text));
			}
			ConvertedEvent event = make(EventType::EndOfLevel, {3, 0, std::uint8_t(text), std::uint8_t(f3)});
			putUInt16(event, 4, target);
			return event;
		});
		Add(23, [](ZT2Level&, std::uint32_t w) {
			FieldReader f(w);
			const std::uint32_t light = f.UInt(7);
			const std::uint8_t f2 = std::uint8_t(f.UInt(4));
			const std::uint8_t f3 = std::uint8_t(f.UInt(4));
			const std::uint8_t f4 = std::uint8_t(f.UInt(4));
			const std::uint8_t f5 = std::uint8_t(f.Bool());
			// Scales a percentage to 0..255: 50 gives 127 and 100 gives 255. The seven-bit field
			// can hold up to 127, and from 101 on the product would no longer fit a byte, so it is
			// capped.
			return make(EventType::AmbientLight, {std::uint8_t(light * 255 > 25599 ? 255 : light * 255 / 100), f2, f3, f4, f5});
		});
		Add(25, [](ZT2Level& level, std::uint32_t) {
			// Returns to the light the level starts with and ignores the word. The start value
			// counts in 64ths, so 32 gives 127 and 64 gives 255; larger values are capped.
			return make(EventType::AmbientLight, {std::uint8_t(std::min(std::uint32_t(level._lightingStart) * 255 / 64, 255u)), 255, 255, 255});
		});
		Add(24, [](ZT2Level&, std::uint32_t w) {
			FieldReader f(w);
			ConvertedEvent event = make(EventType::CameraLimit);
			// Each value has ten bits and therefore takes two bytes of the result.
			putUInt16(event, 0, f.UInt(10));
			putUInt16(event, 2, f.UInt(10));
			return event;
		});
		Add(28, [](ZT2Level& level, std::uint32_t w) {
			// "boss1.qzb" or "boss2.qzb", NUL-terminated in the parameters.
			static constexpr char Name[] = "boss?.qzb";
			ConvertedEvent event = make(EventType::ActivateBoss);
			std::memcpy(event.Params, Name, sizeof(Name) - 1);
			// Replaces the question mark, the fifth character, with "1" or "2" according to the
			// lowest bit.
			event.Params[4] = std::uint8_t('1' + FieldReader(w).UInt(1));
			const Haxel::Containers::StringView music(reinterpret_cast<const char*>(event.Params), sizeof(Name) - 1);
			// Several such events may name the same track; each name is listed once for the level.
			const bool known = std::any_of(level._eventMusicNames.begin(), level._eventMusicNames.end(),
				[&](const Haxel::Containers::String& name) { return name == music; });
			if (!known) {
				level._eventMusicNames.push_back(music);
			}
			return event;
		});
		Add(208, [](ZT2Level&, std::uint32_t w) {
			FieldReader f(w);
			ConvertedEvent event = make(EventType::WaterLevel);
			// The field counts in units of 32, so its largest value, 255, becomes 8160 and needs
			// two bytes.
			putUInt16(event, 0, f.UInt(8) * 32);
			event.Params[2] = std::uint8_t(f.Bool());
			event.Params[3] = std::uint8_t(f.UInt(2));
			return event;
		});
		Add(206, [](ZT2Level&, std::uint32_t w) {
			FieldReader f(w);
			// The fields must be read in the order of the word, but they are stored in another:
			// the sixth moves to the third byte. The two signed values are kept as two's
			// complement bytes, so -1 becomes 255.
			const std::int32_t f1 = f.Int(7);
			const std::int32_t f2 = f.Int(7);
			const std::uint32_t f3 = f.UInt(1);
			const bool f4 = f.Bool();
			const bool f5 = f.Bool();
			const std::uint32_t f6 = f.UInt(3);
			return make(EventType::Tube, {std::uint8_t(f1), std::uint8_t(f2), std::uint8_t(f6), std::uint8_t(f3), std::uint8_t(f4), std::uint8_t(f5)});
		});
		Add(185, [](ZT2Level& level, std::uint32_t w) {
			return convertDestructibleScenery(level, w);
		});
		Add(187, [](ZT2Level&, std::uint32_t w) {
			FieldReader f(w);
			ConvertedEvent event = make(EventType::CollapsingTile);
			// The ten-bit value is scaled by 25; the largest result, 25575, still fits two bytes.
			putUInt16(event, 0, f.UInt(10) * 25);
			event.Params[2] = std::uint8_t(f.UInt(5));
			return event;
		});
		Add(238, [](ZT2Level&, std::uint32_t w) {
			FieldReader f(w);
			const std::uint32_t intensity = f.UInt(2);
			const bool outdoors = f.Bool();
			const bool off = f.Bool();
			const std::uint32_t kind = f.UInt(2);
			// The off bit overrides the rest of the word and yields kind 0, which the branch below
			// cannot produce because it adds 1 to the kind.
			if (off) {
				return make(EventType::Weather, {0, 0});
			}
			// The high bit of the first byte marks outdoor weather. Intensities 0 to 3 become 1,
			// 3, 5 and 6 by integer division.
			return make(EventType::Weather, {std::uint8_t((kind + 1) | (outdoors ? 0x80 : 0)), std::uint8_t((intensity + 1) * 5 / 3)});
		});
		Add(245, [](ZT2Level&, std::uint32_t w) {
			FieldReader f(w);
			const std::uint32_t f1 = f.UInt(2);
			const std::uint32_t f2 = f.UInt(2);
			// Only the combinations with a counterpart are converted; any other gives the default
			// event.
			return (f2 == 0 && f1 != 3 ? make(EventType::WeaponsControl, {std::uint8_t(f1)}) : ConvertedEvent{});
		});
		Add(218, [](ZT2Level&, std::uint32_t w) {
			// The same scaling as for the weather, over four bits: 0 gives 1 and 15 gives 26.
			return make(EventType::AmbientBubbles, {std::uint8_t((FieldReader(w).UInt(4) + 1) * 5 / 3)});
		});
		Add(95, [](ZT2Level&, std::uint32_t w) {
			FieldReader f(w);
			const std::uint32_t f1 = f.UInt(5);
			const bool f2 = f.Bool();
			const bool f3 = f.Bool();
			// The second field is stored inverted: a set bit in the level becomes 0.
			return make(EventType::TriggerCrate, {std::uint8_t(f1), std::uint8_t(f2 ? 0 : 1), std::uint8_t(f3)});
		});
		Add(230, [](ZT2Level&, std::uint32_t w) {
			FieldReader f(w);
			const std::uint8_t f1 = std::uint8_t(f.UInt(8));
			const std::uint8_t f2 = std::uint8_t(f.UInt(8));
			const std::uint8_t f3 = std::uint8_t(f.Bool());
			const std::uint8_t f4 = std::uint8_t(f.Bool());
			const std::uint8_t f5 = std::uint8_t(f.Bool());
			// The word 5 gives a plain warp with the bytes 5, 0, 0. With 20 in the second field as
			// well, it becomes a bonus warp that stores 20 in its fourth byte. The first three
			// bytes have the same order in both types.
			if (f2 == 0 && f4 == 0) {
				return make(EventType::WarpOrigin, {f1, f5, f3});
			}
			return make(EventType::BonusWarp, {f1, f5, f3, f2, f4});
		});
		Add(207, [](ZT2Level&, std::uint32_t w) {
			FieldReader f(w);
			const std::uint8_t f1 = std::uint8_t(f.UInt(8));
			const std::uint8_t f2 = std::uint8_t(f.Bool());
			const bool script = f.Bool();
			const std::uint8_t f4 = std::uint8_t(f.UInt(8));
			// One legacy number covers three events. The script bit is tested first, then the
			// first field decides: up to 99 it is a text, above that a race waypoint, which has no
			// use for the second field.
			if (script) {
				return make(EventType::CallScript, {f1, f4, f2});
			}
			if (f1 <= 99) {
				return make(EventType::ShowText, {f1, f4, f2});
			}
			return make(EventType::RaceWaypoint, {f1, f4});
		});
		Add(81, [](ZT2Level&, std::uint32_t w) {
			return make(EventType::SignEol, {std::uint8_t(FieldReader(w).Bool() ? 4 : 1)});
		});
		Add(83, [](ZT2Level& level, std::uint32_t) {
			// Depends on the level and not on the word, so the level's tile set name must have
			// been read before its events are converted. The same holds for the version used by
			// the next entry.
			return make(EventType::Checkpoint, {std::uint8_t(level._tilesetName.contains("xmas") ? 1 : 0)});
		});
		Add(71, [](ZT2Level& level, std::uint32_t) {
			return make(EventType::PowerUpMorphMonitor, {std::uint8_t(level._version == 2 ? 1 : 0)});
		});
		Add(148, [](ZT2Level&, std::uint32_t w) {
			return convertLight148(w);
		});
		Add(149, [](ZT2Level&, std::uint32_t w) {
			return convertLight149(w);
		});
		Add(150, [](ZT2Level&, std::uint32_t) {
			// A fixed flickering light in the layout of convertLight148(), with radii 60 and 110.
			ConvertedEvent event = make(EventType::FlickeringLight, {110, 40});
			putUInt16(event, 2, 60);
			putUInt16(event, 4, 110);
			return event;
		});
		Add(223, [](ZT2Level&, std::uint32_t w) {
			FieldReader f(w);
			const std::uint8_t f1 = std::uint8_t(f.UInt(2));
			const std::uint8_t f2 = std::uint8_t(f.Int(6));
			const std::uint8_t f3 = std::uint8_t(f.UInt(4));
			const std::uint8_t f4 = std::uint8_t(f.Bool());
			const std::uint8_t f5 = std::uint8_t(f.Bool());
			return make(EventType::SpikeBall, {f1, f2, f3, f4, f5});
		});
		Add(153, [](ZT2Level&, std::uint32_t w) {
			FieldReader f(w);
			ConvertedEvent event = make(EventType::Bridge);
			// The doubled four-bit value is at most 30 but still occupies two bytes, so the other
			// fields begin at byte 2.
			putUInt16(event, 0, f.UInt(4) * 2);
			event.Params[2] = std::uint8_t(f.UInt(3));
			event.Params[3] = std::uint8_t(f.UInt(4));
			return event;
		});
		for (const std::pair<ZT2Event, std::uint8_t>& row : {std::pair<ZT2Event, std::uint8_t>{183, 0}, {250, 1}}) {
			// Copied out of the row because the stored function outlives the temporary list the
			// loop runs over.
			const std::uint8_t variant = row.second;
			Add(row.first, [variant](ZT2Level&, std::uint32_t w) {
				FieldReader f(w);
				const std::uint8_t f1 = std::uint8_t(f.UInt(8));
				const std::uint8_t f2 = std::uint8_t(f.Bool());
				return make(EventType::LizardFloat, {variant, f1, f2});
			});
		}
		Add(201, [](ZT2Level&, std::uint32_t w) {
			FieldReader f(w);
			const std::uint8_t f1 = std::uint8_t(f.UInt(4));
			const std::uint8_t f2 = std::uint8_t(f.UInt(4));
			return make(EventType::VeskRemote, {0, f1, f2});
		});
		Add(192, [](ZT2Level&, std::uint32_t w) {
			FieldReader f(w);
			const std::uint8_t f1 = std::uint8_t(f.UInt(5));
			const std::uint8_t f2 = std::uint8_t(f.UInt(5));
			return make(EventType::GemRing, {f1, f2});
		});
		// These numbers ignore their word; number 54 below reads the weapon from it and stores it
		// counted from 1.
		for (const auto& [number, weapon] : {std::pair<ZT2Event, std::uint8_t>{46, 0}, {53, 2}, {55, 3}, {56, 4}, {57, 5}}) {
			constant(number, EventType::AmmoCrate, {weapon});
		}
		Add(54, [](ZT2Level&, std::uint32_t w) {
			const std::uint32_t weapon = FieldReader(w).UInt(3) + 1;
			return make(EventType::AmmoCrate, {std::uint8_t(weapon > 8 ? 1 : weapon)});
		});
		Add(52, [](ZT2Level&, std::uint32_t w) {
			FieldReader f(w);
			const std::uint32_t f1 = f.UInt(8);
			const std::uint32_t f2 = f.UInt(4);
			// Skips one bit that has no effect here, so that the next call reads the right one.
			f.Bool();
			const bool f4 = f.Bool();
			// The crate stays empty when both leading fields are set or the last flag is; in the
			// other cases it holds one bomb.
			if ((f1 != 0 && f2 != 0) || f4) {
				return make(EventType::CrateContainer);
			}
			return container(EventType::CrateContainer, EventType::Bomb, 1);
		});
		Add(68, [](ZT2Level&, std::uint32_t w) {
			return make(EventType::BirdCage, {std::uint8_t(FieldReader(w).Bool())});
		});
		Add(59, [](ZT2Level&, std::uint32_t w) {
			const std::uint32_t f1 = FieldReader(w).UInt(5);
			// A field of 0 stands for the default of 30.
			return make(EventType::Airboard, {std::uint8_t(f1 == 0 ? 30 : f1)});
		});
		struct SpringRow
		{
			ZT2Event Number;
			std::uint8_t Color;
			bool Upright;
			bool Frozen;
		};
		// Rows give number, colour, upright and frozen. Number 60 is the frozen form of the
		// upright spring with colour 1.
		const SpringRow springs[] = {{85, 0, true, false}, {86, 1, true, false}, {87, 2, true, false}, {91, 0, false, false},
			{92, 1, false, false}, {93, 2, false, false}, {60, 1, true, true}};
		for (const SpringRow& spring : springs) {
			Add(spring.Number, [spring](ZT2Level&, std::uint32_t w) {
				return convertSpring(w, spring.Color, spring.Upright, spring.Frozen);
			});
		}
		// Numbers 209 to 215 differ only in the kind, 1 to 7, which is stored in front of the
		// decoded fields. The loop must not start at 0, as number 208 is the water level.
		for (std::uint8_t kind = 1; kind <= 7; kind++) {
			Add(ZT2Event(208 + kind), [kind](ZT2Level&, std::uint32_t w) {
				FieldReader f(w);
				const std::uint8_t f1 = std::uint8_t(f.UInt(2));
				const std::uint8_t f2 = std::uint8_t(f.Int(6));
				const std::uint8_t f3 = std::uint8_t(f.UInt(4));
				const std::uint8_t f4 = std::uint8_t(f.Bool());
				return make(EventType::MovingPlatform, {kind, f1, f2, f3, f4});
			});
		}
		const ZT2Event poles[] = {203, 205, 193, 229, 204};
		for (std::uint8_t kind = 0; kind < 5; kind++) {
			Add(poles[kind], [kind](ZT2Level&, std::uint32_t w) {
				FieldReader f(w);
				const std::int32_t f1 = std::int32_t(f.UInt(5));
				const std::int32_t f2 = f.Int(6);
				ConvertedEvent event = make(EventType::Pole, {kind});
				// The kind occupies byte 0, so the two 16-bit values start at the odd offsets 1
				// and 3. The first may be negative: -32 + 14 is -18 and is stored as 0xEE, 0xFF in
				// two's complement.
				putUInt16(event, 1, std::uint32_t(f2 + 14));
				// A field of 0 selects the default of 22; otherwise 2 is subtracted, so 10 gives
				// 8.
				putUInt16(event, 3, std::uint32_t(f1 != 0 ? f1 - 2 : 22));
				return event;
			});
		}
		struct BossRow
		{
			ZT2Event Number;
			EventType Type;
			std::uint8_t Variant;
		};
		// Bosses share one layout, the variant followed by a four-bit value from the word. Numbers
		// 114 and 251 are two variants of one boss.
		const BossRow bosses[] = {{241, EventType::Quorbit, 0}, {114, EventType::Tharn, 0}, {251, EventType::Tharn, 1},
			{200, EventType::Vesk, 0}, {151, EventType::Queen, 0}, {195, EventType::Uterus, 0}, {101, EventType::TurtleBoss, 0},
			{199, EventType::Ombo, 0}, {235, EventType::Gorp, 0}};
		for (const BossRow& boss : bosses) {
			Add(boss.Number, [boss](ZT2Level&, std::uint32_t w) {
				return make(boss.Type, {boss.Variant, std::uint8_t(FieldReader(w).UInt(4))});
			});
		}
	}

	// Takes ownership of the function. A number that is already registered gets the new function
	// and a warning, so the last registration counts.
	void EventConverter::Add(ZT2Event type, ConversionFunction&& converter)
	{
		const auto found = _converters.find(type);
		if (found != _converters.end()) {
			LOGW("Converter for event {} is already defined", std::uint32_t(type));
			found->second = std::move(converter);
			return;
		}
		_converters.tryEmplace(type, std::move(converter));
	}

	// A number without a function yields the default event, so the caller needs no separate error
	// path for unknown events. The level is passed on as modifiable, because some functions add
	// texts or music names to it.
	ConvertedEvent EventConverter::TryConvert(ZT2Level& level, ZT2Event type, std::uint32_t param)
	{
		const auto found = _converters.find(type);
		if (found == _converters.end()) {
			return ConvertedEvent{};
		}
		return found->second(level, param);
	}

	void EventConverter::ConvertParamInt(std::uint32_t paramWord, const FieldList& params, std::uint8_t* out)
	{
		// All parameter bytes are cleared first, so `out` must have room for EventParameterSize
		// bytes however few fields are given. A failed check below leaves the function early with
		// the remaining bytes at 0.
		std::memset(out, 0, EventParameterSize);
		std::int32_t position = 0;
		for (const Field& param : params) {
			const std::int32_t width = param.second;
			if (width == 0) {
				continue;
			}
			// A flag takes one bit and one byte whatever width is given, apart from 0, which skips
			// the field altogether.
			if (param.first == std::int32_t(ZT2Param::Bool)) {
				HX_ASSERT(position < EventParameterSize, , "Parameters exceed the event's {} bytes", EventParameterSize);
				out[position++] = std::uint8_t(paramWord & 1);
				paramWord >>= 1;
				continue;
			}
			HX_ASSERT(param.first == std::int32_t(ZT2Param::UInt) || param.first == std::int32_t(ZT2Param::Int), , "Unknown ZT2Param type specified");
			HX_ASSERT(width > 0 && width <= 32, , "Invalid ZT2Param width {}", width);
			// Computed in 64 bits so that a width of 32 is possible; a 32-bit shift by that amount
			// would be undefined.
			const std::uint64_t range = std::uint64_t(1) << width;
			std::int64_t value = std::int64_t(paramWord & std::uint32_t(range - 1));
			// Sign extension by hand: with width 4, the field 9 is not below 8, so it becomes 9 -
			// 16 = -7 and is stored as 249.
			if (param.first == std::int32_t(ZT2Param::Int) && std::uint64_t(value) >= range / 2) {
				value -= std::int64_t(range);
			}
			// Fields of up to eight bits take one byte and wider ones two, low byte first. The
			// position of a field therefore depends on the widths of the fields before it.
			const std::int32_t size = (width <= 8 ? 1 : 2);
			HX_ASSERT(position + size <= EventParameterSize, , "Parameters exceed the event's {} bytes", EventParameterSize);
			out[position] = std::uint8_t(value);
			if (size == 2) {
				out[position + 1] = std::uint8_t(std::uint64_t(value) >> 8);
			}
			position += size;
			// After a field of 32 bits nothing is left of the word, and it is set to 0 because
			// shifting by the full width is undefined.
			paramWord = (width >= 32 ? 0 : paramWord >> width);
		}
	}
}
