#pragma once

#include "Zelk2/Actors/Enemies/EnemyBase.h"

namespace Zelk2::Actors::Enemies
{
	/** Walks, rests now and then, and jumps at a player up to 128 pixels ahead of it. */
	class LabRat : public EnemyBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::LabRat, EnemyBase)

		/** What the rat shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Enemy/LabRat"};
			static constexpr AnimState Rest = AnimState(0);
			static constexpr AnimState Walk = AnimState(1);
			static constexpr AnimState Jump = AnimState(0x4F000001);
			static constexpr const char* Idle = "Idle";
			static constexpr const char* Noise = "Noise";
			static constexpr const char* Attack = "Attack";
			static constexpr ContentState States[] = {{"Rest", Rest}, {"Walk", Walk}, {"Jump", Jump}};
			static constexpr Haxel::Containers::StringView Sounds[] = {Idle, Noise, Attack};
			static constexpr ContentTable Table{.Owner = "LabRat", .MetadataPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};
		/** Frames after a jump before the next may start. */
		static constexpr float JumpCooldown = 180.0f;

		LabRat();
		~LabRat() override;

		bool OnActivated(const ActorActivationDetails& details) override;
		void OnSerialize(Haxel::IO::Stream& dest) override;
		/** An interrupted jump ends as its transition would. */
		void OnDeserialize(Haxel::IO::Stream& src) override;
		bool OnPerish(ActorBase* collider) override;
		void OnUpdate(float timeMult) override;
		/** 30 × 30. */
		void OnUpdateHitbox() override;

		/** The jump transition runs. */
		bool _attacking;
		bool _canAttack;
		bool _idling;
		/** The next expiry of the state time starts a rest. */
		bool _canIdle;
		float _stateTime;
		float _attackCooldown;
		/** A blocked walker turns only when this has run out. */
		float _turnCooldown;

	private:
		void Rest(float frames);
		/** What the end of the jump's transition does. */
		void EndJump();
	};
}
