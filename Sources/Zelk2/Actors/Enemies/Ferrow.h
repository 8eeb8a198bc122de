#pragma once

#include "Zelk2/Actors/Enemies/EnemyBase.h"

namespace Zelk2::Actors::Enemies
{
	/** Alternates walking and standing still; each walk starts turned around. */
	class Ferrow : public EnemyBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Ferrow, EnemyBase)

		/** What the ferrow shows, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Enemy/Ferrow"};
			static constexpr AnimState Stand = AnimState(0);
			static constexpr AnimState Walk = AnimState(1);
			static constexpr ContentState States[] = {{"Stand", Stand}, {"Walk", Walk}};
			static constexpr ContentTable Table{.Owner = "Ferrow", .MetadataPaths = MetadataPaths, .States = States};
		};

		Ferrow();
		~Ferrow() override;

		bool OnActivated(const ActorActivationDetails& details) override;
		void OnSerialize(Haxel::IO::Stream& dest) override;
		void OnDeserialize(Haxel::IO::Stream& src) override;
		bool OnPerish(ActorBase* collider) override;
		void OnUpdate(float timeMult) override;
		/** 28 × 26. */
		void OnUpdateHitbox() override;

		/** Standing still. */
		bool _idle;
		/** Frames left of the current walk or rest. */
		float _stateTime;
		bool _stuck;
		/** A blocked walker turns only when this has run out. */
		float _turnCooldown;

	private:
		void Stand(float frames);
	};
}
