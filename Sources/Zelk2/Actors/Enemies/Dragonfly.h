#pragma once

#include "Zelk2/Actors/Enemies/EnemyBase.h"
#include "Zelk2/Actors/Enemies/EnemyBuzz.h"

namespace Zelk2::Actors::Enemies
{
	/**
		Hovers with small random drifts and dashes, buzzing, at a living player within 320 pixels who is
		above the water, then brakes to a hover; the water surface pushes it back up.
	*/
	class Dragonfly : public EnemyBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Dragonfly, EnemyBase)

		/** What the dragonfly shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Enemy/Dragonfly"};
			static constexpr AnimState Idle = AnimState(0);
			static constexpr const char* Noise = "Noise";
			static constexpr ContentState States[] = {{"Idle", Idle}};
			static constexpr Haxel::Containers::StringView Sounds[] = {Noise};
			static constexpr ContentTable Table{.Owner = "Dragonfly", .MetadataPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};
		/** What it is doing; a state record holding another value is refused. */
		enum class State : std::int32_t
		{
			Hovering = 0,
			Dashing = 1,
			Braking = 2,
		};
		/** A player this near is dashed at. */
		static constexpr float SearchRange = 320.0f;
		/** It keeps this far above the water surface. */
		static constexpr float AboveWater = 12.0f;

		Dragonfly();
		/** Stops the buzz. */
		~Dragonfly() override;

		bool OnActivated(const ActorActivationDetails& details) override;
		void OnSerialize(Haxel::IO::Stream& dest) override;
		/** No buzz is restored. */
		void OnDeserialize(Haxel::IO::Stream& src) override;
		/** Falls silent, then the standard dying. */
		bool OnPerish(ActorBase* collider) override;
		void OnUpdate(float timeMult) override;

		/** The record's "state" (the actor's own state bits are `_state`). */
		State _flightState;
		/** Frames of the current hover step or dash. */
		float _stateTime;
		/** Frames until the next look for a player. */
		float _searchCooldown;
		/** The dash's unit vector; none when the dash had no aim. */
		Vorn::Vector2f _direction;
		EnemyBuzz _buzz;

	private:
		/** Looks for a player to dash at. */
		void Search();
	};
}
