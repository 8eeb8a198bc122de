#pragma once

#include "Zelk2/Actors/Enemies/EnemyBase.h"

namespace Zelk2::Actors::Enemies
{
	/**
		Hovers on a small figure of eight about an anchor, without gravity or tiles. When a living player
		comes within 200 pixels of the anchor it lunges: the anchor glides to where the player was, and
		after 80 frames it withdraws home, pausing 200 to 260 frames before the next lunge. Main thread.
	*/
	class Rapier : public EnemyBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Rapier, EnemyBase)

		/** What the rapier shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Enemy/Rapier"};
			static constexpr AnimState Idle = AnimState(0);
			static constexpr AnimState LungeWindUp = AnimState(0x40000000);
			static constexpr AnimState Lunge = AnimState(0x40000001);
			static constexpr AnimState Withdraw = AnimState(0x40000002);
			static constexpr AnimState Turn = AnimState(0x40000010);
			static constexpr const char* Attack = "Attack";
			static constexpr const char* Noise = "Noise";
			static constexpr const char* Die = "Die";
			static constexpr ContentState States[] = {{"Idle", Idle}, {"LungeWindUp", LungeWindUp}, {"Lunge", Lunge}, {"Withdraw", Withdraw}, {"Turn", Turn}};
			static constexpr Haxel::Containers::StringView Sounds[] = {Attack, Noise, Die};
			static constexpr ContentTable Table{.Owner = "Rapier", .MetadataPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};

		/** Draws the frames before its first decision from the shared generator. */
		Rapier();
		~Rapier() override;

		bool OnActivated(const ActorActivationDetails& details) override;
		/** The enemy's record, then the anchor, target, glide, phase and decision time (32-bit floats) and the attack flag. */
		void OnSerialize(Haxel::IO::Stream& dest) override;
		/** An interrupted lunge wind-up is dropped. */
		void OnDeserialize(Haxel::IO::Stream& src) override;
		/** Dissolves with its "Die" sound, the random drop and the score. */
		bool OnPerish(ActorBase* collider) override;
		void OnUpdate(float timeMult) override;

		/** Where it was placed, and where it returns after a lunge. */
		Vorn::Vector2f _home;
		/** The moving centre of its hovering. */
		Vorn::Vector2f _anchor;
		/** Where the anchor is heading. */
		Vorn::Vector2f _target;
		/** The anchor's velocity per axis. */
		Vorn::Vector2f _glide;
		/** The hover phase, radians. */
		float _phase;
		/** Frames until the next decision; a new rapier waits 200 to 400 frames before its first. */
		float _attackTime;
		/** The anchor is heading for a player. */
		bool _attacking;
		/** Frames until the next chance of a noise. */
		float _noiseTime;
	};
}
