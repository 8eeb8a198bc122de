// The one table of every event type that becomes an actor. A new actor class adds its row here,
// beside its own file and its test.

#include "Zelk2/Events/EventSpawner.h"

#include "Zelk2/Actors/Bosses/Gorp.h"
#include "Zelk2/Actors/Bosses/Ombo.h"
#include "Zelk2/Actors/Bosses/Queen.h"
#include "Zelk2/Actors/Bosses/Robot.h"
#include "Zelk2/Actors/Bosses/Tharn.h"
#include "Zelk2/Actors/Bosses/TurtleBoss.h"
#include "Zelk2/Actors/Bosses/Uterus.h"
#include "Zelk2/Actors/Bosses/Vesk.h"
#include "Zelk2/Actors/Bosses/VeskRemote.h"
#include "Zelk2/Actors/Collectibles/AmmoCollectible.h"
#include "Zelk2/Actors/Collectibles/CarrotCollectible.h"
#include "Zelk2/Actors/Collectibles/CarrotFlyCollectible.h"
#include "Zelk2/Actors/Collectibles/CarrotInvincibleCollectible.h"
#include "Zelk2/Actors/Collectibles/CoinCollectible.h"
#include "Zelk2/Actors/Collectibles/FastFireCollectible.h"
#include "Zelk2/Actors/Collectibles/FoodCollectible.h"
#include "Zelk2/Actors/Collectibles/GemCollectible.h"
#include "Zelk2/Actors/Collectibles/GemRing.h"
#include "Zelk2/Actors/Collectibles/OneUpCollectible.h"
#include "Zelk2/Actors/Collectibles/StopwatchCollectible.h"
#include "Zelk2/Actors/Enemies/Bat.h"
#include "Zelk2/Actors/Enemies/Bee.h"
#include "Zelk2/Actors/Enemies/Caterpillar.h"
#include "Zelk2/Actors/Enemies/Crab.h"
#include "Zelk2/Actors/Enemies/Demon.h"
#include "Zelk2/Actors/Enemies/Doggy.h"
#include "Zelk2/Actors/Enemies/Dragon.h"
#include "Zelk2/Actors/Enemies/Dragonfly.h"
#include "Zelk2/Actors/Enemies/FatChick.h"
#include "Zelk2/Actors/Enemies/Fencer.h"
#include "Zelk2/Actors/Enemies/Ferrow.h"
#include "Zelk2/Actors/Enemies/Fish.h"
#include "Zelk2/Actors/Enemies/LabRat.h"
#include "Zelk2/Actors/Enemies/Lizard.h"
#include "Zelk2/Actors/Enemies/LizardFloat.h"
#include "Zelk2/Actors/Enemies/MadderHatter.h"
#include "Zelk2/Actors/Enemies/Monkey.h"
#include "Zelk2/Actors/Enemies/Rapier.h"
#include "Zelk2/Actors/Enemies/Raven.h"
#include "Zelk2/Actors/Enemies/Skeleton.h"
#include "Zelk2/Actors/Enemies/Sparks.h"
#include "Zelk2/Actors/Enemies/Sucker.h"
#include "Zelk2/Actors/Enemies/SuckerFloat.h"
#include "Zelk2/Actors/Enemies/Turtle.h"
#include "Zelk2/Actors/Enemies/TurtleShell.h"
#include "Zelk2/Actors/Enemies/TurtleTough.h"
#include "Zelk2/Actors/Enemies/TurtleTube.h"
#include "Zelk2/Actors/Enemies/Witch.h"
#include "Zelk2/Actors/Environment/Airboard.h"
#include "Zelk2/Actors/Environment/AmbientBubbles.h"
#include "Zelk2/Actors/Environment/AmbientSound.h"
#include "Zelk2/Actors/Environment/Bomb.h"
#include "Zelk2/Actors/Environment/BonusWarp.h"
#include "Zelk2/Actors/Environment/Bridge.h"
#include "Zelk2/Actors/Environment/Checkpoint.h"
#include "Zelk2/Actors/Environment/Copter.h"
#include "Zelk2/Actors/Environment/GemGiant.h"
#include "Zelk2/Actors/Environment/Moth.h"
#include "Zelk2/Actors/Environment/MovingPlatform.h"
#include "Zelk2/Actors/Environment/Ovia.h"
#include "Zelk2/Actors/Environment/PinballBumper.h"
#include "Zelk2/Actors/Environment/PinballPaddle.h"
#include "Zelk2/Actors/Environment/Pole.h"
#include "Zelk2/Actors/Environment/RollingRock.h"
#include "Zelk2/Actors/Environment/SignEol.h"
#include "Zelk2/Actors/Environment/SpikeBall.h"
#include "Zelk2/Actors/Environment/Spring.h"
#include "Zelk2/Actors/Environment/SteamNote.h"
#include "Zelk2/Actors/Environment/SwingingVine.h"
#include "Zelk2/Actors/Lighting/FlickeringLight.h"
#include "Zelk2/Actors/Lighting/PulsatingLight.h"
#include "Zelk2/Actors/Lighting/StaticLight.h"
#include "Zelk2/Actors/Solid/AmmoBarrel.h"
#include "Zelk2/Actors/Solid/AmmoCrate.h"
#include "Zelk2/Actors/Solid/BarrelContainer.h"
#include "Zelk2/Actors/Solid/BirdCage.h"
#include "Zelk2/Actors/Solid/CrateContainer.h"
#include "Zelk2/Actors/Solid/GemBarrel.h"
#include "Zelk2/Actors/Solid/GemCrate.h"
#include "Zelk2/Actors/Solid/PowerUpMorphMonitor.h"
#include "Zelk2/Actors/Solid/PowerUpShieldMonitor.h"
#include "Zelk2/Actors/Solid/PowerUpWeaponMonitor.h"
#include "Zelk2/Actors/Solid/PushBox.h"
#include "Zelk2/Actors/Solid/TriggerCrate.h"

