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
	inline constexpr std::uint64_t TurtleShell = 0xC1357CAE2E796A8Bull;
	inline constexpr std::uint64_t Spring = 0x03A6BE8787778064ull;
	inline constexpr std::uint64_t BonusWarp = 0xE8FA73CD1C14BB42ull;
	inline constexpr std::uint64_t Bird = 0xCD5FABB00037C542ull;
	inline constexpr std::uint64_t PlayerCorpse = 0x0A6B6FDA4BAD7871ull;

	/** Every id of the table, for the check that no two classes share one. */
	inline constexpr std::uint64_t All[] = {ActorBase, Player, ShotBase, FreezerShot, ToasterShot, FireShieldShot, ThunderboltShot, EnemyBase,
		BossBase, SolidObjectBase, CollectibleBase, Explosion, IceBlock, Pole, PushBox, TurtleShell, Spring, BonusWarp, Bird, PlayerCorpse};
}
