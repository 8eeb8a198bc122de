#pragma once

#include "Zelk2/Actors/Enemies/EnemyBase.h"

namespace Zelk2::Actors::Enemies
{
	/**
		Walks and turns at edges, walls and stop markers, making a noise now and then. A lizard knocked
		off its copter is made as one that falls (parameter byte 1): tougher until it lands, and it
		neither walks nor turns before.
	*/
	class Lizard : public EnemyBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Lizard, EnemyBase)

		/** Its looks, the Christmas one first, and what it shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Enemy/LizardXmas", "Enemy/Lizard"};
			static constexpr AnimState Walk = AnimState(1);
			static constexpr const char* Noise = "Noise";
			static constexpr ContentState States[] = {{"Walk", Walk}};
			static constexpr Haxel::Containers::StringView Sounds[] = {Noise};
			static constexpr ContentTable Table{.Owner = "Lizard", .MetadataPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};
		/** Parameter byte 0 of a Christmas lizard. */
		static constexpr std::uint8_t ChristmasTheme = 1;
		/** The health's base while falling from a copter, and once landed. */
		static constexpr std::int32_t FallingBaseHealth = 6;
		static constexpr std::int32_t BaseHealth = 1;

		Lizard();
		~Lizard() override;

		/** Requests the look parameter byte 0 chooses. */
		static void Preload(const ActorActivationDetails& details);

		/** Parameter bytes: 0 the theme, 1 fell from a copter, 2 facing left (read only with byte 1). */
		bool OnActivated(const ActorActivationDetails& details) override;
		void OnSerialize(Haxel::IO::Stream& dest) override;
		void OnDeserialize(Haxel::IO::Stream& src) override;
		bool OnPerish(ActorBase* collider) override;
		void OnUpdate(float timeMult) override;
		/** 30 × 30. */
		void OnUpdateHitbox() override;
		/** Landed: a lizard that fell from a copter walks from now on, as weak as any. */
		void OnHitFloor(float timeMult) override;
		void OnHitWall(float timeMult) override;

		/** It turned about at the previous refused step. */
		bool _blockedLastStep;
		/** Made by a dying flying lizard and not landed yet. */
		bool _fallingFromCopter;

	private:
		/** A lizard made inside a wall tries up to 12 pixels to either side. */
		void MoveOutOfWall();
	};
}
