#pragma once

// For the tests of the level's objects (push boxes, crates, barrels, the trigger crate, springs,
// poles, bosses): the actor harness's run with the objects' content written (Fixtures/ObjectContent.h),
// objects made through the event spawner as a level's events make them (`spawnEvent`), and shots of
// any weapon placed where the collision pass meets them (`shoot`) or made for one contact (`shotOf`).
// The pole's and the bridge's tests also seed the fuzz target of the peers' remote calls to actors.

#include "ActorHarness.h"
#include "Fixtures/ActorClasses.h"
#include "Fixtures/ObjectContent.h"
#include "Fixtures/TestShots.h"

#include <Zelk2/Events/EventSpawner.h>
#include <Zelk2/LevelHandler/ILevelHandler.h>

namespace ObjectTesting
{
	using Fixtures::TntCharge;
	using Fixtures::WeaponShot;

	/** The index of the class of event `type` in the state record's fuzz target (its first byte). */
	inline std::size_t classIndex(Zelk2::EventType type)
	{
		static const Fixtures::ActorClasses classes;
		return classes.indexOf(type);
	}

	/** Writes the objects' content into `run`'s content folder. */
	inline void writeObjectContent(const ActorTesting::ActorRun& run)
	{
		ObjectContent::Write([&](const std::string& path, const std::string& bytes) { run.content().folder().Write(path, bytes); });
	}

	/** The actor of event `type` with `params` at `position`, made by the level's spawner and added to the level; null when none. */
	template<class T>
	T* spawnEvent(ActorTesting::ActorRun& run, Zelk2::EventType type, Vorn::Vector2f position, std::vector<std::uint8_t> params = {}, std::int32_t layer = 500)
	{
		params.resize(Zelk2::EventParameterSize, 0);
		std::shared_ptr<Zelk2::Actors::ActorBase> actor = run.level().GetEventSpawner()->SpawnEvent(type, params.data(),
			Vorn::Vector3i(std::int32_t(position.X), std::int32_t(position.Y), layer));
		if (actor == nullptr) {
			return nullptr;
		}
		T* typed = actor->As<T>();
		run.level().AddActor(std::move(actor));
		return typed;
	}

	/**
		A shot of class `T` (8 × 8, tested by its box, without gravity) at (x, y) flying at `speedX`, with
		`strength`, living `timeLeft` frames; added to the level.
	*/
	template<class T = WeaponShot>
	std::shared_ptr<T> shoot(ActorTesting::ActorRun& run, float x, float y, float speedX = 0.0f, std::int32_t strength = 1, float timeLeft = 60.0f)
	{
		std::shared_ptr<T> shot = run.create<T>({x, y});
		shot->_timeLeft = timeLeft;
		shot->_strength = strength;
		shot->_velocity = Vorn::Vector2f(speedX, 0.0f);
		shot->SetState(Zelk2::Actors::ActorState::Gravity, false);
		shot->SetState(Zelk2::Actors::ActorState::BoxOnlyCollisions, true);
		shot->_hitbox = Vorn::AABBf(x - 4.0f, y - 4.0f, x + 4.0f, y + 4.0f);
		run.level().AddActor(shot);
		return shot;
	}

	/** A weapon shot of `weapon` made but not added, for contact rules tested one by one. */
	inline std::shared_ptr<WeaponShot> shotOf(ActorTesting::ActorRun& run, Zelk2::Actors::WeaponType weapon, std::int32_t strength = 1)
	{
		std::shared_ptr<WeaponShot> shot = run.create<WeaponShot>({0.0f, 0.0f});
		shot->weapon = weapon;
		shot->_strength = strength;
		return shot;
	}
}
