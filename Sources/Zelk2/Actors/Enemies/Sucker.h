#pragma once

#include "Zelk2/Actors/Enemies/EnemyBase.h"

#include <cstdint>

namespace Zelk2::Actors::Enemies
{
	/**
		Walks in pulses on a cycle of twelve steps of 5 frames, moving on six of them, with footstep
		sounds; it has 4 health whatever the difficulty. Made by a dying floating sucker (parameter byte
		0: 4 flung left, 8 flung right, 1 or 2 dropped) it has 1 health and first deflates without
		gravity, flung at 3 pixels per frame the way it was hit. Main thread.
	*/
	class Sucker : public EnemyBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Sucker, EnemyBase)

		/** What the sucker shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Enemy/Sucker"};
			static constexpr AnimState Walk = AnimState(1);
			static constexpr AnimState Deflate = AnimState(0x40000000);
			static constexpr const char* DeflateSound = "Deflate";
			static constexpr const char* Walk1 = "Walk1";
			static constexpr const char* Walk2 = "Walk2";
			static constexpr const char* Walk3 = "Walk3";
			static constexpr ContentState States[] = {{"Walk", Walk}, {"Deflate", Deflate}};
			static constexpr Haxel::Containers::StringView Sounds[] = {DeflateSound, Walk1, Walk2, Walk3};
			static constexpr ContentTable Table{.Owner = "Sucker", .MetadataPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};

		/** The deflating directions a floating sucker hands over. */
		static constexpr std::uint8_t FlungLeft = 4;
		static constexpr std::uint8_t FlungRight = 8;
		/** The steps of a cycle, numbered from 0. */
		static constexpr std::int32_t StepCount = 12;

		Sucker();
		~Sucker() override;

		bool OnActivated(const ActorActivationDetails& details) override;
		/** The enemy's record, the step (zig-zag variable-length), the step's time, then one byte: bit 0 the step was refused last time, bit 1 a transition ran. */
		void OnSerialize(Haxel::IO::Stream& dest) override;
		/** A deflation that was running ends at once. */
		void OnDeserialize(Haxel::IO::Stream& src) override;
		/** The standard dying of an enemy. */
		bool OnPerish(ActorBase* collider) override;
		void OnUpdate(float timeMult) override;

		/** Where it is in its walking cycle, 0 to 11. */
		std::int32_t _step;
		/** Frames until the next step. */
		float _stepTime;
		/** It turned about at the previous refused step. */
		bool _blockedLastStep;

	private:
		/** The deflation's end: it stands, shows its walk and falls again. */
		void EndDeflation();
	};
}
