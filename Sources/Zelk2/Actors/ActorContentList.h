#pragma once

// Every content table, one row per class (and per requester that is not an actor): what the shipped
// metadata's generator and its tests read. A new class adds its row here beside its row of the
// spawner's table.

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
#include "Zelk2/Actors/Enemies/Crab.h"
#include "Zelk2/Actors/Enemies/Demon.h"
#include "Zelk2/Actors/Enemies/Doggy.h"
#include "Zelk2/Actors/Enemies/FatChick.h"
#include "Zelk2/Actors/Enemies/Fencer.h"
#include "Zelk2/Actors/Enemies/Ferrow.h"
#include "Zelk2/Actors/Enemies/LabRat.h"
#include "Zelk2/Actors/Environment/Airboard.h"
#include "Zelk2/Actors/Environment/BonusWarp.h"
#include "Zelk2/Actors/Environment/Bridge.h"
#include "Zelk2/Actors/Environment/Checkpoint.h"
#include "Zelk2/Actors/Environment/GemGiant.h"
#include "Zelk2/Actors/Environment/MovingPlatform.h"
#include "Zelk2/Actors/Environment/Ovia.h"
#include "Zelk2/Actors/Environment/Pole.h"
#include "Zelk2/Actors/Environment/SignEol.h"
#include "Zelk2/Actors/Environment/Spring.h"
#include "Zelk2/Actors/Environment/SwingingVine.h"
#include "Zelk2/Actors/Explosion.h"
#include "Zelk2/Actors/Player/PlayerAnimationStates.h"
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
#include "Zelk2/Actors/Weapons/BlasterShot.h"
#include "Zelk2/Actors/Weapons/BouncerShot.h"
#include "Zelk2/Actors/Weapons/ElectroShot.h"
#include "Zelk2/Actors/Weapons/FreezerShot.h"
#include "Zelk2/Actors/Weapons/PepperShot.h"
#include "Zelk2/Actors/Weapons/RFShot.h"
#include "Zelk2/Actors/Weapons/SeekerShot.h"
#include "Zelk2/Actors/Weapons/ShieldFireShot.h"
#include "Zelk2/Actors/Weapons/ShieldLightningShot.h"
#include "Zelk2/Actors/Weapons/ShieldWaterShot.h"
#include "Zelk2/Actors/Weapons/TNT.h"
#include "Zelk2/Actors/Weapons/ThunderboltShot.h"
#include "Zelk2/Actors/Weapons/ToasterShot.h"
#include "Zelk2/LevelHandler/CommonContent.h"
// The fliers, swimmers, dragon, caterpillar, turtles and lizards.
#include "Zelk2/Actors/Enemies/Bat.h"
#include "Zelk2/Actors/Enemies/Bee.h"
#include "Zelk2/Actors/Enemies/Caterpillar.h"
#include "Zelk2/Actors/Enemies/Dragon.h"
#include "Zelk2/Actors/Enemies/Dragonfly.h"
#include "Zelk2/Actors/Enemies/Fish.h"
#include "Zelk2/Actors/Enemies/Lizard.h"
#include "Zelk2/Actors/Enemies/LizardFloat.h"
#include "Zelk2/Actors/Enemies/Turtle.h"
#include "Zelk2/Actors/Enemies/TurtleShell.h"
#include "Zelk2/Actors/Enemies/TurtleTough.h"
#include "Zelk2/Actors/Enemies/TurtleTube.h"
#include "Zelk2/Actors/Environment/Bomb.h"
#include "Zelk2/Actors/Environment/Copter.h"
// The throwers, hunters, skeleton, suckers, spike ball and rolling rock.
#include "Zelk2/Actors/Enemies/MadderHatter.h"
#include "Zelk2/Actors/Enemies/Monkey.h"
#include "Zelk2/Actors/Enemies/Witch.h"
#include "Zelk2/Actors/Enemies/Rapier.h"
#include "Zelk2/Actors/Enemies/Raven.h"
#include "Zelk2/Actors/Enemies/Sparks.h"
#include "Zelk2/Actors/Enemies/Skeleton.h"
#include "Zelk2/Actors/Enemies/Sucker.h"
#include "Zelk2/Actors/Enemies/SuckerFloat.h"
#include "Zelk2/Actors/Environment/SpikeBall.h"
#include "Zelk2/Actors/Environment/RollingRock.h"
// The bosses and their pieces.
#include "Zelk2/Actors/Bosses/Gorp.h"
#include "Zelk2/Actors/Bosses/Ombo.h"
#include "Zelk2/Actors/Bosses/Queen.h"
#include "Zelk2/Actors/Bosses/Robot.h"
#include "Zelk2/Actors/Bosses/Tharn.h"
#include "Zelk2/Actors/Bosses/TurtleBoss.h"
#include "Zelk2/Actors/Bosses/Uterus.h"
#include "Zelk2/Actors/Bosses/Vesk.h"
#include "Zelk2/Actors/Bosses/VeskRemote.h"
// The bird, the corpse, the ice block, the pinball parts and the ambient objects.
#include "Zelk2/Actors/Environment/AmbientBubbles.h"
#include "Zelk2/Actors/Environment/AmbientSound.h"
#include "Zelk2/Actors/Environment/Bird.h"
#include "Zelk2/Actors/Environment/IceBlock.h"
#include "Zelk2/Actors/Environment/Moth.h"
#include "Zelk2/Actors/Environment/PinballBumper.h"
#include "Zelk2/Actors/Environment/PinballPaddle.h"
#include "Zelk2/Actors/Environment/PlayerCorpse.h"
#include "Zelk2/Actors/Environment/SteamNote.h"