#include <iterator>

namespace Zelk2::Events
{
	namespace
	{
		using namespace Zelk2::Actors;

		struct SpawnableRow
		{
			EventType Type;
			EventSpawner::CreateFunction Create;
			EventSpawner::PreloadFunction Preload;
		};

		// A class's own preload where it declares one, else the base's request of its whole table of metadata paths.
		template<class T>
		constexpr SpawnableRow row(EventType type)
		{
			if constexpr (requires(const ActorActivationDetails& details) { T::Preload(details); }) {
				return SpawnableRow{type, &EventSpawner::Create<T>, &T::Preload};
			} else {
				return SpawnableRow{type, &EventSpawner::Create<T>, &ActorBase::PreloadContent<T>};
			}
		}

		constexpr SpawnableRow SpawnableRows[] = {
			row<Environment::Checkpoint>(EventType::Checkpoint),
			row<Environment::AmbientSound>(EventType::AmbientSound),
			row<Environment::AmbientBubbles>(EventType::AmbientBubbles),
			row<Solid::TriggerCrate>(EventType::TriggerCrate),
			row<Environment::BonusWarp>(EventType::BonusWarp),
			row<Lighting::StaticLight>(EventType::StaticLight),
			row<Lighting::PulsatingLight>(EventType::PulsatingLight),
			row<Lighting::FlickeringLight>(EventType::FlickeringLight),
			row<Environment::Spring>(EventType::Spring),
			row<Environment::Bridge>(EventType::Bridge),
			row<Environment::MovingPlatform>(EventType::MovingPlatform),
			row<Solid::PushBox>(EventType::PushBox),
			row<Environment::Ovia>(EventType::Ovia),
			row<Environment::Pole>(EventType::Pole),
			row<Environment::SignEol>(EventType::SignEol),
			row<Environment::Moth>(EventType::Moth),
			row<Environment::SteamNote>(EventType::SteamNote),
			row<Environment::Bomb>(EventType::Bomb),
			row<Environment::PinballBumper>(EventType::PinballBumper),
			row<Environment::PinballPaddle>(EventType::PinballPaddle),
			row<Solid::BirdCage>(EventType::BirdCage),
			row<Collectibles::StopwatchCollectible>(EventType::StopwatchCollectible),
			row<Environment::SpikeBall>(EventType::SpikeBall),
			row<Environment::Airboard>(EventType::Airboard),
			row<Environment::Copter>(EventType::Copter),
			row<Environment::RollingRock>(EventType::RollingRock),
			row<Environment::SwingingVine>(EventType::SwingingVine),
			row<Enemies::Turtle>(EventType::Turtle),
			row<Enemies::Lizard>(EventType::Lizard),
			row<Enemies::Sucker>(EventType::Sucker),
			row<Enemies::SuckerFloat>(EventType::SuckerFloat),
			row<Enemies::LabRat>(EventType::LabRat),
			row<Enemies::Ferrow>(EventType::Ferrow),
			row<Enemies::Dragon>(EventType::Dragon),
			row<Enemies::Bat>(EventType::Bat),
			row<Enemies::FatChick>(EventType::FatChick),
			row<Enemies::Fencer>(EventType::Fencer),
			row<Enemies::Rapier>(EventType::Rapier),
			row<Enemies::Sparks>(EventType::Sparks),
			row<Enemies::Monkey>(EventType::Monkey),
			row<Enemies::Demon>(EventType::Demon),
			row<Enemies::Bee>(EventType::Bee),
			row<Enemies::Caterpillar>(EventType::Caterpillar),
			row<Enemies::Crab>(EventType::Crab),
			row<Enemies::Doggy>(EventType::Doggy),
			row<Enemies::Dragonfly>(EventType::Dragonfly),
			row<Enemies::Fish>(EventType::Fish),
			row<Enemies::MadderHatter>(EventType::MadderHatter),
			row<Enemies::Raven>(EventType::Raven),
			row<Enemies::Skeleton>(EventType::Skeleton),
			row<Enemies::TurtleTough>(EventType::TurtleTough),
			row<Enemies::TurtleTube>(EventType::TurtleTube),
			row<Enemies::Witch>(EventType::Witch),
			row<Enemies::LizardFloat>(EventType::LizardFloat),
			row<Bosses::Tharn>(EventType::Tharn),
			row<Bosses::Vesk>(EventType::Vesk),
			row<Bosses::Queen>(EventType::Queen),
			row<Bosses::Robot>(EventType::Robot),
			row<Bosses::Uterus>(EventType::Uterus),
			row<Bosses::TurtleBoss>(EventType::TurtleBoss),
			row<Bosses::Ombo>(EventType::Ombo),
			row<Bosses::VeskRemote>(EventType::VeskRemote),
			row<Bosses::Gorp>(EventType::Gorp),
			row<Enemies::TurtleShell>(EventType::TurtleShell),
			row<Collectibles::CoinCollectible>(EventType::CoinCollectible),
			row<Collectibles::GemCollectible>(EventType::GemCollectible),
			row<Environment::GemGiant>(EventType::GemGiant),
			row<Collectibles::GemRing>(EventType::GemRing),
			row<Collectibles::CarrotCollectible>(EventType::CarrotCollectible),
			row<Collectibles::CarrotFlyCollectible>(EventType::CarrotFlyCollectible),
			row<Collectibles::CarrotInvincibleCollectible>(EventType::CarrotInvincibleCollectible),
			row<Collectibles::OneUpCollectible>(EventType::OneUpCollectible),
			row<Collectibles::FastFireCollectible>(EventType::FastFireCollectible),
			row<Collectibles::FoodCollectible>(EventType::FoodCollectible),
			row<Collectibles::AmmoCollectible>(EventType::AmmoCollectible),
			row<Solid::PowerUpWeaponMonitor>(EventType::PowerUpWeaponMonitor),
			row<Solid::CrateContainer>(EventType::CrateContainer),
			row<Solid::BarrelContainer>(EventType::BarrelContainer),
			row<Solid::AmmoCrate>(EventType::AmmoCrate),
			row<Solid::AmmoBarrel>(EventType::AmmoBarrel),
			row<Solid::GemCrate>(EventType::GemCrate),
			row<Solid::GemBarrel>(EventType::GemBarrel),
			row<Solid::PowerUpMorphMonitor>(EventType::PowerUpMorphMonitor),
			row<Solid::PowerUpShieldMonitor>(EventType::PowerUpShieldMonitor),
		};
	}

	void EventSpawner::RegisterKnownSpawnables()
	{
		_spawnableEvents.reserve(std::size(SpawnableRows));
		for (const SpawnableRow& spawnable : SpawnableRows) {
			RegisterSpawnable(spawnable.Type, spawnable.Create, spawnable.Preload);
		}
	}
}
