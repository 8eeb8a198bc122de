#pragma once

#include "Vorn/Primitives/Vector2.h"
#include "Zelk2/Actors/Enemies/EnemyBase.h"

namespace Zelk2::Actors::Enemies
{
	/**
		An inflated sucker circling slowly about where it was placed, without gravity. Crushed (by a
		player's special move, TNT or a push box) or shattered while frozen it is gone; killed any other
		way it turns into a deflating sucker flung the way it was hit. Main thread.
	*/
	class SuckerFloat : public EnemyBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::SuckerFloat, EnemyBase)

		/** What the floating sucker shows, named once, and the sucker it turns into. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Enemy/SuckerFloat", "Enemy/Sucker"};
			static constexpr AnimState Float = AnimState(0);
			static constexpr ContentState States[] = {{"Float", Float}};
			/** Its own file only: the sucker it turns into has the sucker's table. */
			static constexpr ContentTable Table{.Owner = "SuckerFloat", .MetadataPaths = {MetadataPaths, 1}, .States = States};
		};

		SuckerFloat();
		~SuckerFloat() override;

		bool OnActivated(const ActorActivationDetails& details) override;
		/** The enemy's record, then the phase (32-bit float); the centre comes back from the event's position. */
		void OnSerialize(Haxel::IO::Stream& dest) override;
		void OnDeserialize(Haxel::IO::Stream& src) override;
		/** Crushed: the standard dying; otherwise a deflating sucker takes its place. */
		bool OnPerish(ActorBase* collider) override;
		void OnUpdate(float timeMult) override;

		/** The angle on its circle, radians in [0, 2π). */
		float _phase;
		/** Where it was placed, in whole pixels. */
		Vorn::Vector2i _centre;

	private:
		/** Whether `collider` crushes it rather than popping it. */
		bool IsCrushedBy(ActorBase* collider) const;
	};
}
