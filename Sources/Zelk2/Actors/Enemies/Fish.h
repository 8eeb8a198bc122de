#pragma once

#include "Zelk2/Actors/Enemies/EnemyBase.h"

namespace Zelk2::Actors::Enemies
{
	/**
		Swims at least 8 pixels below the water surface, drifting, and dashes at a living player within
		320 pixels; it brakes, then swims back to where it was made. In Legacy gameplay it swims through
		walls; in Reforged gameplay walls, floors and ceilings stop it.
	*/
	class Fish : public EnemyBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Fish, EnemyBase)

		/** What the fish shows, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Enemy/Fish"};
			static constexpr AnimState Idle = AnimState(0);
			static constexpr AnimState Dash = AnimState(0x4F000001);
			static constexpr ContentState States[] = {{"Idle", Idle}, {"Dash", Dash}};
			static constexpr ContentTable Table{.Owner = "Fish", .MetadataPaths = MetadataPaths, .States = States};
		};
		/** What it is doing; a state record holding another value is refused. */
		enum class State : std::int32_t
		{
			Idle = 0,
			Dashing = 1,
			Braking = 2,
			SwimmingHome = 3,
		};
		/** A player this near is dashed at. */
		static constexpr float SearchRange = 320.0f;
		/** It never rises closer than this to the surface. */
		static constexpr float BelowSurface = 8.0f;
		/** Left this far above a sunken surface, it stops moving at all. */
		static constexpr float StrandedAbove = 160.0f;

		Fish();
		~Fish() override;

		bool OnActivated(const ActorActivationDetails& details) override;
		void OnSerialize(Haxel::IO::Stream& dest) override;
		/** A dash in progress goes on as braking. */
		void OnDeserialize(Haxel::IO::Stream& src) override;
		/** The standard dying with a splash where it swims to. */
		bool OnPerish(ActorBase* collider) override;
		void OnUpdate(float timeMult) override;
		/** Walls, floors and ceilings stop it. */
		void OnHitFloor(float timeMult) override;
		void OnHitCeiling(float timeMult) override;
		void OnHitWall(float timeMult) override;

		/** The record's "state" (the actor's own state bits are `_state`). */
		State _swimState;
		/** Frames of the current drift step. */
		float _stateTime;
		/** Frames until the next look for a player. */
		float _searchCooldown;
		/** The dash's unit vector; none when the dash had no aim. */
		Vorn::Vector2f _direction;
		/** Where it was made. */
		Vorn::Vector2f _home;

	private:
		/** Looks for a player to dash at; true when the dash began. */
		bool Search();
	};
}
