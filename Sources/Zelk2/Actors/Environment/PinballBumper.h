#pragma once

// The pinball bumper (event type 57): a player that touches it is thrown away from its centre, for
// 500 points, at most once every 16 frames; a hit lights it up for a moment. It is a solid object
// that gives up its solidity and finds its players itself.

#include "Zelk2/Actors/Solid/SolidObjectBase.h"

namespace Zelk2::Actors
{
	class Player;
}

namespace Zelk2::Actors::Environment
{
	/** Made by the spawner with its look (an animation state) in parameter byte 0. Main thread. */
	class PinballBumper : public Solid::SolidObjectBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::PinballBumper, SolidObjectBase)

		/** What the bumper shows and plays, named once: its looks are the states of parameter byte 0, each lit by | 0x200. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Object/PinballBumper"};
			static constexpr std::uint32_t HitBit = 0x200;
			/** The two bumpers, by the kind of parameter byte 0, at rest and lit. */
			static constexpr AnimState Points = AnimState(0);
			static constexpr AnimState Carrot = AnimState(1);
			static constexpr Haxel::Containers::StringView Hit = "Hit";
			static constexpr ContentState States[] = {{"Points", Points}, {"PointsHit", AnimState(std::uint32_t(Points) | HitBit)},
				{"Carrot", Carrot}, {"CarrotHit", AnimState(std::uint32_t(Carrot) | HitBit)}};
			static constexpr Haxel::Containers::StringView Sounds[] = {Hit};
			static constexpr ContentTable Table{.Owner = "PinballBumper", .MetadataPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};
		/** Frames after a hit before the bumper reacts again. */
		static constexpr float HitCooldown = 16.0f;
		/** How close a player must come. */
		static constexpr float Reach = 16.0f;
		/** What a hit lights: the glow's strength and brightness, which fade by 0.01 and 0.02 a frame. */
		static constexpr float HitLightIntensity = 0.5f;
		static constexpr float HitLightBrightness = 0.8f;

		PinballBumper();
		~PinballBumper() override;

		/** Neither solid nor falling nor touching tiles. */
		bool OnActivated(const ActorActivationDetails& details) override;
		/** The ice, the players in reach once it is ready again, the fading glow. */
		void OnUpdate(float timeMult) override;
		/** The glow while it lasts. */
		void OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override;

		/** Frames until the bumper reacts again. */
		float _cooldown;
		float _lightIntensity;
		float _lightBrightness;

	private:
		/** Throws `player` away from the centre by the rule set's rules; `timeMult` is the frame's step. */
		void Hit(Player& player, float timeMult);
	};
}
