#pragma once

#include "Zelk2/Actors/Enemies/EnemyBase.h"

namespace Zelk2::Actors::Enemies
{
	/** Walks and turns at walls, ledges and stop markers; sheds a bone or two when hit and falls apart when killed. Main thread. */
	class Skeleton : public EnemyBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Skeleton, EnemyBase)

		/** What the skeleton shows, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Enemy/Skeleton"};
			static constexpr AnimState Walk = AnimState(1);
			static constexpr AnimState Bone = AnimState(2);
			static constexpr ContentState States[] = {{"Walk", Walk}, {"Bone", Bone}};
			static constexpr ContentTable Table{.Owner = "Skeleton", .MetadataPaths = MetadataPaths, .States = States};
		};

		Skeleton();
		~Skeleton() override;

		bool OnActivated(const ActorActivationDetails& details) override;
		/** The enemy's record, then one byte: the step was refused last time. */
		void OnSerialize(Haxel::IO::Stream& dest) override;
		void OnDeserialize(Haxel::IO::Stream& src) override;
		/** One or two bones, then the hurt blink unless frozen. */
		void OnHealthChanged(ActorBase* collider) override;
		/** Debris, the common "Splat", a heap of bones unless frozen, the random drop and the score. */
		bool OnPerish(ActorBase* collider) override;
		void OnUpdate(float timeMult) override;
		/** 30 × 30. */
		void OnUpdateHitbox() override;

		/** It turned about at the previous refused step. */
		bool _blockedLastStep;
	};
}
