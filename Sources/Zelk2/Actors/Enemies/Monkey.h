#pragma once

#include "Zelk2/Actors/Enemies/EnemyBase.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	class AudioBufferPlayer;
}

namespace Zelk2::Actors::Enemies
{
	/**
		Sits still or walks (parameter byte 0), and each time one of its animations ends throws a banana
		in an arc at the nearest living player more than 16 pixels to the side and less than 280 pixels
		away. Main thread.
	*/
	class Monkey : public EnemyBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Monkey, EnemyBase)

		/** What the monkey and its banana show and play, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Enemy/Monkey"};
			static constexpr AnimState Walk = AnimState(1);
			static constexpr AnimState Stand = AnimState(4);
			static constexpr AnimState Recover = AnimState(0x40000000);
			static constexpr AnimState Stop = AnimState(0x40000001);
			static constexpr AnimState Throw = AnimState(0x40000002);
			static constexpr AnimState AfterThrow = AnimState(0x40000003);
			static constexpr AnimState BananaFlight = AnimState(0x40000004);
			static constexpr AnimState BananaSplat = AnimState(0x40000005);
			static constexpr const char* ThrowSound = "BananaThrow";
			static constexpr const char* SplatSound = "BananaSplat";
			static constexpr ContentState States[] = {{"Walk", Walk}, {"Stand", Stand}, {"Recover", Recover}, {"Stop", Stop}, {"Throw", Throw},
				{"AfterThrow", AfterThrow}, {"BananaFlight", BananaFlight}, {"BananaSplat", BananaSplat}};
			static constexpr Haxel::Containers::StringView Sounds[] = {ThrowSound, SplatSound};
			static constexpr ContentTable Table{.Owner = "Monkey", .MetadataPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};

		/**
			The thrown banana: flies in an arc under gravity from the throw and hurts a player it touches;
			at a wall, floor or ceiling it splats and goes once the splat has played. Parameters: byte 0
			facing left, bytes 1 and 2 the horizontal distance to the target in whole pixels (little-endian).
		*/
		class Banana : public EnemyBase
		{
		public:
			VORN_TYPE_ID(CastTo, TypeIds::MonkeyBanana, EnemyBase)

			Banana();
			/** Releases the throw sound. */
			~Banana() override;

			bool OnActivated(const ActorActivationDetails& details) override;
			/** Stops, no longer meets anything, splats, and goes when the splat has played; answers false. */
			bool OnPerish(ActorBase* collider) override;
			/** 4 × 4. */
			void OnUpdateHitbox() override;
			void OnHitFloor(float timeMult) override;
			void OnHitCeiling(float timeMult) override;
			void OnHitWall(float timeMult) override;

			/** The "BananaThrow" sound, released when the banana hits. */
			std::shared_ptr<Vorn::AudioBufferPlayer> _throwSound;

		private:
			/** A contact with tiles while still flying ends the flight. */
			void Splat();
		};

		Monkey();
		~Monkey() override;

		bool OnActivated(const ActorActivationDetails& details) override;
		/** The enemy's record, then one byte: bit 0 the step was refused last time, bit 1 a transition ran. */
		void OnSerialize(Haxel::IO::Stream& dest) override;
		/** An interrupted throw of a walking monkey is abandoned: it walks on. */
		void OnDeserialize(Haxel::IO::Stream& src) override;
		/** The standard dying of an enemy. */
		bool OnPerish(ActorBase* collider) override;
		void OnUpdate(float timeMult) override;
		/** 30 × 30. */
		void OnUpdateHitbox() override;
		/** Ends a running transition and, when nothing follows it, looks for a player to throw at. */
		void OnAnimationFinished() override;

		/** It walks; otherwise it stays in place. */
		bool _walking;
		/** It turned about at the previous refused step. */
		bool _blockedLastStep;

	private:
		/** A banana from `offsetX` pixels in front of the monkey, aimed `distance` pixels away. */
		void ThrowBanana(float offsetX, std::int32_t distance);
	};
}
