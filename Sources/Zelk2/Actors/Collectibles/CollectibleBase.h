#pragma once

// The base of every pick-up a player collects by touching it. Pick-ups placed in the level float and
// bob; those spawned during play fall and vanish after a while. A floating one hit by a shot, a
// charge or a shell is knocked loose. A touching player collects it through OnCollect(); pick-ups
// the level's event data marks sparkle with 20 small orbiting lights.

#include "Shared/Containers/ArrayView.h"
#include "Shared/Containers/SmallVector.h"
#include "Zelk2/Actors/ActorBase.h"

#include <cstdint>

namespace Zelk2::Actors
{
	class Player;
}

namespace Zelk2::Actors::Collectibles
{
	/** One sparkle orbiting a pick-up. */
	struct GlowPoint
	{
		float Scale;
		/** The orbit's radius in pixels. */
		float Distance;
		/** Radians. */
		float Angle;
		/** Radians per frame. */
		float AngularSpeed;
	};

	/** How many sparkles a pick-up marked to glow gets. */
	inline constexpr std::int32_t GlowPointCount = 20;

	/** Appends 20 sparkles drawn from the shared generator. */
	void GenerateGlowPoints(Haxel::Containers::SmallVectorImpl<GlowPoint>& glowPoints);
	/** Appends one light per sparkle around `position`; the sparkles do not move here. */
	void EmitGlowLights(Haxel::Containers::ArrayView<const GlowPoint> glowPoints, Haxel::Containers::SmallVectorImpl<LightEmitter>& lights,
		const Vorn::Vector2f& position);

	/** Never made bare: every pick-up class runs this activation first in its own. */
	class CollectibleBase : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::CollectibleBase, ActorBase)

		/** Frames a dropped pick-up lives where the level allows its kind to vanish. */
		static constexpr float DroppedLifetime = 5400.0f;
		/** The explosion a pick-up leaves when it is taken or vanishes. */
		static constexpr std::int32_t PickupExplosion = 14;

		CollectibleBase();
		~CollectibleBase() override;

		/** A player collects it; a floating one is knocked loose by a shot, a charge or a shell. */
		bool OnHandleCollision(ActorBase* other) override;
		/** The common set-up: bounce, box-only tests, bob phase, floating or falling, time-out, sparkles. */
		bool OnActivated(const ActorActivationDetails& details) override;
		void OnSerialize(Haxel::IO::Stream& dest) override;
		void OnDeserialize(Haxel::IO::Stream& src) override;
		/** The movement step, bobbing or the time-out, and the sparkles' motion. */
		void OnUpdate(float timeMult) override;
		void OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override;
		/** Nothing: a pick-up has no light of its own. */
		void OnEmitPrimaryLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override;
		bool IsCollectible() override;

		/**
			The pick-up's effect on `player`. This default is the standard pick-up every class ends with when
			it is taken: the score, the explosion and the removal. A class that refuses returns without it.
		*/
		virtual void OnCollect(Player* player);

		/** Hangs in place and bobs. */
		bool _floating;
		std::int32_t _scoreValue;
		/** Frames until a dropped pick-up vanishes; 0 for never. */
		float _timeLeft;
		float _bobPhase;
		/** The y the bobbing is centred on. */
		float _bobBaseY;
		Haxel::Containers::SmallVector<GlowPoint, 0> _glowPoints;

	protected:
		/** Left when (x + y) / 32 in whole pixels is even, right when odd: a checkerboard across the level. */
		void SetCheckerboardFacing();
		/** A coordinate truncated to whole pixels, kept inside the int32 range (0 for one that is not a number). */
		static std::int32_t WholePixels(float value) noexcept;
		/** Stores `value` in `target` when it is finite; false when it was refused. */
		static bool ApplyStoredFloat(float& target, float value) noexcept;
	};
}
