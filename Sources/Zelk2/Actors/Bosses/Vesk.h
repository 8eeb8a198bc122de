#pragma once

// The two-phase boss: on foot he runs at the nearest player, fires bursts of bullets
// (Vesk::Bullet) and ducks under shots coming at him; below half health he throws off a piece of
// himself (Vesk::Debris), takes to the air, hovers near the player and spits fireballs
// (Vesk::Fireball). Defeated, he falls to the ground and plays out a chain of animations before he
// is removed. The projectiles and the piece follow him below.

#include "Vorn/Primitives/Vector2.h"
#include "Zelk2/Actors/Bosses/BossBase.h"
#include "Zelk2/Actors/Bosses/BossProjectile.h"

namespace Zelk2::Actors::Bosses
{
	/**
		Event type 98; parameter byte 1 is the end text. Hidden and untouchable until his fight starts.
		Main thread.
	*/
	class Vesk : public BossBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Vesk, BossBase)

		class Bullet;
		class Fireball;
		class Debris;

		/** What Vesk, his projectiles and his piece show and play, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Boss/Vesk"};
			static constexpr AnimState Idle = AnimState(0);
			static constexpr AnimState Run = AnimState(2);
			static constexpr AnimState BurstStart = AnimState(10);
			static constexpr AnimState Shoot = AnimState(11);
			static constexpr AnimState ShotRecoil = AnimState(12);
			static constexpr AnimState BurstEnd = AnimState(13);
			static constexpr AnimState DuckDown = AnimState(14);
			static constexpr AnimState Ducked = AnimState(15);
			static constexpr AnimState DuckUp = AnimState(16);
			static constexpr AnimState ThrowOff = AnimState(22);
			/** The piece he throws off. */
			static constexpr AnimState DebrisLook = AnimState(23);
			static constexpr AnimState FallenDown = AnimState(24);
			static constexpr AnimState FallenShake = AnimState(25);
			static constexpr AnimState FallenEnd = AnimState(26);
			static constexpr AnimState BulletFlight = AnimState(27);
			static constexpr AnimState Wings = AnimState(30);
			static constexpr AnimState TakeOff = AnimState(31);
			static constexpr AnimState Hit = AnimState(32);
			static constexpr AnimState Turn = AnimState(33);
			static constexpr AnimState Spit = AnimState(34);
			static constexpr AnimState SpitEnd = AnimState(35);
			static constexpr AnimState FireballFlight = AnimState(36);
			static constexpr AnimState Falling = AnimState(0x10000);
			/** Stopping from the run before a burst. */
			static constexpr AnimState RunEnd = AnimState(0x40000000);
			static constexpr AnimState Appear = AnimState(0x40000013);
			static constexpr Haxel::Containers::StringView ShootSound = "Shoot";
			static constexpr Haxel::Containers::StringView SpitSound = "SpitFireball";
			/** The bullet against a wall. */
			static constexpr Haxel::Containers::StringView WallPoofSound = "WallPoof";
			/** The fireball's burst. */
			static constexpr Haxel::Containers::StringView FlapSound = "Flap";
			static constexpr ContentState States[] = {{"Idle", Idle}, {"Run", Run}, {"BurstStart", BurstStart}, {"Shoot", Shoot},
				{"ShotRecoil", ShotRecoil}, {"BurstEnd", BurstEnd}, {"DuckDown", DuckDown}, {"Ducked", Ducked}, {"DuckUp", DuckUp},
				{"ThrowOff", ThrowOff}, {"DebrisLook", DebrisLook}, {"FallenDown", FallenDown}, {"FallenShake", FallenShake},
				{"FallenEnd", FallenEnd}, {"BulletFlight", BulletFlight}, {"Wings", Wings}, {"TakeOff", TakeOff}, {"Hit", Hit}, {"Turn", Turn},
				{"Spit", Spit}, {"SpitEnd", SpitEnd}, {"FireballFlight", FireballFlight}, {"Falling", Falling}, {"RunEnd", RunEnd},
				{"Appear", Appear}};
			static constexpr Haxel::Containers::StringView Sounds[] = {ShootSound, SpitSound, WallPoofSound, FlapSound};
			static constexpr ContentTable Table{.Owner = "Vesk", .MetadataPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};

		/** The states of the fight; -1 is busy (a transition plays). */
		enum class State : std::int32_t
		{
			Busy = -1,
			BeforeFight = 0,
			Hidden = 1,
			Standing = 2,
			Running = 3,
			RunningToShoot = 4,
			Ducking = 5,
			Flying = 6,
			Spitting = 7,
			Defeated = 8,
		};

		static constexpr std::int32_t BaseHealth = 280;
		static constexpr std::uint32_t Score = 10000;
		static constexpr float RunSpeed = 4.0f;
		/** A shot nearer than this to either side of his frame makes him duck. */
		static constexpr float DodgeReach = 64.0f;
		/** Frames without dodging after the fight starts. */
		static constexpr float FirstDodgeCooldown = 60.0f;

		Vesk();

		bool OnActivated(const ActorActivationDetails& details) override;
		/** Health from 280; he appears after 120 frames. */
		bool OnActivatedBoss() override;
		void OnUpdate(float timeMult) override;
		/** The metadata's box; ducking, only its lowest 16 pixels. */
		void OnUpdateHitbox() override;
		/**
			The first time: the score to the collider, the end text and the dying sequence; answers false, so
			that he stays until it ends. Any later time does nothing.
		*/
		bool OnPerish(ActorBase* collider) override;

		/** A State value. */
		std::int32_t _state;
		float _stateTime;
		/** Frames left of the current hover before the next fireball. */
		float _flyTime;
		/** Radians of the hover's bobbing. */
		float _hoverPhase;
		/** While above 0 no shot is dodged. */
		float _dodgeCooldown;
		/** Bullets left in the burst. */
		std::int32_t _shotsLeft;
		/** The second phase: he moves only by his hover. */
		std::uint8_t _isFlying;
		std::uint8_t _isDefeated;
		/** The hover's centre and its speed per frame. */
		Vorn::Vector2f _anchorPos;
		Vorn::Vector2f _flySpeed;
		std::uint8_t _endTextId;

	private:
		/** Runs at the nearest living player in `newState` for `time` frames; nothing without one. */
		void RunTowardPlayer(State newState, float time);
		/** One bullet of the burst, then the next or the run. */
		void SpawnBullet();
		void SpawnFireball();
		/** The dodge when a shot comes at him; true when he ducked. */
		bool TryDodge();
		/** Throws off the piece and takes to the air. */
		void StartFlying();
		/** The hover near the player, or in place without one. */
		void Hover(float timeMult);
		/** Creates a projectile or piece of class `T` at (x, y) on `layer` facing left or right, and adds it to the level. */
		template<class T>
		void Throw(std::int32_t x, std::int32_t y, std::int32_t layer);
	};

	/**
		Vesk's bullet: it flies straight and level, hurting the players it passes through, and puffs out
		against a wall, a floor or a ceiling; 6 × 6. Made by his burst with parameter byte 0 = 1 when
		flying left. The type query answers only as an enemy. Never aimed at. Main thread.
	*/
	class Vesk::Bullet : public BossProjectile
	{
	public:
		static constexpr float Speed = 8.0f;
		static constexpr std::int32_t PerishExplosion = 3;

		Bullet();

		bool OnActivated(const ActorActivationDetails& details) override;
	};

	/**
		Vesk's spat fireball: it flies straight down and forwards and bursts against a wall, a floor or a
		ceiling with "Flap"; 6 × 6. Made by his spit with parameter byte 0 = 1 when flying left. The type
		query answers only as an enemy. Main thread.
	*/
	class Vesk::Fireball : public BossProjectile
	{
	public:
		static constexpr float SpeedX = 5.0f;
		static constexpr float SpeedY = 3.5f;
		static constexpr std::int32_t PerishExplosion = 4;

		Fireball();

		bool OnActivated(const ActorActivationDetails& details) override;
	};

	/**
		The piece Vesk throws off when he takes to the air: thrown backwards, it falls through everything
		and is gone after 600 frames. Made with parameter byte 0 = 1 when Vesk faces left. Touches nothing
		and nothing touches it. Main thread.
	*/
	class Vesk::Debris : public ActorBase
	{
	public:
		static constexpr float Lifetime = 600.0f;

		Debris();

		bool OnActivated(const ActorActivationDetails& details) override;
		/** The fall (its box is left as activation placed it), the ice, then the countdown. */
		void OnUpdate(float timeMult) override;

		/** Frames left. */
		float _timeLeft;
	};
}
