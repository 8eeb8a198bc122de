#pragma once

// A walking boss that throws a mace at the nearest player: the mace flies out for 30 frames, turns
// and comes back, and the boss catches it. Defeated, it leaves its shell behind.

#include "Zelk2/Actors/Bosses/BossBase.h"

#include <array>
#include <memory>

namespace Vorn
{
	class AudioBufferPlayer;
}

namespace Zelk2::Actors::Bosses
{
	/** Made by its event tile; it walks with gravity and tile collisions and can be frozen. Main thread. */
	class TurtleBoss : public BossBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::TurtleBoss, BossBase)

		/** What the boss and its mace show and play, named once, and the look of the shell it leaves. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Boss/TurtleBoss", "Boss/TurtleBossShell"};
			static constexpr AnimState Idle = AnimState(0);
			static constexpr AnimState Walk = AnimState(1);
			static constexpr AnimState AttackStart = AnimState(0x40000000);
			static constexpr AnimState Throw = AnimState(0x40000001);
			/** The catch, and giving up a lost mace. */
			static constexpr AnimState AttackEnd = AnimState(0x40000002);
			static constexpr AnimState MaceFlight = AnimState(0x40000003);
			/** The turtle shell's parameter byte 8 for this boss's shell. */
			static constexpr std::uint8_t ShellTheme = 2;
			static constexpr const char* AttackStartSound = "AttackStart";
			static constexpr const char* AttackEndSound = "AttackEnd";
			static constexpr const char* MaceSound = "Mace";
			static constexpr ContentState States[] = {
				{"Idle", Idle}, {"Walk", Walk}, {"AttackStart", AttackStart}, {"Throw", Throw}, {"AttackEnd", AttackEnd}, {"MaceFlight", MaceFlight}};
			static constexpr Haxel::Containers::StringView Sounds[] = {AttackStartSound, AttackEndSound, MaceSound};
			/** The shell's file (the second path, preloaded for the shell the boss leaves) is the turtle shell's own. */
			static constexpr ContentTable Table{.Owner = "TurtleBoss", .MetadataPaths = {MetadataPaths, 1}, .States = States, .Sounds = Sounds};
		};

		/** The fight's states; -1 while a transition decides the next one. */
		enum FightState : std::int32_t
		{
			Busy = -1,
			BeforeFight = 0,
			Walking = 1,
			ClosingIn = 2,
			WaitingForMace = 3,
		};

		/** The longest the boss waits for its mace after a throw. */
		static constexpr float MaceWaitFrames = 480.0f;

		/** The thrown mace: out towards where the player stood, then back to where it was thrown from. */
		class Mace : public Enemies::EnemyBase
		{
		public:
			VORN_TYPE_ID(CastTo, TypeIds::TurtleBossMace, EnemyBase)

			/** It flies out this long before it turns. */
			static constexpr float OutFrames = 30.0f;
			/** It aims at most this far. */
			static constexpr float MaxReach = 500.0f;

			Mace();
			/** Stops its looping sound. */
			~Mace() override;

			/** Aims at the nearest living player; without one it hangs where it was thrown. */
			bool OnActivated(const ActorActivationDetails& details) override;
			/** Moves through everything; on the way back it eases its velocity towards the throw point. */
			void OnUpdate(float timeMult) override;
			/** 18 × 18. */
			void OnUpdateHitbox() override;

			/** Where it was thrown from. */
			Vorn::Vector2f _originPos;
			bool _isReturning;
			/** Outward flight left, frames. */
			float _outTime;
			/** The velocity it steers towards on the way back. */
			Vorn::Vector2f _returnSpeed;
			std::shared_ptr<Vorn::AudioBufferPlayer> _sound;
		};

		TurtleBoss();
		/** A mace still held is destroyed with it. */
		~TurtleBoss() override;

		/** Stands where it was placed until the fight; parameter byte 1 is the end text. */
		bool OnActivated(const ActorActivationDetails& details) override;
		/** Back where it was placed, full health, walking at the nearest player. */
		bool OnActivatedBoss() override;
		void OnUpdate(float timeMult) override;
		/** Catches its own mace once its wait is over; anything else as an enemy. */
		bool OnHandleCollision(ActorBase* other) override;
		/** Leaves its shell, flung up (less steeply under water). */
		bool OnPerish(ActorBase* collider) override;

		/** Walks at the nearest living player; nothing without one. */
		void WalkTowardPlayer(std::int32_t newState, float time);
		/** The follow-up of the attack: the mace is thrown. */
		void ThrowMace();
		/**
			The parameters of the shell it leaves: the float32 1.1 × its horizontal speed, the float32
			upward push (-0.65 under water, else -1.1 in Reforged and -0.98 in Legacy gameplay) and the
			shell's look at byte 8.
		*/
		std::array<std::uint8_t, EventParameterSize> ShellParameters() const;

		std::int32_t _fightState;
		float _stateTime;
		std::uint8_t _endTextId;
		Vorn::Vector2f _originPos;
		/** The mace in flight, null when none. */
		std::shared_ptr<Mace> _mace;
		/** Frames the boss still waits for the mace. */
		float _maceTime;

	private:
		/** The mace is gone (caught, with "AttackEnd", or given up): the end of the attack, then walking again. */
		void EndAttack(bool caught);
	};
}