namespace Zelk2::Actors
{
	inline constexpr const ContentTable* ContentTables[] = {
		&CommonContent::Table,
		&Explosion::Content::Table,
		&PlayerAnimationStates::Table,
		&Collectibles::AmmoCollectible::Content::Table,
		&Collectibles::CarrotCollectible::Content::Table,
		&Collectibles::CarrotFlyCollectible::Content::Table,
		&Collectibles::CarrotInvincibleCollectible::Content::Table,
		&Collectibles::CoinCollectible::Content::Table,
		&Collectibles::FastFireCollectible::Content::Table,
		&Collectibles::FoodCollectible::Content::Table,
		&Collectibles::GemCollectible::Content::Table,
		&Collectibles::GemRing::Content::Table,
		&Collectibles::OneUpCollectible::Content::Table,
		&Collectibles::StopwatchCollectible::Content::Table,
		&Enemies::Crab::Content::Table,
		&Enemies::Demon::Content::Table,
		&Enemies::Doggy::Content::Table,
		&Enemies::FatChick::Content::Table,
		&Enemies::Fencer::Content::Table,
		&Enemies::Ferrow::Content::Table,
		&Enemies::LabRat::Content::Table,
		&Environment::Airboard::Content::Table,
		&Environment::BonusWarp::Content::Table,
		&Environment::Bridge::Content::Table,
		&Environment::Checkpoint::Content::Table,
		&Environment::GemGiant::Content::Table,
		&Environment::MovingPlatform::Content::Table,
		&Environment::Ovia::Content::Table,
		&Environment::Pole::Content::Table,
		&Environment::SignEol::Content::Table,
		&Environment::Spring::Content::Table,
		&Environment::SwingingVine::Content::Table,
		&Solid::AmmoBarrel::Content::Table,
		&Solid::AmmoCrate::Content::Table,
		&Solid::BarrelContainer::Content::Table,
		&Solid::BirdCage::Content::Table,
		&Solid::CrateContainer::Content::Table,
		&Solid::GemBarrel::Content::Table,
		&Solid::GemCrate::Content::Table,
		&Solid::PowerUpMorphMonitor::Content::Table,
		&Solid::PowerUpShieldMonitor::Content::Table,
		&Solid::PowerUpWeaponMonitor::Content::Table,
		&Solid::PushBox::Content::Table,
		&Solid::TriggerCrate::Content::Table,
		&Weapons::BlasterShot::Content::Table,
		&Weapons::BouncerShot::Content::Table,
		&Weapons::ElectroShot::Content::Table,
		&Weapons::FreezerShot::Content::Table,
		&Weapons::PepperShot::Content::Table,
		&Weapons::RFShot::Content::Table,
		&Weapons::SeekerShot::Content::Table,
		&Weapons::ShieldFireShot::Content::Table,
		&Weapons::ShieldLightningShot::Content::Table,
		&Weapons::ShieldWaterShot::Content::Table,
		&Weapons::TNT::Content::Table,
		&Weapons::ThunderboltShot::Content::Table,
		&Weapons::ToasterShot::Content::Table,
		// The fliers, swimmers, dragon, caterpillar, turtles and lizards.
		&Enemies::Bat::Content::Table,
		&Enemies::Bee::Content::Table,
		&Enemies::Caterpillar::Content::Table,
		&Enemies::Caterpillar::Smoke::Content::Table,
		&Enemies::Dragon::Content::Table,
		&Enemies::Dragon::Fire::Content::Table,
		&Enemies::Dragonfly::Content::Table,
		&Enemies::Fish::Content::Table,
		&Enemies::Lizard::Content::Table,
		&Enemies::LizardFloat::Content::Table,
		&Environment::Copter::Content::Table,
		&Environment::Bomb::Content::Table,
		&Enemies::Turtle::Content::Table,
		&Enemies::TurtleShell::Content::Table,
		&Enemies::TurtleTough::Content::Table,
		&Enemies::TurtleTube::Content::Table,
		// The throwers, hunters, skeleton, suckers, spike ball and rolling rock.
		&Enemies::MadderHatter::Content::Table,
		&Enemies::Monkey::Content::Table,
		&Enemies::Witch::Content::Table,
		&Enemies::Rapier::Content::Table,
		&Enemies::Raven::Content::Table,
		&Enemies::Sparks::Content::Table,
		&Enemies::Skeleton::Content::Table,
		&Enemies::Sucker::Content::Table,
		&Enemies::SuckerFloat::Content::Table,
		&Environment::SpikeBall::Content::Table,
		&Environment::RollingRock::Content::Table,
		// The bosses and their pieces.
		&Bosses::Gorp::Content::Table,
		&Bosses::Ombo::Content::Table,
		&Bosses::Queen::Content::Table,
		&Bosses::Robot::Content::Table,
		&Bosses::Tharn::Content::Table,
		&Bosses::TurtleBoss::Content::Table,
		&Bosses::Uterus::Content::Table,
		&Bosses::Vesk::Content::Table,
		&Bosses::VeskRemote::Content::Table,
		// The bird, the corpse, the ice block, the pinball parts and the ambient objects.
		&Environment::AmbientBubbles::Content::Table,
		&Environment::AmbientSound::Content::Table,
		&Environment::Bird::Content::Table,
		&Environment::IceBlock::Content::Table,
		&Environment::Moth::Content::Table,
		&Environment::PinballBumper::Content::Table,
		&Environment::PinballPaddle::Content::Table,
		&Environment::PlayerCorpse::Content::Table,
		&Environment::SteamNote::Content::Table,
	};
}
