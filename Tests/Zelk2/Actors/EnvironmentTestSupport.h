#pragma once

// For the tests of the level's environment objects (bridges, moving platforms, swinging vines,
// checkpoints, the end-of-level sign, the bonus warp, Ovia, the airboard, the gem ring and the giant
// gem): the objects' run with their content written (Fixtures/EnvironmentContent.h, shared with the
// program test Environment/EnvironmentSceneProgramTest), and players made outside the level that
// stand where a test puts them (their own frame never runs) and write down the operations the
// objects call (`standIn`, a `RecordingPlayer`), answered as the level's players through the spy's
// crowd (`crowd`).

#include "ObjectTestSupport.h"
#include "Fixtures/EnvironmentContent.h"

#include <Zelk2/Actors/Player/Player.h>

#include <memory>
#include <vector>

namespace EnvironmentTesting
{
	using Zelk2::Actors::Player;
	using Zelk2::Actors::PlayerType;

	/** Writes the environment objects' content (and the solid objects', for the shots and crates they meet) into `run`. */
	inline void writeEnvironmentContent(const ActorTesting::ActorRun& run)
	{
		const auto write = [&](const std::string& path, const std::string& bytes) { run.content().folder().Write(path, bytes); };
		ObjectContent::Write(write);
		EnvironmentContent::Write(write);
	}

	/** A player that writes down the operations the objects call and answers the modifier as a test says. */
	class RecordingPlayer : public Player
	{
	public:
		bool SetModifier(Modifier modifier, std::shared_ptr<ActorBase> decoration = {}) override
		{
			modifiers.push_back(modifier);
			if (refuseModifier) {
				return false;
			}
			return Player::SetModifier(modifier, std::move(decoration));
		}
		bool MorphTo(PlayerType type) override
		{
			morphs.push_back(type);
			return Player::MorphTo(type);
		}
		bool TakeDamage(std::int32_t amount, float pushForce = 0.0f, bool ignoreInvulnerable = false) override
		{
			damage.push_back({amount, pushForce, ignoreInvulnerable});
			return true;
		}
		void AddScore(std::int32_t amount) override
		{
			scores.push_back(amount);
			Player::AddScore(amount);
		}

		struct Damage
		{
			std::int32_t Amount;
			float PushForce;
			bool IgnoreInvulnerable;
		};

		bool refuseModifier = false;
		std::vector<Modifier> modifiers;
		std::vector<PlayerType> morphs;
		std::vector<Damage> damage;
		std::vector<std::int32_t> scores;
	};

	/**
		A player of `type` made for `run`'s level but not added to it, its hotspot at `position` and its
		hitbox (and frame bounds) 20 × 30 with the bottom 20 pixels below the hotspot, as a standing character's;
		not moving.
	*/
	inline std::shared_ptr<RecordingPlayer> standIn(ActorTesting::ActorRun& run, Vorn::Vector2f position, PlayerType type = PlayerType::Zelk)
	{
		std::shared_ptr<RecordingPlayer> player = run.create<RecordingPlayer>(position, {}, Zelk2::EventType::Empty, {std::uint8_t(type), 0});
		player->SetState(Zelk2::Actors::ActorState::NoTreeProxy, true);
		player->_position = position;
		player->_hitbox = Vorn::AABBf(position.X - 10.0f, position.Y - 10.0f, position.X + 10.0f, position.Y + 20.0f);
		player->_frameBounds = player->_hitbox;
		player->_velocity = Vorn::Vector2f(0.0f, 0.0f);
		return player;
	}

	/** The level answers `players` as its players. */
	inline void crowd(ActorTesting::ActorRun& run, const std::vector<std::shared_ptr<RecordingPlayer>>& players)
	{
		run.level().crowd.clear();
		for (const std::shared_ptr<RecordingPlayer>& player : players) {
			run.level().crowd.push_back(player.get());
		}
	}

	/** The environment object of event `type` made by the spawner; see ObjectTesting::spawnEvent. */
	template<class T>
	T* spawn(ActorTesting::ActorRun& run, Zelk2::EventType type, Vorn::Vector2f position, std::vector<std::uint8_t> params = {}, std::int32_t layer = 500)
	{
		return ObjectTesting::spawnEvent<T>(run, type, position, std::move(params), layer);
	}
}
