#pragma once

// The jumping boss: it hops towards the nearest player (now and then in a random direction) and,
// after each landing, sneezes a fireball (Ombo::Fireball, below), turns into a tornado that
// flies at the player, or jumps again. It never leaves the camera's horizontal limit. Defeated, it
// floats up and fades out.

#include "Zelk2/Actors/Bosses/BossBase.h"
#include "Zelk2/Actors/Bosses/BossProjectile.h"

#include <memory>

namespace Zelk2::Actors::Bosses
{
	/** Event type 103; parameter byte 1 is the end text. Stands under gravity doing nothing until its fight starts. Main thread. */
	class Ombo : public BossBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Ombo, BossBase)

		class Fireball;

		/** What Ombo and its fireball show and play, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Boss/Ombo"};
			static constexpr AnimState Idle = AnimState(0);
			static constexpr AnimState Rising = AnimState(4);
			static constexpr AnimState Falling = AnimState(8);
			static constexpr AnimState Sneeze = AnimState(16);
			static constexpr AnimState JumpStart = AnimState(0x40000001);
			static constexpr AnimState Landing = AnimState(0x40000002);
			static constexpr AnimState SneezeEnd = AnimState(0x40000004);
			static constexpr AnimState TornadoStart = AnimState(0x40000006);
			static constexpr AnimState Tornado = AnimState(0x40000007);
			static constexpr AnimState TornadoEnd = AnimState(0x40000008);
			static constexpr AnimState TornadoFall = AnimState(0x40000009);
			/** The fireball's flight. */
			static constexpr AnimState FireballFlight = AnimState(0x4000000A);
			static constexpr AnimState Defeated = AnimState(0x4000000F);
			static constexpr Haxel::Containers::StringView JumpSound = "Jump";
			static constexpr Haxel::Containers::StringView SneezeSound = "Sneeze";
			static constexpr Haxel::Containers::StringView TornadoSound = "Tornado";
			static constexpr ContentState States[] = {{"Idle", Idle}, {"Rising", Rising}, {"Falling", Falling}, {"Sneeze", Sneeze},
				{"JumpStart", JumpStart}, {"Landing", Landing}, {"SneezeEnd", SneezeEnd}, {"TornadoStart", TornadoStart}, {"Tornado", Tornado},
				{"TornadoEnd", TornadoEnd}, {"TornadoFall", TornadoFall}, {"FireballFlight", FireballFlight}, {"Defeated", Defeated}};
			static constexpr Haxel::Containers::StringView Sounds[] = {JumpSound, SneezeSound, TornadoSound};
			static constexpr ContentTable Table{.Owner = "Ombo", .MetadataPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};

		/** The states of the fight; -1 is busy (a transition plays). */
		enum class State : std::int32_t
		{
			Busy = -1,
			BeforeFight = 0,
			Rising = 1,
			Falling = 2,
			Tornado = 3,
			Fading = 4,
		};

		static constexpr std::int32_t BaseHealth = 93;
		static constexpr std::uint32_t Score = 4000;
		/** Frames before the first tornado may come. */
		static constexpr float FirstTornadoCooldown = 120.0f;
		/** Frames a tornado flies. */
		static constexpr float TornadoFrames = 60.0f;

		Ombo();
		/** Releases the tornado's sound. */
		~Ombo() override;

		bool OnActivated(const ActorActivationDetails& details) override;
		/** Health from 93, then the first jump. */
		bool OnActivatedBoss() override;
		void OnUpdate(float timeMult) override;
		/** 20 × 24 at the feet. */
		void OnUpdateHitbox() override;
		/** A tornado against a wall ends on the next frame. */
		void OnHitWall(float timeMult) override;
		/** The score at once, then it floats up and fades; answers false: it stays until the fading ends. */
		bool OnPerish(ActorBase* collider) override;

		/** A State value. */
		std::int32_t _state;
		float _stateTime;
		/** While above 0 no tornado is chosen. */
		float _tornadoCooldown;
		std::uint8_t _endTextId;
		/** The "Tornado" sound while one flies. */
		std::shared_ptr<Vorn::AudioBufferPlayer> _tornadoSound;

	private:
		/** A hop towards the nearest living player, or a random one; nothing without a living player. */
		void Jump();
		/** The follow-up of a landing: a sneeze, a tornado or another jump. */
		void ChooseAttack();
		/** The follow-up of the sneeze: the fireball, then a jump. */
		void SpawnFireball();
		/** Stops the tornado's sound and lets it go. */
		void StopTornadoSound();
	};

	/**
		Ombo's sneezed fireball: it flies straight through everything for 50 frames and bursts on a
		player; 18 × 18. Made by the sneeze with parameter byte 0 = 1 when flying left. The type query
		answers only as an enemy. Never aimed at. Main thread.
	*/
	class Ombo::Fireball : public BossProjectile
	{
	public:
		static constexpr float Lifetime = 50.0f;
		static constexpr float Speed = 4.8f;
		static constexpr std::int32_t PerishExplosion = 12;

		Fireball();

		bool OnActivated(const ActorActivationDetails& details) override;
		/** Moves without any test, then counts down. */
		void OnUpdate(float timeMult) override;

		float _timeLeft;
	};
}
