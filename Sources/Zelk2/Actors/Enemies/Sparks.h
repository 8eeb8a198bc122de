#pragma once

#include "Zelk2/Actors/Enemies/EnemyBase.h"

namespace Zelk2::Actors::Enemies
{
	/**
		A spark without gravity or tiles that chases the first living player within 180 pixels who is above
		the water surface, easing its speed towards the player (5 pixels per frame on Medium, 4 on Hard, 2
		otherwise), keeps its speed while that player is within 100 pixels, and coasts to a stop with no
		player to chase. Main thread.
	*/
	class Sparks : public EnemyBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Sparks, EnemyBase)

		/** What the spark shows, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Enemy/Sparks"};
			static constexpr AnimState Idle = AnimState(0);
			static constexpr ContentState States[] = {{"Idle", Idle}};
			static constexpr ContentTable Table{.Owner = "Sparks", .MetadataPaths = MetadataPaths, .States = States};
		};

		Sparks();
		~Sparks() override;

		bool OnActivated(const ActorActivationDetails& details) override;
		/** The standard dying of an enemy. */
		bool OnPerish(ActorBase* collider) override;
		void OnUpdate(float timeMult) override;
	};
}
