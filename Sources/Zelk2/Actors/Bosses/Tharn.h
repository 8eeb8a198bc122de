#pragma once

// The teleporting boss: when its fight starts it appears at a random spot around where it was
// placed, drops to the ground and faces the nearest player; it throws homing fireballs at a player
// in front of it (at anyone on Hard), vanishes and appears elsewhere. It hovers wherever a teleport
// left it. Its fireball is Tharn::Fireball (below).

#include "Vorn/Primitives/Vector2.h"
#include "Zelk2/Actors/Bosses/BossBase.h"
#include "Zelk2/Actors/Bosses/BossProjectile.h"

namespace Zelk2::Actors::Bosses
{
	/**
		Event type 97. Parameter byte 0 chooses the holiday look (1), byte 1 the end text. Hidden and
		inert until the level starts its fight. Main thread.
	*/
	class Tharn : public BossBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Tharn, BossBase)

		class Fireball;

		/** What Tharn and its fireball show and play, named once. */
		struct Content
		{
			/** The looks of parameter byte 0; every other value is the regular look. */
			static constexpr KindMetadata Looks[] = {{1, "Boss/TharnXmas"}};
			static constexpr Haxel::Containers::StringView RegularLook = "Boss/Tharn";
			static constexpr AnimState Idle = AnimState(0);
			static constexpr AnimState Appear = AnimState(0x40000000);
			static constexpr AnimState Vanish = AnimState(0x40000001);
			static constexpr AnimState Throw = AnimState(0x40000002);
			static constexpr AnimState ThrowEnd = AnimState(0x40000003);
			/** The fireball's flight. */
			static constexpr AnimState FireballFlight = AnimState(0x40000004);
			static constexpr Haxel::Containers::StringView AppearSound = "Appear";
			static constexpr Haxel::Containers::StringView DisappearSound = "Disappear";
			static constexpr Haxel::Containers::StringView ThrowSound = "ThrowFireball";
			/** Played by the fireball as it starts. */
			static constexpr Haxel::Containers::StringView FireStartSound = "FireStart";
			static constexpr ContentState States[] = {
				{"Idle", Idle}, {"Appear", Appear}, {"Vanish", Vanish}, {"Throw", Throw}, {"ThrowEnd", ThrowEnd}, {"FireballFlight", FireballFlight}};
			static constexpr Haxel::Containers::StringView Sounds[] = {AppearSound, DisappearSound, ThrowSound, FireStartSound};
			static constexpr ContentTable Table{
				.Owner = "Tharn", .MetadataPaths = {&RegularLook, 1}, .KindPaths = Looks, .States = States, .Sounds = Sounds};
		};

		/** The states of the fight; -1 is busy (hidden before the fight, or a transition plays). */
		enum class State : std::int32_t
		{
			Busy = -1,
			Ready = 0,
			WaitingToVanish = 1,
		};

		/** Base health before the players and the difficulty. */
		static constexpr std::int32_t BaseHealth = 120;
		static constexpr std::uint32_t Score = 3000;
		/** Frames of the ready and the waiting states. */
		static constexpr float StateFrames = 30.0f;
		/** Teleport targets lie within these distances of the spawn point; this many are tried. */
		static constexpr float TeleportHalfWidth = 320.0f;
		static constexpr float TeleportHalfHeight = 240.0f;
		static constexpr std::int32_t TeleportTries = 20;

		Tharn();

		/** Requests the look parameter byte 0 chooses. */
		static void Preload(const ActorActivationDetails& details);

		bool OnActivated(const ActorActivationDetails& details) override;
		/** Health from 120, then the first appearance. */
		bool OnActivatedBoss() override;
		void OnUpdate(float timeMult) override;
		/** 20 × 60 at the feet. */
		void OnUpdateHitbox() override;
		/** Debris, "Splat", the end text, the score; removed. */
		bool OnPerish(ActorBase* collider) override;

		/** A State value. */
		std::int32_t _state;
		/** Frames left in the state. */
		float _stateTime;
		/** Parameter byte 0: 1 is the holiday look. */
		std::uint8_t _isXmas;
		std::uint8_t _endTextId;
		/** Where it was placed; teleport targets are drawn around it. */
		Vorn::Vector2f _originPos;

	private:
		/** Moves to a random free spot (or stays), drops to the ground, faces the nearest player and appears. */
		void Teleport();
		/** The follow-up of the appearance: ready for 30 frames. */
		void OnAppeared();
		/** The follow-up of the throw: the fireball, then 30 frames of waiting. */
		void SpawnFireball();
		/** The look of this Tharn. */
		Haxel::Containers::StringView GetLook() const;
	};

	/**
		Tharn's fireball: it flies through walls at a constant speed, turning towards the nearest living
		player, and bursts on touching a player or after 90 frames; 18 × 18. Made by Tharn's throw with
		parameter bytes {look, 1 when flying left}; an ordinary enemy the level may drop when no player is
		near. Never aimed at. Main thread.
	*/
	class Tharn::Fireball : public BossProjectile
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::TharnFireball, BossProjectile)

		/** Frames of flight. */
		static constexpr float Lifetime = 90.0f;
		static constexpr float Speed = 4.0f;
		/** How strongly each frame turns it towards the player, against its speed of 4. */
		static constexpr float Homing = 0.4f;
		/** The explosion it ends in. */
		static constexpr std::int32_t PerishExplosion = 12;

		Fireball();

		bool OnActivated(const ActorActivationDetails& details) override;
		/** Moves without any test, counts down, then homes and turns its picture along its flight. */
		void OnUpdate(float timeMult) override;

		/** Frames of flight left. */
		float _timeLeft;
	};
}
