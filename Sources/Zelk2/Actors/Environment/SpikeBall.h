#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Primitives/Vector2.h"
#include "Zelk2/Actors/Enemies/EnemyBase.h"
#include "Zelk2/Actors/Environment/PieceSprite.h"

#include <cstdint>

namespace Zelk2::Actors::Environment
{
	/**
		A spiked ball on a chain (event type 62) turning about its anchor in the plane facing the viewer,
		or swinging there like a pendulum, in step with the level clock: on screen the ball and its links
		move only up and down, and their distance from the camera shows in their scale, shading and draw
		order. It hurts a player only while it passes through the plane of the level, and nothing harms
		it. Parameters: byte 0 the start angle in quarter turns, byte 1 the speed (a signed byte), byte 2
		the number of links, byte 3 a pendulum, byte 4 shading behind the plane. Main thread.
	*/
	class SpikeBall : public Enemies::EnemyBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::SpikeBall, EnemyBase)

		/** What the spike ball shows, named once: the ball and a chain link. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"MovingPlatform/SpikeBall"};
			static constexpr AnimState Ball = AnimState(0);
			static constexpr AnimState Link = AnimState(1);
			/** The moving platform's spike-ball kind shows the same file: state 0 keeps the name that class gives it. */
			static constexpr ContentState States[] = {{"Platform", Ball}, {"Link", Link}};
			static constexpr ContentTable Table{.Owner = "SpikeBall", .MetadataPaths = MetadataPaths, .States = States};
		};

		/** One chain link: where it is, how near the camera, and what draws it. */
		struct Link
		{
			/** Whole pixels. */
			Vorn::Vector2f Position;
			/** Above 1 in front of the plane of the level, below 1 behind it. */
			float Scale = 1.0f;
			PieceSprite Sprite;
		};

		/** Every link lies this many pixels further out than the one before. */
		static constexpr float LinkSpacing = 12.0f;
		/** The ball's render layer is its event's layer less this, plus 20 × its scale. */
		static constexpr std::int32_t LayersBelow = 12;

		SpikeBall();
		/** The links' render commands go with the links. */
		~SpikeBall() override;

		bool OnActivated(const ActorActivationDetails& details) override;
		/** The enemy's record, then the phase (32-bit float). */
		void OnSerialize(Haxel::IO::Stream& dest) override;
		/** The phase, then the scale, the links and the shading that follow from it. */
		void OnDeserialize(Haxel::IO::Stream& src) override;
		/** Turns and places the chain; no movement step, no gravity. */
		void OnUpdate(float timeMult) override;
		/** The standard hitbox shrunk by 8 pixels on every side. */
		void OnUpdateHitbox() override;
		/** The links from animation state 1, each in its own layer; the ball's own sprite as usual. */
		bool OnDraw(Vorn::RenderQueue& queue) override;

		/** The angle of link `index` (the ball for index = link count), radians. */
		float GetChainAngle(std::int32_t index) const noexcept;
		/** Where link `index` is, in whole pixels. */
		Vorn::Vector2f GetChainPosition(std::int32_t index) const noexcept;
		/** How near the camera link `index` is. */
		float GetChainScale(std::int32_t index) const noexcept;
		/** The render layer of a piece of scale `scale`. */
		std::uint16_t GetLayerFor(float scale) const noexcept;

		/** Darken the ball and links while behind the plane. */
		bool _shaded;
		/** Radians per frame. */
		float _angularSpeed;
		/** A pendulum instead of full turns. */
		bool _swinging;
		/** The current angle, radians. */
		float _phase;
		/** The anchor. */
		Vorn::Vector2f _origin;
		/** The activation's render layer less 12. */
		std::int32_t _baseLayer;
		Haxel::Containers::SmallVector<Link, 0> _links;

	private:
		/** Every link's position and scale for the current phase. */
		void PlaceLinks();
		/** The ball's scale, what it may hurt, its layer and its shading for scale `scale`. */
		void ApplyBallScale(float scale);
		/** The darkening of a shaded ball of scale `scale`, or its normal colour. */
		void ApplyShade(float scale);
	};
}
