#pragma once

// The event vocabulary of the whole game: every event of a level is one EventType with 16
// parameter bytes. The converter writes these pairs into level files, the event map keeps them per
// tile, the tile map turns some into tile properties, the spawner turns the actor kinds into
// actors, and actors read their own parameters when activated. Values are stored in level files
// and their count in the content cache's index, so existing values never change meaning.

#include "Shared/Containers/ArrayView.h"

#include <cstdint>

namespace Zelk2
{
	/** One kind of level event; stored as 16 bits. Every value from 0 to 128 is used. */
	enum class EventType : std::uint16_t
	{
		Empty = 0,
		PlayerStart = 1,
		MultiplayerStart = 2,
		Checkpoint = 3,
		DestructibleByWeapon = 4,
		DestructibleByStomp = 5,
		DestructibleBySpeed = 6,
		CollapsingTile = 7,
		Vine = 8,
		OneWay = 9,
		Hook = 10,
		PoleHorizontal = 11,
		PoleVertical = 12,
		Hurt = 13,
		Tube = 14,
		Ricochet = 15,
		Slippery = 16,
		KillZone = 17,
		WaterLevel = 18,
		CameraLimit = 19,
		NoLedgeClimb = 20,
		StopEnemy = 21,
		Updraft = 22,
		Push = 23,
		ShowText = 24,
		EndOfLevel = 25,
		CallScript = 26,
		ActivateBoss = 27,
		RemoveFlight = 28,
		RevertMorph = 29,
		MorphZivo = 30,
		WeaponsControl = 31,
		LocalWater = 32,
		Weather = 33,
		AmbientSound = 34,
		AmbientBubbles = 35,
		TriggerCrate = 36,
		DestructibleByTrigger = 37,
		TriggerZone = 38,
		BonusWarp = 39,
		WarpOrigin = 40,
		WarpTarget = 41,
		AmbientLight = 42,
		StaticLight = 43,
		PulsatingLight = 44,
		FlickeringLight = 45,
		SpecialLight = 46,
		Spring = 47,
		Bridge = 48,
		MovingPlatform = 49,
		PushBox = 50,
		Ovia = 51,
		Pole = 52,
		SignEol = 53,
		Moth = 54,
		SteamNote = 55,
		Bomb = 56,
		PinballBumper = 57,
		PinballPaddle = 58,
		CtfBase = 59,
		BirdCage = 60,
		StopwatchCollectible = 61,
		SpikeBall = 62,
		Airboard = 63,
		Copter = 64,
		RollingRock = 65,
		RollingRockTrigger = 66,
		SwingingVine = 67,
		Turtle = 68,
		Lizard = 69,
		Sucker = 70,
		SuckerFloat = 71,
		LabRat = 72,
		Ferrow = 73,
		Dragon = 74,
		Bat = 75,
		FatChick = 76,
		Fencer = 77,
		Rapier = 78,
		Sparks = 79,
		Monkey = 80,
		Demon = 81,
		Bee = 82,
		UnassignedEnemy = 83,
		Caterpillar = 84,
		Crab = 85,
		Doggy = 86,
		Dragonfly = 87,
		Fish = 88,
		MadderHatter = 89,
		Raven = 90,
		Skeleton = 91,
		TurtleTough = 92,
		TurtleTube = 93,
		Witch = 94,
		LizardFloat = 95,
		Quorbit = 96,
		Tharn = 97,
		Vesk = 98,
		Queen = 99,
		Robot = 100,
		Uterus = 101,
		TurtleBoss = 102,
		Ombo = 103,
		VeskRemote = 104,
		Gorp = 105,
		TurtleShell = 106,
		CoinCollectible = 107,
		GemCollectible = 108,
		GemGiant = 109,
		GemRing = 110,
		GemStomp = 111,
		CarrotCollectible = 112,
		CarrotFlyCollectible = 113,
		CarrotInvincibleCollectible = 114,
		OneUpCollectible = 115,
		FastFireCollectible = 116,
		FoodCollectible = 117,
		AmmoCollectible = 118,
		PowerUpWeaponMonitor = 119,
		CrateContainer = 120,
		BarrelContainer = 121,
		AmmoCrate = 122,
		AmmoBarrel = 123,
		GemCrate = 124,
		GemBarrel = 125,
		PowerUpMorphMonitor = 126,
		PowerUpShieldMonitor = 127,
		RaceWaypoint = 128,
	};

