#pragma once

// For the tests of the bird companion, the player's corpse, the power-up monitors and the bird cage,
// the ice block, the pinball parts, the ambient objects and the level's lights: the players' run (the
// real players, with the characters' content: `ExtrasRun`, a PlayerTesting::PlayerRun) with these
// objects' content (`Fixtures/ExtrasContent.h`, shared with the program test
// Environment/ExtrasSceneProgramTest), the shots' and the enemies', objects made by the level's
// spawner as its events make them (`spawn`), enemies that stand still where a test puts them
// (`enemy`), shots and charges of a player (`shot`, `charge`, `owner`), and a player made outside the
// level that writes down what the monitors ask of it and answers a shield or a change of character
// as a test says (`AskedPlayer`). The actor harness's spy exposes the level's WriteActorStates, for
// what a level state or a checkpoint state keeps.

#include "ObjectTestSupport.h"
#include "Fixtures/ExtrasContent.h"
#include "Player/PlayerTestSupport.h"
#include "Weapons/WeaponTestSupport.h"

#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Actors/Weapons/TNT.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ExtrasTesting
{
	using Zelk2::Actors::ActorBase;
	using Zelk2::Actors::Player;
	using Zelk2::Actors::PlayerType;

	/** Writes these objects' content, the shots' and the charge's into `run`'s content folder. */
	inline void writeExtrasContent(const ActorTesting::ActorRun& run)
	{
		const auto write = [&](const std::string& path, const std::string& bytes) { run.content().folder().Write(path, bytes); };
		ExtrasContent::Write(write);
		WeaponTesting::writeWeaponContentWith(write);
	}

	/** The players' run with these objects' content written. */
	class ExtrasRun : public PlayerTesting::PlayerRun
	{
	public:
		ExtrasRun()
		{
			writeExtrasContent(run);
		}

		/** The object of event `type` with `params` at `position`, made by the level's spawner and added; null when none. */
		template<class T>
		T* spawn(Zelk2::EventType type, Vorn::Vector2f position, std::vector<std::uint8_t> params = {}, std::int32_t layer = 500)
		{
			return ObjectTesting::spawnEvent<T>(run, type, position, std::move(params), layer);
		}

		/** An enemy standing still at `position` (its box 16 × 16 around it) with `health`. */
		std::shared_ptr<WeaponTesting::TestEnemy> enemy(Vorn::Vector2f position, std::int32_t health = 5)
		{
			auto made = run.spawn<WeaponTesting::TestEnemy>(position);
			// Exactly there: the activation takes whole pixels.
			made->SetPosition(position);
			made->_hitPoints = health;
			made->_maxHitPoints = health;
			return made;
		}

		/** A shot of class `T` of `owner` with `strength`, made but not added, for one contact. */
		template<class T = Fixtures::WeaponShot>
		std::shared_ptr<T> shot(std::shared_ptr<ActorBase> owner, std::int32_t strength = 1)
		{
			std::shared_ptr<T> made = run.create<T>({0.0f, 0.0f});
			made->_owner = std::move(owner);
			made->_strength = strength;
			return made;
		}

		/** A TNT charge of `owner`, made but not added. */
		std::shared_ptr<Zelk2::Actors::Weapons::TNT> charge(std::shared_ptr<ActorBase> owner)
		{
			auto made = run.create<Zelk2::Actors::Weapons::TNT>({0.0f, 0.0f});
			made->_owner = std::move(owner);
			return made;
		}

		/** The level's player `index` as the owner of shots and charges. */
		std::shared_ptr<ActorBase> owner(std::size_t index = 0)
		{
			return player(index).shared_from_this();
		}
	};

	/** A player that writes down what the monitors ask of it and answers a shield or a morph as a test says. */
	class AskedPlayer : public Player
	{
	public:
		bool AddAmmo(Zelk2::Actors::WeaponType weapon, std::int16_t count) override
		{
			ammo.push_back({weapon, count});
			return Player::AddAmmo(weapon, count);
		}
		void AddWeaponUpgrade(Zelk2::Actors::WeaponType weapon, std::uint8_t upgradeBits) override
		{
			upgrades.push_back({weapon, upgradeBits});
			Player::AddWeaponUpgrade(weapon, upgradeBits);
		}
		bool SetShield(Zelk2::Actors::ShieldType type, float time) override
		{
			shields.push_back({type, time});
			return (shieldAnswer.has_value() ? *shieldAnswer : Player::SetShield(type, time));
		}
		bool MorphTo(PlayerType type) override
		{
			morphs.push_back(type);
			return (morphAnswer.has_value() ? *morphAnswer : Player::MorphTo(type));
		}

		std::vector<std::pair<Zelk2::Actors::WeaponType, std::int16_t>> ammo;
		std::vector<std::pair<Zelk2::Actors::WeaponType, std::uint8_t>> upgrades;
		std::vector<std::pair<Zelk2::Actors::ShieldType, float>> shields;
		std::vector<PlayerType> morphs;
		std::optional<bool> shieldAnswer, morphAnswer;
	};

	/** An asked player of `type` made for `run`'s level but not added to it. */
	inline std::shared_ptr<AskedPlayer> askedPlayer(ActorTesting::ActorRun& run, PlayerType type = PlayerType::Zelk)
	{
		return run.create<AskedPlayer>({64.0f, 64.0f}, {}, Zelk2::EventType::Empty, {std::uint8_t(type), 0});
	}

	/** The lights `actor` emits now. */
	inline std::vector<Zelk2::Actors::LightEmitter> lightsOf(ActorBase& actor)
	{
		return WeaponTesting::lightsOf(actor);
	}
}
