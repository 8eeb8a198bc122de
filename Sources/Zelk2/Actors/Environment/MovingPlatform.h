#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Primitives/Vector2.h"
#include "Zelk2/Actors/Environment/PieceSprite.h"
#include "Zelk2/Actors/Solid/SolidObjectBase.h"

#include <cstdint>

namespace Zelk2::Actors::Environment
{
	/**
		A platform hanging from a chain of links (event type 49) that circles about, or swings like a
		pendulum below, the point where it was placed, in step with the level clock. Players land on it
		from above only and are carried along; it is solid only while a player is in its standing zone.
		The spike platform hurts players jumping into its underside; the spike ball hurts everyone it
		touches, carries nobody and breaks after 8 points of shots. Main thread.
	*/
	class MovingPlatform : public Solid::SolidObjectBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::MovingPlatform, SolidObjectBase)

		/** What the class shows and plays, named once. */
		struct Content
		{
			/** The look of each platform kind (parameter byte 0); every other kind is the fruit platform. */
			static constexpr KindMetadata MetadataPaths[] = {
				{2, "MovingPlatform/Ball"},
				{3, "MovingPlatform/CarrotusGrass"},
				{4, "MovingPlatform/Lab"},
				{5, "MovingPlatform/Sonic"},
				{6, "MovingPlatform/Spike"},
				{7, "MovingPlatform/SpikeBall"},
			};
			static constexpr Haxel::Containers::StringView FallbackPath = "MovingPlatform/CarrotusFruit";
			static constexpr AnimState PlatformAnimation = AnimState(0);
			static constexpr AnimState LinkAnimation = AnimState(1);
			static constexpr ContentState States[] = {{"Platform", PlatformAnimation}, {"Link", LinkAnimation}};
			static constexpr ContentTable Table{.Owner = "MovingPlatform", .MetadataPaths = {&FallbackPath, 1}, .KindPaths = MetadataPaths, .States = States};
		};

		/** The kinds with a behaviour of their own (parameter byte 0). */
		enum class Kind : std::int32_t
		{
			Fruit = 0,
			Spike = 6,
			SpikeBall = 7,
		};

		/** One chain link: where it hangs and what draws it. */
		struct Link
		{
			Vorn::Vector2f Position;
			PieceSprite Sprite;
		};

		/** Links are this many pixels apart. */
		static constexpr float LinkSpacing = 12.0f;

		MovingPlatform();
		/** Releases its riders (the base does), the links' commands go with the links. */
		~MovingPlatform() override;

		/** Requests the kind's look chosen by parameter byte 0. */
		static void Preload(const ActorActivationDetails& details);

		/** The spike ball loses the health a shot has and the shot perishes; otherwise the freezing rules. */
		bool OnHandleCollision(ActorBase* other) override;
		bool OnActivated(const ActorActivationDetails& details) override;
		/** The actor's record, then the phase (32-bit float). */
		void OnSerialize(Haxel::IO::Stream& dest) override;
		void OnDeserialize(Haxel::IO::Stream& src) override;
		/** Debris thrown nowhere in particular, then the base's ending. */
		bool OnPerish(ActorBase* collider) override;
		void OnUpdate(float timeMult) override;
		/** The standard hitbox, widened and cut to the kind's standing surface. */
		void OnUpdateHitbox() override;
		/** The links with animation state 1 two layers below; the platform's own sprite as usual. */
		bool OnDraw(Vorn::RenderQueue& queue) override;

		/** Where link `index` hangs for the current phase; index = link count is the platform itself. */
		Vorn::Vector2f GetChainPosition(std::int32_t index) const noexcept;
		/** The angle of link `index` from the fixing point, radians (a swing's angle lies in [0, π]). */
		float GetChainAngle(std::int32_t index) const noexcept;

		std::int32_t _platformType;
		/** Radians per frame. */
		float _speed;
		bool _isSwing;
		float _phase;
		Vorn::Vector2f _originPos;
		Vorn::Vector2f _lastPos;
		Haxel::Containers::SmallVector<Link, 0> _pieces;

	private:
		/** Moves the platform and every link to their chain positions. */
		void PlaceChain();
		/** Carries, releases and takes on riders; decides the Solid bit after looking at every player. */
		void UpdateRiders(float timeMult, float dx, float dy);
		/** Every player in `box` (and rising, when `risingOnly`) takes one point of damage. */
		void HurtPlayersIn(const Vorn::AABBf& box, bool risingOnly);
	};
}