	/** How many event types exist (0 to EventTypeCount - 1). The content cache records it; a cache made with another count is outdated. */
	inline constexpr std::uint16_t EventTypeCount = 129;

	/** Not an event type: the event map keeps a generator's tile under this value. */
	inline constexpr EventType GeneratorEventMarker = EventType(0x1000);

	/** Size of the parameter block of every event. */
	inline constexpr std::int32_t EventParameterSize = 16;
}

namespace Zelk2::Events
{
	/** How one parameter is stored. Multi-byte values are little-endian, signed ones two's complement. */
	enum class EventParameterKind : std::uint8_t
	{
		UInt8,
		Int8,
		/** One byte, 0 or 1. */
		Flag,
		UInt16,
		Int16,
		/** Text of up to `Size` bytes, ended by a zero byte when shorter. */
		Text,
		/** `Size` opaque bytes (a contained event's parameters). */
		Bytes,
	};

	/** One named parameter of an event type: bytes Offset to Offset + Size - 1 of the 16. */
	struct EventParameterField
	{
		const char* Name;
		std::uint8_t Offset;
		std::uint8_t Size;
		EventParameterKind Kind;
	};

	/** What the level does with an event type. */
	enum class EventTypeRole : std::uint8_t
	{
		/** A tile property or an area effect that the level, the tile map or the player acts on. */
		TileOrArea,
		/** The spawner creates an actor for it. */
		Actor,
		/** Stored and loaded like any other event, but nothing acts on it and no actor is created. */
		Inert,
	};

	/** The description of one event type; the bytes that no field names are 0. */
	struct EventTypeInfo
	{
		EventType Type;
		const char* Name;
		EventTypeRole Role;
		/** False for the types the level conversion never writes (they come from the event map or are reserved). */
		bool WrittenByConversion;
		Haxel::Containers::ArrayView<const EventParameterField> Parameters;
	};

	/** The description of `type`, or null for a value that is no event type (the generator marker among them). */
	const EventTypeInfo* GetEventTypeInfo(EventType type) noexcept;

	/** Every event type in value order: entry i describes value i. */
	Haxel::Containers::ArrayView<const EventTypeInfo> GetEventTypeInfos() noexcept;

	// Parameter access. `parameters` always points to the 16 bytes of an event; the caller keeps
	// `offset` (plus the value's size) within them.

	inline std::uint8_t GetUInt8(const std::uint8_t* parameters, std::int32_t offset) noexcept
	{
		return parameters[offset];
	}
	inline std::int8_t GetInt8(const std::uint8_t* parameters, std::int32_t offset) noexcept
	{
		return std::int8_t(parameters[offset]);
	}
	inline std::uint16_t GetUInt16(const std::uint8_t* parameters, std::int32_t offset) noexcept
	{
		return std::uint16_t(parameters[offset] | (parameters[offset + 1] << 8));
	}
	inline std::int16_t GetInt16(const std::uint8_t* parameters, std::int32_t offset) noexcept
	{
		return std::int16_t(GetUInt16(parameters, offset));
	}
	inline void SetUInt16(std::uint8_t* parameters, std::int32_t offset, std::uint16_t value) noexcept
	{
		parameters[offset] = std::uint8_t(value);
		parameters[offset + 1] = std::uint8_t(value >> 8);
	}
	inline void SetInt16(std::uint8_t* parameters, std::int32_t offset, std::int16_t value) noexcept
	{
		SetUInt16(parameters, offset, std::uint16_t(value));
	}
}
