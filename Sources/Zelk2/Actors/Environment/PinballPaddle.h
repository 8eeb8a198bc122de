#pragma once

// The pinball paddle (event type 58): it carries a player standing on it and, when that player holds
// Jump, flips and throws it upwards for 500 points, the harder the further out on the paddle it
// stands; it flips at most once every 10 frames. It is a solid object that gives up its solidity and
// finds its players itself.

#include "Zelk2/Actors/Solid/SolidObjectBase.h"

namespace Zelk2::Actors
{
	class Player;
}

namespace Zelk2::Actors::Environment
{
	/** Made by the spawner, facing left when parameter byte 0 is not 0. Main thread. */
	class PinballPaddle : public Solid::SolidObjectBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::PinballPaddle, SolidObjectBase)

		/** What the paddle shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Object/PinballPaddle"};
			static constexpr AnimState Resting = AnimState(0);
			static constexpr AnimState Flip = AnimState(0x4F000000);
			static constexpr Haxel::Containers::StringView Hit = "Hit";
			static constexpr ContentState States[] = {{"Resting", Resting}, {"Flip", Flip}};
			static constexpr Haxel::Containers::StringView Sounds[] = {Hit};
			static constexpr ContentTable Table{.Owner = "PinballPaddle", .MetadataPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};
		/** Frames after a flip before the paddle flips again. */
		static constexpr float FlipCooldown = 10.0f;
		/** How close a player must come. */
		static constexpr float Reach = 48.0f;

		PinballPaddle();
		~PinballPaddle() override;

		/** Neither solid nor falling nor touching tiles nor freezing. */
		bool OnActivated(const ActorActivationDetails& details) override;
		/** Carries the players on it, flips for one holding Jump once it is ready. */
		void OnUpdate(float timeMult) override;
		/** The blade: from 0.3 of the frame behind the position to 0.6 in front, 0.1 above to 0.3 below. */
		void OnUpdateHitbox() override;

		/** Frames until the paddle can flip again. */
		float _cooldown;

	private:
		/** Carries `player` when it stands on the blade, and flips for it. */
		void Carry(Player& player);
	};
}
