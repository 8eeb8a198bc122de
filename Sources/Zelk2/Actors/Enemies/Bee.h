#pragma once

#include "Zelk2/Actors/Enemies/EnemyBase.h"
#include "Zelk2/Actors/Enemies/EnemyBuzz.h"

namespace Zelk2::Actors::Enemies
{
	/**
		Wobbles around a centre point drawn towards a target: home, or a point beyond a living player
		within 300 pixels, seen from home, where it dives buzzing for 110 frames before it returns. It
		moves by whole frames, without tile collisions and whatever the frame's length.
	*/
	class Bee : public EnemyBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Bee, EnemyBase)

		/** What the bee shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Enemy/Bee"};
			static constexpr AnimState Idle = AnimState(0);
			static constexpr AnimState Turn = AnimState(0x40000010);
			static constexpr const char* Noise = "Noise";
			static constexpr ContentState States[] = {{"Idle", Idle}, {"Turn", Turn}};
			static constexpr Haxel::Containers::StringView Sounds[] = {Noise};
			static constexpr ContentTable Table{.Owner = "Bee", .MetadataPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};
		/** A player this near the centre is dived at. */
		static constexpr float DiveRange = 300.0f;
		/** The dive aims this many times the player's distance from home beyond the player. */
		static constexpr float DiveReach = 1.6f;
		/** The dive's target stays this far above the water surface. */
		static constexpr float AboveWater = 12.0f;
		/** The radius of the wobble around the centre. */
		static constexpr float WobbleRadius = 16.0f;

		Bee();
		/** Stops the buzz. */
		~Bee() override;

		bool OnActivated(const ActorActivationDetails& details) override;
		void OnSerialize(Haxel::IO::Stream& dest) override;
		/** A buzz that was held is started again. */
		void OnDeserialize(Haxel::IO::Stream& src) override;
		/** Falls silent, then the standard dying. */
		bool OnPerish(ActorBase* collider) override;
		/** The bee's own step: no tile movement, no standard enemy step. */
		void OnUpdate(float timeMult) override;

		Vorn::Vector2f _home;
		/** The point the bee wobbles around. */
		Vorn::Vector2f _centre;
		/** Where the centre is drawn to. */
		Vorn::Vector2f _target;
		/** The centre's motion per frame. */
		Vorn::Vector2f _centreVelocity;
		/** The wobble's angle, radians. */
		float _angle;
		/** Frames to the next decision. */
		float _timer;
		/** Diving past a player. */
		bool _attacking;
		/** Flying home. */
		bool _returning;
		EnemyBuzz _buzz;

	private:
		void StartBuzz();
	};
}
