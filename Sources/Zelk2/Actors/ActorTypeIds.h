#pragma once

// The 64-bit type ids of the actor classes, kept in one table: a class declares its own with
// VORN_TYPE_ID(CastTo, TypeIds::<Name>, bases...), and the actors that must recognise a class
// before it exists (the freezing and perishing rules ask about shots, poles and push boxes) ask
// for the same constant. The values are stored nowhere; only their uniqueness matters.

#include <cstdint>

namespace Zelk2::Actors::TypeIds
{
	inline constexpr std::uint64_t ActorBase = 0xC65FC46BBF1702E0ull;
	inline constexpr std::uint64_t Player = 0x47BD309CF08A4E29ull;
	inline constexpr std::uint64_t ShotBase = 0x906813794ACAA05Cull;
	inline constexpr std::uint64_t FreezerShot = 0x73B0F7B6228B16B4ull;
	inline constexpr std::uint64_t ToasterShot = 0x107511FD76B42A9Bull;
	inline constexpr std::uint64_t FireShieldShot = 0x195C0F9EC3D44E48ull;
	inline constexpr std::uint64_t ThunderboltShot = 0x03194ACF6B97D45Eull;
	inline constexpr std::uint64_t EnemyBase = 0x25FE6C28E1FC6C01ull;
	inline constexpr std::uint64_t BossBase = 0xF26263E25D750225ull;
	inline constexpr std::uint64_t SolidObjectBase = 0x25444149804A2AE5ull;
	inline constexpr std::uint64_t CollectibleBase = 0xBDF0583B5ED6005Eull;
	inline constexpr std::uint64_t Explosion = 0x27E24AED95B032DBull;
	inline constexpr std::uint64_t IceBlock = 0xEC8AA52390B07741ull;
	inline constexpr std::uint64_t Pole = 0xE6464E5DE3945025ull;
	inline constexpr std::uint64_t PushBox = 0xDD4B195A99EE9C1Cull;
	/** The placed TNT charge: containers, poles and monitors recognise it before its class exists. */
	inline constexpr std::uint64_t TNT = 0x57E5128D3A74AFB5ull;
	inline constexpr std::uint64_t GenericContainer = 0xC182ECEEB2F7ABE8ull;
	inline constexpr std::uint64_t CrateContainer = 0x12EE9B7B3EEA3A69ull;
	inline constexpr std::uint64_t BarrelContainer = 0x4DF538771CC7CFE3ull;
	inline constexpr std::uint64_t AmmoCrate = 0xFAC0A0DA2036FE37ull;
	inline constexpr std::uint64_t AmmoBarrel = 0x8814762B40AEC18Aull;
	inline constexpr std::uint64_t GemCrate = 0x0C015F8E4975EE40ull;
	inline constexpr std::uint64_t GemBarrel = 0x5C506213DD86F62Eull;
	inline constexpr std::uint64_t TriggerCrate = 0x7F7281B8DA352A54ull;
	inline constexpr std::uint64_t Spring = 0x42D2A9F3F211F993ull;
	inline constexpr std::uint64_t Bridge = 0xDC7AF974F553E5E3ull;
	inline constexpr std::uint64_t MovingPlatform = 0x88D95AF42A153F6Aull;
	inline constexpr std::uint64_t SwingingVine = 0xFD2305B923B99FC7ull;
	inline constexpr std::uint64_t Checkpoint = 0x134CDCEB32EDA790ull;
	inline constexpr std::uint64_t SignEol = 0xF339C86742B56411ull;
	inline constexpr std::uint64_t BonusWarp = 0xE716AEC0B7DC3604ull;
	inline constexpr std::uint64_t Ovia = 0x82712AEC6319043Aull;
	inline constexpr std::uint64_t Airboard = 0xEA09D755D5F3561Bull;
	inline constexpr std::uint64_t GemRing = 0xC640FA8D626AFA88ull;
	inline constexpr std::uint64_t GemGiant = 0x54FF150F0934F103ull;

	/** Every id of the table, for the check that no two classes share one. */
	inline constexpr std::uint64_t All[] = {ActorBase, Player, ShotBase, FreezerShot, ToasterShot, FireShieldShot, ThunderboltShot, EnemyBase,
		BossBase, SolidObjectBase, CollectibleBase, Explosion, IceBlock, Pole, PushBox, TNT, GenericContainer, CrateContainer, BarrelContainer, AmmoCrate,
		AmmoBarrel, GemCrate, GemBarrel, TriggerCrate, Spring, Bridge, MovingPlatform, SwingingVine, Checkpoint, SignEol, BonusWarp, Ovia,
		Airboard, GemRing, GemGiant};
}
