#pragma once

#include "Vorn/Primitives/Vector2.h"
#include "Zelk2/Actors/ActorBase.h"

namespace Zelk2::Actors::Environment
{
	/**
		A spring that launches whoever touches it up, down, right or left (event type 47). The spring
		decides the force, sound, bounce and cooldown (Activate()); the toucher applies the launch
		(Player::OnSpring). A spring placed frozen does nothing until fire thaws it. Main thread.
	*/
	class Spring : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Spring, ActorBase)

		/** What the class shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Object/Spring"};
			/** The launch sounds by orientation. */
			static constexpr Haxel::Containers::StringView UpSound = "Vertical";
			static constexpr Haxel::Containers::StringView DownSound = "VerticalReversed";
			static constexpr Haxel::Containers::StringView SideSound = "Horizontal";
			/** Animation states: a base by orientation, plus (kind + 1) × 1024; the bounce adds 0x200. */
			static constexpr std::int32_t UpAnimation = 0x0000;
			static constexpr std::int32_t SideAnimation = 0x1000;
			static constexpr std::int32_t DownAnimation = 0x2000;
			static constexpr std::int32_t KindAnimationStep = 1024;
			static constexpr std::int32_t BounceAnimation = 0x200;
			/** Each strength (kind 0 to 2) in each direction, at rest and bouncing. */
			static constexpr ContentState States[] = {{"RedUp", AnimState(UpAnimation | 1 * KindAnimationStep)}, {"RedUpBounce", AnimState(UpAnimation | 1 * KindAnimationStep | BounceAnimation)}, {"RedSide", AnimState(SideAnimation | 1 * KindAnimationStep)}, {"RedSideBounce", AnimState(SideAnimation | 1 * KindAnimationStep | BounceAnimation)}, {"RedDown", AnimState(DownAnimation | 1 * KindAnimationStep)}, {"RedDownBounce", AnimState(DownAnimation | 1 * KindAnimationStep | BounceAnimation)}, {"GreenUp", AnimState(UpAnimation | 2 * KindAnimationStep)}, {"GreenUpBounce", AnimState(UpAnimation | 2 * KindAnimationStep | BounceAnimation)}, {"GreenSide", AnimState(SideAnimation | 2 * KindAnimationStep)}, {"GreenSideBounce", AnimState(SideAnimation | 2 * KindAnimationStep | BounceAnimation)}, {"GreenDown", AnimState(DownAnimation | 2 * KindAnimationStep)}, {"GreenDownBounce", AnimState(DownAnimation | 2 * KindAnimationStep | BounceAnimation)}, {"BlueUp", AnimState(UpAnimation | 3 * KindAnimationStep)}, {"BlueUpBounce", AnimState(UpAnimation | 3 * KindAnimationStep | BounceAnimation)}, {"BlueSide", AnimState(SideAnimation | 3 * KindAnimationStep)}, {"BlueSideBounce", AnimState(SideAnimation | 3 * KindAnimationStep | BounceAnimation)}, {"BlueDown", AnimState(DownAnimation | 3 * KindAnimationStep)}, {"BlueDownBounce", AnimState(DownAnimation | 3 * KindAnimationStep | BounceAnimation)}};
			static constexpr Haxel::Containers::StringView Sounds[] = {UpSound, DownSound, SideSound};
			static constexpr ContentTable Table{.Owner = "Spring", .MetadataPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};

		/** Which way a spring launches. */
		enum class Orientation : std::uint8_t
		{
			Up = 0,
			Right = 1,
			Down = 2,
			Left = 3,
			/** Chosen at activation: right unless a wall stands on the right. */
			RightUnlessWall = 4,
			/** Chosen at activation: left while the right is open, right against a wall. */
			LeftUnlessWall = 5,
		};

		/** Placed frozen, thawed this frame, or neither. */
		enum class FrozenState : std::int32_t
		{
			None = 0,
			Placed = 1,
			Thawed = 2,
		};

		Spring();

		/** Fire thaws a spring placed frozen; the freezing rules apply while it is freezable. Never handled. */
		bool OnHandleCollision(ActorBase* other) override;
		bool OnActivated(const ActorActivationDetails& details) override;
		/** The actor's record, then the frozen state (one byte) and the cooldown. */
		void OnSerialize(Haxel::IO::Stream& dest) override;
		void OnDeserialize(Haxel::IO::Stream& src) override;
		void OnUpdate(float timeMult) override;
		/** A flat box on the floor for a vertical spring, a narrow upright one beside the wall for a horizontal one. */
		void OnUpdateHitbox() override;

		/**
			Called by whoever touches the spring: the launch force, or a zero vector while the spring cannot
			launch (placed frozen, frozen by a shot, cooling down). A launch plays the bounce and the sound and
			starts the cooldown.
		*/
		Vorn::Vector2f Activate();

		/** Handed to the player with the launch. */
		bool _keepSpeedX;
		bool _keepSpeedY;
		std::uint8_t _kind;
		std::uint8_t _orientation;
		float _strength;
		/** Cooldown frames after a launch; 0 means 6. */
		std::uint8_t _delay;
		std::int32_t _frozenState;
		float _cooldown;

	private:
		/** The animation of the spring's orientation and kind. */
		AnimState GetIdleState() const noexcept;
	};
}
