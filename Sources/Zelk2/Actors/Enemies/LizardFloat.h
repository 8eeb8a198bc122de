#pragma once

#include "Zelk2/Actors/Enemies/EnemyBase.h"

#include <memory>

namespace Zelk2::Actors::Environment
{
	class Copter;
}

namespace Zelk2::Actors::Enemies
{
	/**
		A lizard hovering under its copter without gravity (meeting tiles only in Reforged gameplay):
		it steers towards the nearest living player and throws bombs at one within 280 pixels. Shot
		down it falls off as a walking lizard and leaves its copter behind for parameter byte 1's
		seconds; crushed it leaves its remains.
	*/
	class LizardFloat : public EnemyBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::LizardFloat, EnemyBase)

		/** Its looks, the Christmas one first, and what it shows, named once. Its copter and its bombs show their own states from the same files. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Enemy/LizardFloatXmas", "Enemy/LizardFloat"};
			static constexpr AnimState Idle = AnimState(0);
			static constexpr AnimState Throw = AnimState(0x4F000001);
			static constexpr AnimState AfterThrow = AnimState(0x4F000002);
			static constexpr ContentState States[] = {{"Idle", Idle}, {"Throw", Throw}, {"AfterThrow", AfterThrow}};
			static constexpr ContentTable Table{.Owner = "LizardFloat", .MetadataPaths = MetadataPaths, .States = States};
		};
		/** Parameter byte 0 of a Christmas lizard. */
		static constexpr std::uint8_t ChristmasTheme = 1;
		/** A player this near is bombed, and this near steered at. */
		static constexpr float ThrowRange = 280.0f;
		static constexpr float SteerRange = 360.0f;
		static constexpr float FlightSpeed = 1.4f;

		LizardFloat();
		/** Lets go of the copter. */
		~LizardFloat() override;

		/** Requests the look parameter byte 0 chooses. */
		static void Preload(const ActorActivationDetails& details);

		/** Parameter bytes: 0 the theme, 1 the seconds the copter stays after the lizard dies. Makes its copter. */
		bool OnActivated(const ActorActivationDetails& details) override;
		/** Its copter goes with it. */
		bool CanBeDeactivated() override;
		void OnSerialize(Haxel::IO::Stream& dest) override;
		/** The copter follows at once. */
		void OnDeserialize(Haxel::IO::Stream& src) override;
		bool OnPerish(ActorBase* collider) override;
		void OnUpdate(float timeMult) override;

		/** Frames until the next bomb may be thrown. */
		float _attackTime;
		/** Frames until it may steer again. */
		float _steerTime;
		/** Parameter byte 0: 1 Christmas. */
		std::uint8_t _theme;
		/** Parameter byte 1: seconds the copter stays after the lizard dies; 0, it vanishes with the lizard. */
		std::uint8_t _copterStaySeconds;
		/** Its propeller; null once let go. */
		std::shared_ptr<Environment::Copter> _copter;

	private:
		/** The copter hangs this far below the lizard's position. */
		void MoveCopter();
		/** Whether `collider` crushes the lizard rather than knocking it off its copter. */
		bool IsCrushedBy(ActorBase* collider) const;
		void DropBomb();
	};
}
