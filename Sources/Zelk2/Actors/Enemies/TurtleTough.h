#pragma once

#include "Zelk2/Actors/Enemies/EnemyBase.h"

namespace Zelk2::Actors::Enemies
{
	/** A sturdy turtle without a shell or an attack: it walks and turns at edges, walls and stop markers. */
	class TurtleTough : public EnemyBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::TurtleTough, EnemyBase)

		/** What it shows, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Enemy/TurtleTough"};
			static constexpr AnimState Walk = AnimState(1);
			static constexpr ContentState States[] = {{"Walk", Walk}};
			static constexpr ContentTable Table{.Owner = "TurtleTough", .MetadataPaths = MetadataPaths, .States = States};
		};

		TurtleTough();
		~TurtleTough() override;

		bool OnActivated(const ActorActivationDetails& details) override;
		void OnSerialize(Haxel::IO::Stream& dest) override;
		void OnDeserialize(Haxel::IO::Stream& src) override;
		/** The standard dying; an explosion of light unless a push box crushed it. */
		bool OnPerish(ActorBase* collider) override;
		void OnUpdate(float timeMult) override;
		/** 30 × 40. */
		void OnUpdateHitbox() override;

		/** It turned about at the previous refused step. */
		bool _blockedLastStep;
	};
}
