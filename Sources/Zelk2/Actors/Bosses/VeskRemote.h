#pragma once

// The boss of the remote-controlled fight: a figure standing aside whom nothing touches, who shows
// a start text, switches on the first robot of the level and mirrors its health, so that the boss
// bar shows the robot; when the robot is destroyed it shows the end text and warps out, and its
// health of 0 then ends the fight.

#include "Zelk2/Actors/Bosses/BossBase.h"

#include <memory>

namespace Zelk2::Actors::Bosses
{
	class Robot;

	/** Made by its event tile; the robot it drives is made by its own. Main thread. */
	class VeskRemote : public BossBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::VeskRemote, BossBase)

		/** What the remote shows and plays, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Boss/VeskRemote"};
			static constexpr AnimState Idle = AnimState(0);
			static constexpr AnimState WarpOut = AnimState(0x40000014);
			static constexpr const char* WarpOutSound = "WarpOut";
			static constexpr ContentState States[] = {{"Idle", Idle}, {"WarpOut", WarpOut}};
			static constexpr Haxel::Containers::StringView Sounds[] = {WarpOutSound};
			static constexpr ContentTable Table{.Owner = "VeskRemote", .MetadataPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};

		/** The robot's base health, scaled by the difficulty alone. */
		static constexpr std::int32_t RobotBaseHealth = 100;

		VeskRemote();
		/** Switches the robot off (hidden, state 0) and lets it go. */
		~VeskRemote() override;

		/** Parameter byte 1 is the start text, byte 2 the end text. */
		bool OnActivated(const ActorActivationDetails& details) override;
		/**
			Shows the start text and switches on the first robot of the level with full health at the
			place it enters from. Without a robot it drives nothing: its health stays 1 and the fight
			cannot end.
		*/
		bool OnActivatedBoss() override;
		void OnUpdate(float timeMult) override;
		/** The robot is switched off and hidden where it is, keeping its health; then the boss base's rule. */
		bool OnPlayerDied(Player* player) override;

		std::uint8_t _startTextId;
		std::uint8_t _endTextId;
		/** The robot it drives; null when it drives none. */
		std::shared_ptr<Robot> _robot;

	private:
		/** Hides the robot, switches it off and lets it go. */
		void ReleaseRobot();
		/** The whole level text `textId`, split at `delimiter` (0 for none). */
		void ShowText(std::uint8_t textId, std::uint32_t delimiter);
	};
}
