#pragma once

#include "Zelk2/Actors/Enemies/EnemyBase.h"

namespace Zelk2::Actors::Enemies
{
	/** Rests, then runs at a living player within 300 pixels for a while; blocked soon after a turn, it rests instead. */
	class Demon : public EnemyBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Demon, EnemyBase)

		/** What the demon shows, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Enemy/Demon"};
			static constexpr AnimState Idle = AnimState(0);
			static constexpr AnimState Run = AnimState(0x40000000);
			static constexpr AnimState RunStart = AnimState(0x40000001);
			static constexpr AnimState Stop = AnimState(0x40000002);
			static constexpr ContentState States[] = {{"Idle", Idle}, {"Run", Run}, {"RunStart", RunStart}, {"Stop", Stop}};
			static constexpr ContentTable Table{.Owner = "Demon", .MetadataPaths = MetadataPaths, .States = States};
		};

		Demon();
		~Demon() override;

		bool OnActivated(const ActorActivationDetails& details) override;
		void OnSerialize(Haxel::IO::Stream& dest) override;
		void OnDeserialize(Haxel::IO::Stream& src) override;
		bool OnPerish(ActorBase* collider) override;
		void OnUpdate(float timeMult) override;
		/** 28 × 26. */
		void OnUpdateHitbox() override;

		/** Resting: frames before it may attack; attacking: frames left of the attack. */
		float _stateTime;
		bool _attacking;
		bool _stuck;
		/** A blocked attacker turns only when this has run out. */
		float _turnTime;

	private:
		/** Stops the run with the stopping transition. */
		void StopAttack();
	};
}
