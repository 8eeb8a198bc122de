#pragma once

#include "Zelk2/Actors/Enemies/EnemyBase.h"

namespace Zelk2::Actors::Enemies
{
	/**
		Hovers with a vertical bob about an anchor, without gravity or tiles. When a living player comes
		within 300 pixels of the anchor it dives for 80 frames at a point 30 pixels above the player, or
		50 pixels above the water surface where that lies higher, then flies home and waits 120 frames.
		Main thread.
	*/
	class Raven : public EnemyBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Raven, EnemyBase)

		/** What the raven shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Enemy/Raven"};
			static constexpr AnimState Idle = AnimState(0);
			static constexpr AnimState Dive = AnimState(0x4F000001);
			static constexpr AnimState Turn = AnimState(0x40000010);
			static constexpr const char* Attack = "Attack";
			static constexpr ContentState States[] = {{"Idle", Idle}, {"Dive", Dive}, {"Turn", Turn}};
			static constexpr Haxel::Containers::StringView Sounds[] = {Attack};
			static constexpr ContentTable Table{.Owner = "Raven", .MetadataPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};

		Raven();
		~Raven() override;

		bool OnActivated(const ActorActivationDetails& details) override;
		/** The enemy's record, then the anchor, target, glide, phase and decision time (32-bit floats) and the attack flag. */
		void OnSerialize(Haxel::IO::Stream& dest) override;
		void OnDeserialize(Haxel::IO::Stream& src) override;
		/** The standard dying of an enemy. */
		bool OnPerish(ActorBase* collider) override;
		void OnUpdate(float timeMult) override;

		/** Where it was placed, and where it returns after a dive. */
		Vorn::Vector2f _home;
		/** The moving centre of its hovering. */
		Vorn::Vector2f _anchor;
		/** Where the anchor is heading. */
		Vorn::Vector2f _target;
		/** The anchor's speed per axis (magnitudes). */
		Vorn::Vector2f _glide;
		/** The bob phase, radians. */
		float _phase;
		/** Frames until the next decision. */
		float _attackTime;
		/** The anchor is heading for a player. */
		bool _attacking;
	};
}
