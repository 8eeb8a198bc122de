#pragma once

// Every actor class whose state record can be read, in one list: the classes the event spawner's
// table makes, and those that actors make themselves (the plain base, explosions, players, shots,
// placed charges, the dragon's flames, the caterpillar's smoke rings, the enemies' projectiles and the
// bosses' projectiles and parts).
// The state record's tests and the fuzz target of OnDeserialize() pick a class by its index (the
// fuzz target's first byte): `indexOf` gives a spawned class's, `indexOf<T>()` that of any listed
// class. Later classes join by their row of the list of actor kinds (Actors/ActorKinds.txt) or, when
// no event makes them, by a line below (the last ones at the end of the list, so that the indices of
// those before stay and the seeds' first bytes keep their classes). No test framework here.

#include <Zelk2/Actors/ActorBase.h>
#include <Zelk2/Actors/ActorKinds.h>
#include <Zelk2/Actors/Bosses/Gorp.h>
#include <Zelk2/Actors/Bosses/Ombo.h>
#include <Zelk2/Actors/Bosses/Queen.h>
#include <Zelk2/Actors/Bosses/Robot.h>
#include <Zelk2/Actors/Bosses/Tharn.h>
#include <Zelk2/Actors/Bosses/TurtleBoss.h>
#include <Zelk2/Actors/Bosses/Uterus.h>
#include <Zelk2/Actors/Bosses/Vesk.h>
#include <Zelk2/Actors/Enemies/Caterpillar.h>
#include <Zelk2/Actors/Enemies/Dragon.h>
#include <Zelk2/Actors/Enemies/MadderHatter.h>
#include <Zelk2/Actors/Enemies/Monkey.h>
#include <Zelk2/Actors/Enemies/Witch.h>
#include <Zelk2/Actors/Environment/Bird.h>
#include <Zelk2/Actors/Environment/IceBlock.h>
#include <Zelk2/Actors/Environment/PlayerCorpse.h>
#include <Zelk2/Actors/Explosion.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Actors/Weapons/BlasterShot.h>
#include <Zelk2/Actors/Weapons/BouncerShot.h>
#include <Zelk2/Actors/Weapons/ElectroShot.h>
#include <Zelk2/Actors/Weapons/FreezerShot.h>
#include <Zelk2/Actors/Weapons/PepperShot.h>
#include <Zelk2/Actors/Weapons/RFShot.h>
#include <Zelk2/Actors/Weapons/SeekerShot.h>
#include <Zelk2/Actors/Weapons/ShieldFireShot.h>
#include <Zelk2/Actors/Weapons/ShieldLightningShot.h>
#include <Zelk2/Actors/Weapons/ShieldWaterShot.h>
#include <Zelk2/Actors/Weapons/ShotBase.h>
#include <Zelk2/Actors/Weapons/TNT.h>
#include <Zelk2/Actors/Weapons/ThunderboltShot.h>
#include <Zelk2/Actors/Weapons/ToasterShot.h>
#include <Zelk2/Events/EventSpawner.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Fixtures
{
	class ActorClasses
	{
	public:
		using MakeFunction = std::shared_ptr<Zelk2::Actors::ActorBase> (*)(const Zelk2::Actors::ActorActivationDetails& details);

		ActorClasses()
		{
			_makers = {
				&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::ActorBase>,
				&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Explosion>,
				&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Player>,
				&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Weapons::ShotBase>,
				&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Weapons::BlasterShot>,
				&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Weapons::BouncerShot>,
				&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Weapons::FreezerShot>,
				&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Weapons::ToasterShot>,
				&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Weapons::PepperShot>,
				&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Weapons::TNT>,
				&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Weapons::SeekerShot>,
				&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Weapons::RFShot>,
				&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Weapons::ElectroShot>,
				&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Weapons::ShieldFireShot>,
				&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Weapons::ShieldWaterShot>,
				&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Weapons::ShieldLightningShot>,
				&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Weapons::ThunderboltShot>,
				&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Enemies::Monkey::Banana>,
				&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Enemies::MadderHatter::Spit>,
				&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Enemies::Witch::MagicBullet>,
				&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Bosses::Tharn::Fireball>,
				&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Bosses::Ombo::Fireball>,
				&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Bosses::Vesk::Bullet>,
				&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Bosses::Vesk::Fireball>,
				&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Bosses::Vesk::Debris>,
				&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Bosses::Queen::Brick>,
				&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Bosses::Queen::InvisibleBlock>,
				&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Bosses::Robot::Shot>,
				&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Bosses::Uterus::Shield>,
				&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Bosses::TurtleBoss::Mace>,
				&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Bosses::Gorp::Part>,
				&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Bosses::Gorp::Rocket>,
			};
			_firstSpawned = _makers.size();
			appendSpawned(Zelk2::Actors::SpawnedKinds{});
			// Made by the level and by players, after the spawned classes so that their indices stay as they were.
			for (MakeFunction make : {&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Environment::Bird>,
					 &Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Environment::PlayerCorpse>,
					 &Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Environment::IceBlock>}) {
				_makers.push_back(make);
			}
			for (MakeFunction make : {&Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Enemies::Dragon::Fire>,
					 &Zelk2::Events::EventSpawner::Create<Zelk2::Actors::Enemies::Caterpillar::Smoke>}) {
				_makers.push_back(make);
			}
		}

		std::size_t size() const noexcept
		{
			return _makers.size();
		}

		/** An actor of class `index` (modulo the count), activated outside any level at (16, 16). */
		std::shared_ptr<Zelk2::Actors::ActorBase> make(std::size_t index) const
		{
			index %= _makers.size();
			static const std::uint8_t params[Zelk2::EventParameterSize] = {};
			Zelk2::Actors::ActorActivationDetails details;
			details.Position = Vorn::Vector3i(16, 16, 500);
			details.EventType = (index >= _firstSpawned && index - _firstSpawned < _types.size() ? _types[index - _firstSpawned] : Zelk2::EventType::Empty);
			details.EventParams = params;
			return _makers[index](details);
		}

		/** The index of the first class `T` among those no event makes (its maker being EventSpawner::Create<T>); 0 for none. */
		template<class T>
		std::size_t indexOfMade() const
		{
			for (std::size_t i = 0; i < _firstSpawned; i++) {
				if (_makers[i] == &Zelk2::Events::EventSpawner::Create<T>) {
					return i;
				}
			}
			return 0;
		}

		/** The index of the class the spawner makes for `type`; 0 (the plain base) for a type it does not make. */
		std::size_t indexOf(Zelk2::EventType type) const
		{
			for (std::size_t i = 0; i < _types.size(); i++) {
				if (_types[i] == type) {
					return _firstSpawned + i;
				}
			}
			return 0;
		}

		/** The index of class `T` (made by its spawner creator); the count of classes when it is not listed. */
		template<class T>
		std::size_t indexOf() const
		{
			const MakeFunction maker = &Zelk2::Events::EventSpawner::Create<T>;
			for (std::size_t i = 0; i < _makers.size(); i++) {
				if (_makers[i] == maker) {
					return i;
				}
			}
			return _makers.size();
		}

	private:
		/** The classes of the list of actor kinds, by the value of their event types (not the list's order), as the seeds were made. */
		template<class... Kinds>
		void appendSpawned(Zelk2::Actors::KindList<Kinds...>)
		{
			std::vector<std::pair<Zelk2::EventType, MakeFunction>> spawned = {{Kinds::Event, &Zelk2::Events::EventSpawner::Create<typename Kinds::Class>}...};
			std::sort(spawned.begin(), spawned.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
			for (const auto& [type, make] : spawned) {
				_makers.push_back(make);
				_types.push_back(type);
			}
		}

		/** The classes before this index are not made by events. */
		std::size_t _firstSpawned = 0;

		std::vector<MakeFunction> _makers;
		std::vector<Zelk2::EventType> _types;
	};
}
