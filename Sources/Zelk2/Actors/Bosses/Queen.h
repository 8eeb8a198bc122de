#pragma once

// The boss whose health never runs out: she stands on a ledge as a solid obstacle and, when a player
// comes near, screams, pushing every player back, then either stomps, which drops a brick
// (Queen::Brick, below) on a random player, or decides again. Hits taken while she screams make her
// step back towards the edge of her ledge; hit while she teeters there, she slides off. A spring she
// touches launches her, shows the end text and removes her 50 frames later, which ends the fight;
// nothing else can. An invisible solid block (Queen::InvisibleBlock, below) rides 32 pixels above
// her.

#include "Vorn/Primitives/Vector2.h"
#include "Zelk2/Actors/Bosses/BossBase.h"

#include <memory>

namespace Zelk2::Actors::Bosses
{
	/**
		Event type 99; parameter byte 1 is the end text. Her health stays 2147483647, so that no boss bar
		is shown. She watches for players from the moment she is spawned. Main thread.
	*/
	class Queen : public BossBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Queen, BossBase)

		class Brick;
		class InvisibleBlock;

		/** What the Queen, her brick and her block show and play, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Boss/Queen"};
			/** Standing; also the invisible block's box. */
			static constexpr AnimState Idle = AnimState(0);
			static constexpr AnimState Launched = AnimState(8);
			static constexpr AnimState Scream = AnimState(0x40000000);
			static constexpr AnimState Stomp = AnimState(0x40000001);
			static constexpr AnimState Step = AnimState(0x40000002);
			static constexpr AnimState Teeter = AnimState(0x40000003);
			static constexpr AnimState Recover = AnimState(0x40000004);
			/** The brick's fall. */
			static constexpr AnimState BrickFalling = AnimState(0x40000005);
			static constexpr AnimState StompEnd = AnimState(0x40000006);
			static constexpr Haxel::Containers::StringView ScreamSound = "Scream";
			static constexpr Haxel::Containers::StringView StompSound = "Stomp";
			static constexpr Haxel::Containers::StringView SpringSound = "Spring";
			static constexpr Haxel::Containers::StringView BrickSound = "BrickFalling";
			static constexpr ContentState States[] = {{"Idle", Idle}, {"Launched", Launched}, {"Scream", Scream}, {"Stomp", Stomp}, {"Step", Step},
				{"Teeter", Teeter}, {"Recover", Recover}, {"BrickFalling", BrickFalling}, {"StompEnd", StompEnd}};
			static constexpr Haxel::Containers::StringView Sounds[] = {ScreamSound, StompSound, SpringSound, BrickSound};
			static constexpr ContentTable Table{.Owner = "Queen", .MetadataPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};

		/** The states of the fight; -1 is busy (a transition plays, or she slides off her ledge). */
		enum class State : std::int32_t
		{
			Busy = -1,
			Watching = 0,
			Waiting = 1,
			AboutToStomp = 2,
			Deciding = 3,
			Launched = 4,
			Screaming = 5,
		};

		/** How far she sees: to her left, to her right, up and down. */
		static constexpr float SightLeft = 300.0f;
		static constexpr float SightRight = 60.0f;
		static constexpr float SightUpDown = 120.0f;
		/** The invisible block rides this far above her position. */
		static constexpr float BlockAbove = 32.0f;
		/** Frames from a launch to her removal. */
		static constexpr float LaunchedFrames = 50.0f;

		Queen();
		/** The block goes with her. */
		~Queen() override;

		bool OnActivated(const ActorActivationDetails& details) override;
		/** Back where she was placed, watching; her health is left as it is. */
		bool OnActivatedBoss() override;
		void OnUpdate(float timeMult) override;
		/** A spring that launches her ends the fight; then the enemy's rules (nothing while she is invulnerable). */
		bool OnHandleCollision(ActorBase* other) override;

		/** A State value. */
		std::int32_t _state;
		float _stateTime;
		std::uint8_t _endTextId;
		/** Her health when a moment of vulnerability began. */
		std::int32_t _healthMark;
		/** She lost more than 1 health point during a scream: she steps back. */
		std::uint8_t _steppedBack;
		/** Her steps' speed by difficulty. */
		float _stepSpeed;
		/** Where she was placed (8 pixels above the event). */
		Vorn::Vector2f _originPos;
		std::shared_ptr<InvisibleBlock> _block;

	private:
		/** The follow-up of the scream: stomp or decide, invulnerable again. */
		void OnScreamEnded();
		/** The follow-up of the stomp: a brick on a random player, then 70 to 80 frames of deciding. */
		void DropBrick();
		/** The follow-up of a step back: at the right-hand edge of her ground she teeters there, else she waits. */
		void ProbeEdge();
		/** The follow-up of teetering: hit meanwhile, she slides off; else she steps forward again. */
		void OnTeeterEnded();
		/** Whether the box (x + left, y + 24) to (x + right, y + 28) is free of tiles. */
		bool IsFreeBelow(float left, float right);
	};

	/**
		The brick the Queen's stomp drops on a player: it falls under gravity through the tiles, hurting
		whom it touches, and is gone after 50 frames. Made without parameters. The type query answers
		only as an enemy. Invulnerable; it can be frozen. Main thread.
	*/
	class Queen::Brick : public Enemies::EnemyBase
	{
	public:
		static constexpr float Lifetime = 50.0f;

		Brick();

		bool OnActivated(const ActorActivationDetails& details) override;
		/** The enemy's movement and countdowns, then its own. */
		void OnUpdate(float timeMult) override;
		/** Debris only when something broke it. */
		bool OnPerish(ActorBase* collider) override;

		float _timeLeft;
	};

	/**
		The invisible solid block above the Queen, which players can neither pass nor stand in. Made by
		the Queen without parameters and kept and moved by her; its box is her metadata's. Main thread.
	*/
	class Queen::InvisibleBlock : public ActorBase
	{
	public:
		bool OnActivated(const ActorActivationDetails& details) override;
		/** It moves only with the Queen. */
		void OnUpdate(float timeMult) override;
	};
}
