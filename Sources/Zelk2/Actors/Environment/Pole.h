#pragma once

#include "Zelk2/Actors/ActorBase.h"

namespace Zelk2::Actors::Environment
{
	/**
		A standing pole or tree (event type 52) that a shot or a TNT charge topples: it turns about its
		base, speeding up, bounces on the ground and lies still as a solid bridge. The hit that starts the
		fall is sent to the peers as a one-byte remote call (the new fall state), which every peer passes
		on once, when its own pole starts falling. Main thread.
	*/
	class Pole : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Pole, ActorBase)

		/** What the class shows and plays, named once. */
		struct Content
		{
			/** The look of each pole kind (parameter byte 0); every other kind is a Carrotus pole. */
			static constexpr KindMetadata MetadataPaths[] = {
				{1, "Pole/Diamondus"},
				{2, "Pole/DiamondusTree"},
				{3, "Pole/Jungle"},
				{4, "Pole/Psych"},
			};
			static constexpr Haxel::Containers::StringView FallbackPath = "Pole/Carrotus";
			static constexpr AnimState IdleState = AnimState(0);
			static constexpr Haxel::Containers::StringView FallStartSound = "FallStart";
			static constexpr Haxel::Containers::StringView FallEndSound = "FallEnd";
			static constexpr ContentState States[] = {{"Idle", IdleState}};
			static constexpr Haxel::Containers::StringView Sounds[] = {FallStartSound, FallEndSound};
			static constexpr ContentTable Table{.Owner = "Pole", .MetadataPaths = {&FallbackPath, 1}, .KindPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};

		/** Standing, falling towards increasing x (the angle grows), towards decreasing x, or lying still. */
		enum class FallState : std::int32_t
		{
			Standing = 0,
			FallingRight = 1,
			FallingLeft = 2,
			Fallen = 3,
		};

		Pole();

		/** Requests the kind's look chosen by parameter byte 0. */
		static void Preload(const ActorActivationDetails& details);

		/** A shot of some strength or a TNT charge starts the fall; a Freezer shot ends on it. */
		bool OnHandleCollision(ActorBase* other) override;
		/** Homing shots and explosives aim at poles in Reforged gameplay; otherwise only a TNT charge does. */
		bool IsWeaponTarget(ActorBase* attacker) override;
		bool OnActivated(const ActorActivationDetails& details) override;
		/** The actor's record, then the fall state (one byte), the two speeds, the fall time and the bounces left. */
		void OnSerialize(Haxel::IO::Stream& dest) override;
		void OnDeserialize(Haxel::IO::Stream& src) override;
		void OnUpdate(float timeMult) override;
		/** A peer's fall start: one byte, 1 or 2; any other byte is refused. */
		void OnRpcReceived(Haxel::IO::Stream& src) override;

		std::int32_t _fallState;
		/** Radians per frame. */
		float _angularSpeed;
		/** The angular speed at the first ground contact. */
		float _impactSpeed;
		/** Frames since the fall started. */
		float _fallTime;
		std::int32_t _bouncesLeft;

	private:
		/** Falls towards `direction` (1 or 2): solid, invulnerable, "FallStart", and the call to the peers. */
		void StartFall(FallState direction);
		/** Whether the pole, as it lies now, touches a tile. */
		bool TouchesGround();
		/** A ground contact: a rebound while bounces are left, else the fall ends. */
		void OnImpact();
	};
}
