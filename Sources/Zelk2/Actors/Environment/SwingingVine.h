#pragma once

#include "Vorn/Primitives/Vector2.h"
#include "Zelk2/Actors/ActorBase.h"
#include "Zelk2/Actors/Environment/PieceSprite.h"

#include <cstdint>

namespace Zelk2::Actors::Environment
{
	/**
		A vine hanging from its event position (event type 67) that swings by itself, a chain of 16 points
		each following the one above it with a delay; the swing is a function of the level clock alone.
		A player touching the tip grabs it and swings along below the tip, tilted with it. Letting go is
		the player's own business (its hang kind SwingingVine); the vine only takes players and moves
		them, and lets go of them when it is destroyed. Main thread.
	*/
	class SwingingVine : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::SwingingVine, ActorBase)

		/** What the class shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Object/SwingingVine"};
			static constexpr AnimState VineAnimation = AnimState(0);
			static constexpr ContentState States[] = {{"Vine", VineAnimation}};
			static constexpr ContentTable Table{.Owner = "SwingingVine", .MetadataPaths = MetadataPaths, .States = States};
		};

		static constexpr std::int32_t PointCount = 16;

		SwingingVine();
		/** Releases every player holding it: gravity back, no longer hanging. */
		~SwingingVine() override;

		/** How far point `index` lies from the top: 8.5 × index^0.95 pixels. */
		static float GetSegmentDistance(std::int32_t index) noexcept;

		/** A player not carried by anything else takes the vine. */
		bool OnHandleCollision(ActorBase* other) override;
		bool OnActivated(const ActorActivationDetails& details) override;
		void OnUpdate(float timeMult) override;
		/** Nothing: the hitbox follows the tip in OnUpdate(). */
		void OnUpdateHitbox() override;
		/** Cuts the frame into strips, one per point, each turned with its point. */
		bool OnDraw(Vorn::RenderQueue& queue) override;

		float _tipAngle;
		float _phaseSeed;
		Vorn::Vector2f _points[PointCount];
		PieceSprite _segmentCommands[PointCount];

	private:
		/** The swing's phase now. */
		float GetPhase() const;
	};
}
