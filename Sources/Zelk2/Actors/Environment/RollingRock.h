#pragma once

#include "Vorn/Primitives/Vector2.h"
#include "Zelk2/Actors/Enemies/EnemyBase.h"

#include <cstdint>

namespace Zelk2::Actors::Environment
{
	/**
		A big rock (event type 65) that waits, harmless and without gravity, until a triggered event 66
		with its id arrives, shakes the cameras near it, and 40 frames later rolls with its own simple
		physics: it hurts players while rolling, bounces off walls, other rocks and players, and comes to
		rest, harmless again. A player who touches a rock at rest pushes it on. Parameters: byte 0 the
		trigger id, bytes 1 and 2 the start speed (signed bytes). Nothing harms it. Main thread.
	*/
	class RollingRock : public Enemies::EnemyBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::RollingRock, EnemyBase)

		/** What the rock shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Object/RollingRock"};
			static constexpr AnimState Idle = AnimState(0);
			static constexpr const char* Hit = "Hit";
			static constexpr ContentState States[] = {{"Idle", Idle}};
			static constexpr Haxel::Containers::StringView Sounds[] = {Hit};
			static constexpr ContentTable Table{.Owner = "RollingRock", .MetadataPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};

		/** Frames between the trigger and the start. */
		static constexpr float StartFrames = 40.0f;
		/** Frames during which "Hit" is not played again. */
		static constexpr float HitCooldownFrames = 140.0f;

		RollingRock();
		~RollingRock() override;

		/** Bumps another rock, is pushed by a player; the enemy's rules decide the result for anything but another rock. */
		bool OnHandleCollision(ActorBase* other) override;
		bool OnActivated(const ActorActivationDetails& details) override;
		/** The enemy's record, then one byte: triggered, and the start delay (32-bit float). */
		void OnSerialize(Haxel::IO::Stream& dest) override;
		void OnDeserialize(Haxel::IO::Stream& src) override;
		/** The frozen countdown, the rolling, then the start. */
		void OnUpdate(float timeMult) override;
		/** 50 × 50. */
		void OnUpdateHitbox() override;
		/** Event 66 with its id triggers it, once. */
		void OnTriggeredEvent(EventType eventType, const std::uint8_t* eventParams) override;

		/** The first parameter byte of the event 66 that starts it. */
		std::uint8_t _triggerId;
		/** The speed it starts with. */
		Vorn::Vector2f _startSpeed;
		/** Frames between the trigger and the start. */
		float _startDelay;
		/** The trigger has arrived, or another rock pushed it. */
		bool _triggered;
		/** Frames during which "Hit" is not repeated. */
		float _hitCooldown;

	private:
		/** Whether the 2 × 2 box around (x, y) is free. */
		bool IsFree(float x, float y);
		/** "Hit", when the last one is far enough behind and the hit was fast enough. */
		void PlayHit(float speed);
		/** One frame of rolling. */
		void Roll(float timeMult);
	};
}
