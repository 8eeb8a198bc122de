#pragma once

#include "Zelk2/Actors/Enemies/EnemyBase.h"

namespace Zelk2::Actors::Enemies
{
	/**
		A turtle in a rubber ring floating 16 pixels above the water level and drifting back and forth;
		above the surface it falls, its animation standing still, until it reaches the water.
	*/
	class TurtleTube : public EnemyBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::TurtleTube, EnemyBase)

		/** What it shows, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Enemy/TurtleTube"};
			static constexpr AnimState Idle = AnimState(0);
			static constexpr ContentState States[] = {{"Idle", Idle}};
			static constexpr ContentTable Table{.Owner = "TurtleTube", .MetadataPaths = MetadataPaths, .States = States};
		};
		/** It floats this far above the water level. */
		static constexpr float AboveWater = 16.0f;

		TurtleTube();
		~TurtleTube() override;

		bool OnActivated(const ActorActivationDetails& details) override;
		void OnSerialize(Haxel::IO::Stream& dest) override;
		void OnDeserialize(Haxel::IO::Stream& src) override;
		bool OnPerish(ActorBase* collider) override;
		void OnUpdate(float timeMult) override;

		/** On the surface, gravity off. */
		bool _floating;
		/** The drift's phase, radians. */
		float _phase;

	private:
		/** The height it floats at; the largest float without water. */
		float SurfaceHeight() const;
		/** Puts it on the surface at `surface`, its frame position with it. */
		void KeepOnSurface(float surface);
	};
}
