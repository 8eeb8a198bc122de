#pragma once

#include "Zelk2/Actors/ActorBase.h"

namespace Zelk2::Actors::Environment
{
	/** A bomb with a burning fuse: it bounces a little, explodes when the fuse runs out and hurts the players close by. */
	class Bomb : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Bomb, ActorBase)

		/** Its looks by parameter byte 0 (the bomb's own, a flying lizard's, a Christmas one's; any other loads none), and what it shows, named once. */
		struct Content
		{
			static constexpr KindMetadata Looks[] = {{0, "Object/Bomb"}, {1, "Enemy/LizardFloat"}, {2, "Enemy/LizardFloatXmas"}};
			static constexpr AnimState Burning = AnimState(2);
			static constexpr ContentState States[] = {{"Burning", Burning}};
			static constexpr ContentTable Table{.Owner = "Bomb", .KindPaths = Looks, .States = States};
		};
		/** Players this near the bomb are hurt by its blast. */
		static constexpr float BlastRadius = 40.0f;

		/** Draws the fuse's length. */
		Bomb();
		~Bomb() override;

		/** Requests the look parameter byte 0 chooses; nothing for another value. */
		static void Preload(const ActorActivationDetails& details);

		/** Parameter bytes: 0 the look, 1 facing left. */
		bool OnActivated(const ActorActivationDetails& details) override;
		void OnSerialize(Haxel::IO::Stream& dest) override;
		void OnDeserialize(Haxel::IO::Stream& src) override;
		/** The blast: players near it are hurt, unless in a sugar rush. */
		bool OnPerish(ActorBase* collider) override;
		/** Falls and bounces; the fuse burns unless the bomb is frozen. */
		void OnUpdate(float timeMult) override;
		/** 6 × 6. */
		void OnUpdateHitbox() override;

		/** Frames of fuse left; each bomb burns a random time. */
		float _fuseTime;
	};
}
