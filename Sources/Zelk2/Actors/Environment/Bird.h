#pragma once

// The bird companion a player frees from a cage (or gets from the bird cheat): it flies behind and
// above its player and attacks the enemies in front of it, the first kind with pairs of Blaster shots
// that score for the player, the second by diving at one and pecking it. It takes one hit for its
// player, who then sends it away: it flies up and off, growing, and vanishes.

#include "Zelk2/Actors/ActorBase.h"

#include <cstdint>

namespace Zelk2::Actors
{
	class Player;
}

namespace Zelk2::Actors::Environment
{
	/**
		Created and held by its player (Player::SpawnBird) with the parameter bytes (bird kind, player
		index); the level owns it like any actor, keeps it on a return to a checkpoint and never saves it.
		Main thread.
	*/
	class Bird : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Bird, ActorBase)

		/** The shooting bird and the diving bird. */
		static constexpr std::uint8_t ShootingKind = 0;
		static constexpr std::uint8_t DivingKind = 1;

		/** What the bird shows and plays, named once. */
		struct Content
		{
			/** Any other kind loads no look. */
			static constexpr KindMetadata MetadataPaths[] = {{ShootingKind, "Object/BirdKibb"}, {DivingKind, "Object/BirdPelwin"}};
			static constexpr AnimState Flying = AnimState(0);
			static constexpr AnimState Diving = AnimState(16);
			static constexpr Haxel::Containers::StringView Fire = "Fire";
			static constexpr Haxel::Containers::StringView Fly = "Fly";
			static constexpr ContentState States[] = {{"Flying", Flying}, {"Diving", Diving}};
			static constexpr Haxel::Containers::StringView Sounds[] = {Fire, Fly};
			static constexpr ContentTable Table{.Owner = "Bird", .KindPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};

		/** How far around itself the bird looks for enemies. */
		static constexpr float AttackRadius = 260.0f;
		/** Frames between attack searches after a volley, after a dive, and after turning with its player. */
		static constexpr float ShotCooldown = 32.0f;
		static constexpr float DiveCooldown = 140.0f;
		static constexpr float TurnCooldown = 40.0f;
		static constexpr float DiveSpeed = 6.0f;

		Bird();
		~Bird() override;

		/** Requests the look of the kind in parameter byte 0. */
		static void Preload(const ActorActivationDetails& details);

		/** While diving, a vulnerable enemy touched loses 1 health and the dive ends. */
		bool OnHandleCollision(ActorBase* other) override;
		/** Finds its player by the index in parameter byte 1; without one it flies off at once. */
		bool OnActivated(const ActorActivationDetails& details) override;
		/** Flying off, diving or following, then the attack search when its cooldown has run out. */
		void OnUpdate(float timeMult) override;
		/** Each wing beat: the "Fly" sound. */
		void OnAnimationFinished() override;

		/** 0 the shooting bird, 1 the diving bird; other kinds follow but never attack. */
		std::uint8_t _type;
		/** The player it belongs to; null once it was sent away. Not owning: the player lets go of it first. */
		Player* _player;
		/** Frames to the next attack search; once sent away, frames until it disappears. */
		float _cooldown;
		/** Above 0 while a dive is under way. */
		float _diveTime;

	private:
		/** One enemy found by the search, attacked when it is in front. */
		void Attack(ActorBase* target);
		/** The two Blaster shots of a volley, for the player. */
		void FireVolley();
		/** A dive at `target` with the speed of a dive. */
		void StartDive(const Vorn::Vector2f& target);
		/** The end of a dive: the flying look again, out of the collision pass, level. */
		void EndDive();
	};
}
