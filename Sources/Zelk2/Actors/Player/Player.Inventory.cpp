// What the character owns and how pick-ups and power-ups change it: score, health, lives,
// ammunition and upgrades, gems, the shield, the airboard and the copters, the morphs between the
// characters and into the zivo, the bird companion, the flight cheat and the weapon choice. The
// operations that answer a bool report whether the pick-up was taken; a refused one changes nothing.

#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Player/PlayerAnimationStates.h"
#include "Zelk2/Actors/Player/PlayerPhysics.h"

#include "Vorn/Audio/AudioBufferPlayer.h"
#include "Zelk2/Actors/Environment/Bird.h"
#include "Zelk2/Actors/Explosion.h"
#include "Zelk2/Actors/Weapons/BlasterShot.h"
#include "Zelk2/Actors/Weapons/BouncerShot.h"
#include "Zelk2/Actors/Weapons/ElectroShot.h"
#include "Zelk2/Actors/Weapons/FreezerShot.h"
#include "Zelk2/Actors/Weapons/PepperShot.h"
#include "Zelk2/Actors/Weapons/RFShot.h"
#include "Zelk2/Actors/Weapons/SeekerShot.h"
#include "Zelk2/Actors/Weapons/TNT.h"
#include "Zelk2/Actors/Weapons/ThunderboltShot.h"
#include "Zelk2/Actors/Weapons/ToasterShot.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace Zelk2::Actors
{
	using namespace PlayerAnimationStates;
	using namespace PlayerPhysics;

	namespace
	{
		constexpr std::int32_t MostScore = 999999999;
		constexpr std::int32_t MostHealth = 5;
		constexpr std::int32_t MostLives = 99;
		/** 99 shots of 256 units each. */
		constexpr std::int32_t MostAmmo = 0x6300;
		constexpr float GemStreakFrames = 120.0f;
		constexpr float BirdStartCooldown = 60.0f;
		/** The explosion kind of the puff that hides a change between two characters. */
		constexpr std::int32_t MorphPuffKind = 6;

		// Separates the three walking characters from other shapes such as the zivo. MorphTo uses
		// it to choose whether a buttstomp goes on and which transition is shown.
		bool isCharacter(PlayerType type) noexcept
		{
			return type == PlayerType::Zelk || type == PlayerType::Brix || type == PlayerType::Ivra;
		}

		// The sum is made in 64 bits and then bounded, so INT_MAX plus 5 stays INT_MAX instead of
		// turning negative.
		std::int32_t saturatedSum(std::int32_t a, std::int64_t b) noexcept
		{
			return std::int32_t(std::clamp<std::int64_t>(std::int64_t(a) + b, INT_MIN, INT_MAX));
		}
	}

	// AddAmmo indexes this table with the weapon's number, so the order of the paths must follow
	// the order of WeaponType.
	const Haxel::Containers::StringView Player::WeaponMetadataPaths[std::size_t(WeaponType::Count)] = {Weapons::BlasterShot::Content::MetadataPath,
		Weapons::BouncerShot::Content::MetadataPath, Weapons::FreezerShot::Content::MetadataPath, Weapons::SeekerShot::Content::MetadataPath,
		Weapons::RFShot::Content::MetadataPath, Weapons::ToasterShot::Content::MetadataPath, Weapons::TNT::Content::MetadataPath,
		Weapons::PepperShot::Content::MetadataPath, Weapons::ElectroShot::Content::MetadataPath, Weapons::ThunderboltShot::Content::MetadataPath};

	// A negative amount takes score away, down to 0: 300 with an amount of -500 leaves 0.
	void Player::AddScore(std::int32_t amount)
	{
		// Summed in 64 bits: a large amount never wraps before the clamp.
		_score = std::int32_t(std::clamp<std::int64_t>(std::int64_t(_score) + amount, 0, MostScore));
	}

	bool Player::AddHealth(std::int32_t amount)
	{
		// The refusal goes by the fixed limit of 5, not by _maxHitPoints, since a pick-up may
		// raise that maximum too.
		if (_hitPoints >= MostHealth) {
			return false;
		}
		if (amount < 0) {
			// A full restore.
			_hitPoints = std::max(_maxHitPoints, MostHealth);
			PlaySfx(PlayerSounds::PickupMaxCarrot);
		} else {
			_hitPoints = std::int32_t(std::min<std::int64_t>(std::int64_t(_hitPoints) + amount, MostHealth));
			// The maximum follows the health upwards: 3 of 3 with an amount of 1 becomes 4 of 4.
			// At 4 with an amount of 3, the clamp above stops both at 5.
			if (_maxHitPoints < _hitPoints) {
				_maxHitPoints = _hitPoints;
			}
			PlaySfx(PlayerSounds::PickupFood);
		}
		return true;
	}

	bool Player::AddLives(std::int32_t count)
	{
		if (_lives >= MostLives) {
			return false;
		}
		_lives = std::int32_t(std::min<std::int64_t>(std::int64_t(_lives) + count, MostLives));
		PlaySfx(PlayerSounds::PickupOneUp);
		return true;
	}

	// `count` is in shots while the stored value is in units of 256 to a shot: a count of 15 adds
	// 3840, and a full weapon holds 25344.
	bool Player::AddAmmo(WeaponType weapon, std::int16_t count)
	{
		if (weapon >= WeaponType::Count) {
			return false;
		}
		std::uint16_t& ammo = _inventory.weaponAmmo[std::size_t(weapon)];
		if (ammo >= MostAmmo) {
			return false;
		}
		// Read before the sum, because `ammo` is a reference into the inventory and the next
		// statement overwrites it.
		const bool wasEmpty = (ammo == 0);
		// A negative count takes ammunition away, down to none: it never wraps around to a full weapon.
		ammo = std::uint16_t(std::clamp<std::int32_t>(std::int32_t(ammo) + std::int32_t(count) * 256, 0, MostAmmo));
		if (wasEmpty && ammo > 0) {
			// Reason 3 lets SetCurrentWeapon refuse the switch by the player's preference. That is
			// why the preload below goes by _currentWeapon and not by `weapon`.
			SetCurrentWeapon(weapon, 3);
			// The weapon now selected fires soon: its shots' metadata is loaded ahead.
			PreloadMetadata(WeaponMetadataPaths[std::min(std::size_t(_currentWeapon), std::size(WeaponMetadataPaths) - 1)]);
		}
		PlaySfx(PlayerSounds::PickupAmmo);
		return true;
	}

	void Player::AddWeaponUpgrade(WeaponType weapon, std::uint8_t upgradeBits)
	{
		if (weapon >= WeaponType::Count) {
			return;
		}
		std::uint8_t& upgrades = _inventory.weaponUpgrades[std::size_t(weapon)];
		// Only the first upgrade of a weapon selects it; later ones leave the player's choice
		// alone. Reason 4 is not subject to the preference that can stop reason 3.
		const bool first = (upgrades == 0);
		upgrades |= upgradeBits;
		if (first) {
			SetCurrentWeapon(weapon, 4);
		}
	}

	void Player::AddGems(std::uint8_t gemType, std::int32_t count)
	{
		if (gemType >= std::size(_inventory.gems)) {
			return;
		}
		const std::int32_t previous = _inventory.gems[gemType];
		_inventory.gems[gemType] = saturatedSum(previous, count);
		if (_level != nullptr) {
			// The handler gets the amounts before and after, so it sees the change that was really
			// made when the sum was bounded.
			_level->HandlePlayerGems(this, gemType, previous, _inventory.gems[gemType]);
		}
		// Quick gems sound higher and higher, falling again every 20.
		const float streak = 0.05f * float(_gemStreak);
		// A triangle wave over the streak: at 0 the pitch is 0.7, at 10 f is 0.5 and the pitch
		// peaks at 1.3, at 15 it is back to 1.0 and at 20 to 0.7.
		const float f = streak - std::floor(streak);
		const float pitch = std::min(1.3f, (1.0f - std::fabs(2.0f * f - 1.0f)) * 0.6f + 0.7f);
		PlaySfx(PlayerSounds::PickupGem, 1.0f, pitch);
		// Counted after the pitch is worked out, so the first gem of a streak sounds at the lowest
		// pitch. Each pick-up starts the 120 frames anew.
		_gemStreak++;
		_gemStreakTime = GemStreakFrames;
	}

	bool Player::SetShield(ShieldType type, float time)
	{
		if (type == ShieldType::None) {
			_activeShield = ShieldType::None;
			_shieldTime = 0.0f;
			return true;
		}
		// Read before the type is overwritten: changing one shield for another keeps the weapon in
		// hand, while a first shield selects the Blaster.
		const bool hadShield = (_activeShield != ShieldType::None);
		_activeShield = type;
		// The time replaces what was left of an earlier shield; adding to it is the work of
		// IncreaseShieldTime.
		_shieldTime = time;
		if (!hadShield) {
			// Shield shots are fired through the Blaster.
			SetCurrentWeapon(WeaponType::Blaster, 5);
		}
		return true;
	}

	bool Player::IncreaseShieldTime(float time)
	{
		if (_shieldTime <= 0.0f) {
			return false;
		}
		_shieldTime += time;
		PlaySfx(PlayerSounds::PickupGem);
		return true;
	}

	void Player::DecreaseShieldTime(float time)
	{
		// The last of a shield is never shortened: it runs out by itself.
		if (_shieldTime > time) {
			_shieldTime -= time;
		}
	}

	bool Player::SetModifier(Modifier modifier, std::shared_ptr<ActorBase> decoration)
	{
		// Taking the active modifier again is refused, so it does not refill the copter's time.
		// For the same reason None does nothing while no modifier is active.
		if (modifier == _activeModifier) {
			return false;
		}
		// The actor worn for the old modifier is let go before a new one can be stored in its
		// place below.
		if (_modifierActor != nullptr) {
			_modifierActor->OnDetached(this);
			_modifierActor = nullptr;
		}
		const bool reforged = (_level != nullptr && _level->IsReforged());
		_activeModifier = modifier;
		switch (modifier) {
			case Modifier::Copter:
			case Modifier::LizardCopter: {
				_controllable = true;
				if (_currentSpecialMove != SpecialMoveType::None) {
					// Ended before the speeds are cleared and gravity is switched off, so whatever
					// the move's end leaves in them is overwritten.
					EndSpecialMove();
				}
				_velocity.Y = 0.0f;
				_pushForce.Y = 0.0f;
				_liftForce = 0.0f;
				SetState(ActorState::Gravity, false);
				if (modifier == Modifier::Copter) {
					// The cheat flag is read here once, so SetFlightCheat(true) has to come before
					// this call for the copter to be endless in a Reforged level.
					_copterFramesLeft = (_isFlightCheat || !reforged ? EndlessCopterFrames : Reforged::CopterFrames);
					// TryCopterEars uses the same sound, so one that already plays is kept and not
					// started twice.
					if (_copterSound == nullptr) {
						_copterSound = PlaySfxAtPositionEx(PlayerSounds::Copter, SfxLoop, 0.6f, 1.5f);
					}
				} else {
					// The lizard's copter leaves the level: the player wears it from now on.
					_modifierActor = std::move(decoration);
					if (_modifierActor != nullptr) {
						_modifierActor->OnDetached(this);
					}
					// The lizard's copter has a limited time, which a cheat left on from before
					// must not extend.
					_isFlightCheat = false;
					_copterFramesLeft = (reforged ? Reforged::LizardCopterFrames : Legacy::LizardCopterFrames);
				}
				break;
			}
			case Modifier::Airboard: {
				_controllable = true;
				if (_currentSpecialMove != SpecialMoveType::None) {
					EndSpecialMove();
				}
				SetState(ActorState::Gravity, false);
				_velocity.Y = 0.0f;
				_pushForce = Vorn::Vector2f();
				_liftForce = 0.0f;
				if (_airboardSound == nullptr) {
					_airboardSound = PlaySfxAtPositionEx(PlayerSounds::Airboard, SfxLoop, 0.6f, 1.0f);
				}
				Tiles::TileCollisionParams params;
				params.Downwards = true;
				// The board rises by a collision-tested move and not by setting the position, so
				// the lift takes the tiles above into account.
				TryMoveByWithParams(params, 0.0f, -AirboardLift);
				break;
			}
			default: {
				// Any value without a case of its own ends up as None. Both held sounds are
				// stopped below, whichever modifier was worn.
				_activeModifier = Modifier::None;
				_isFlightCheat = false;
				SetState(ActorState::ShortTileProbe | ActorState::TileCollisions, true);
				_copterFramesLeft = 0.0f;
				StopHeldSound(_copterSound, PlayerSounds::Copter);
				StopHeldSound(_airboardSound, PlayerSounds::Airboard);
				SetState(ActorState::Gravity | ActorState::Grounded, true);
				if (_metadata != nullptr) {
					SetAnimation(AnimState(StateFall));
				}
				break;
			}
		}
		return true;
	}

	void Player::SetFlightCheat(bool enabled)
	{
		// Switching the cheat off also takes away the remaining copter time; switching it on
		// leaves the counter as it is.
		if (!enabled) {
			_copterFramesLeft = 0.0f;
		}
		_isFlightCheat = enabled;
	}

	// Changes the shape at once, without the effects of MorphTo: no transition, no puff and no
	// loss of control, and a special move under way is dropped.
	bool Player::SetPlayerType(PlayerType type)
	{
		if (type == _playerType) {
			return false;
		}
		_idleTime = 0.0f;
		if (_transition != nullptr && IsBoredAnimation(_transition->State)) {
			CancelTransition();
		}
		// Set before the two calls below, which take no argument and have to find the new type in
		// the member.
		_playerType = type;
		RequestCharacterMetadata();
		RefreshColorPalette();
		_currentSpecialMove = SpecialMoveType::None;
		// The new character's own record of the same state; the old one belongs to the other metadata.
		const AnimState previous = AnimState(_animation != nullptr ? _animation->State : 0);
		_animation = nullptr;
		// If the new character does not accept the old state, it takes state 0, so that it is not
		// left without an animation.
		if (_metadata != nullptr && !SetAnimation(previous)) {
			SetAnimation(AnimState(0));
		}
		return true;
	}

	bool Player::MorphTo(PlayerType type)
	{
		if (type == _playerType) {
			return false;
		}
		const PlayerType previousType = _playerType;
		_idleTime = 0.0f;
		if (_transition != nullptr && IsBoredAnimation(_transition->State)) {
			CancelTransition();
		}
		_playerType = type;
		RequestCharacterMetadata();
		RefreshColorPalette();

		const AnimState previous = AnimState(_animation != nullptr ? _animation->State : 0);
		_animation = nullptr;
		// A buttstomp goes on when the new shape is one of the three characters. Any other move,
		// and a buttstomp into another shape, ends in the branch below.
		if (_currentSpecialMove == SpecialMoveType::None || (_currentSpecialMove == SpecialMoveType::Buttstomp && isCharacter(type))) {
			if (_metadata == nullptr || (!SetAnimation(previous) && !SetAnimation(AnimState(0)))) {
				return false;
			}
		} else {
			// A move the new shape cannot make ends here.
			if (_metadata == nullptr || !SetAnimation(AnimState(StateFall))) {
				return false;
			}
			SetState(ActorState::Gravity, true);
			_controllable = true;
			// The uppercut's upward push is removed, or the new shape would go on rising in its
			// falling pose.
			if (_currentSpecialMove == SpecialMoveType::Uppercut && _pushForce.Y < 0.0f) {
				_pushForce.Y = 0.0f;
			}
			_currentSpecialMove = SpecialMoveType::None;
		}

		// Passed as the callback of both zivo transitions: their end gives control back and clears
		// what is left of the timeout set beside it.
		auto restoreControl = [this]() {
			_controllable = true;
			_controllableTimeout = 0.0f;
		};
		if (type == PlayerType::Zivo) {
			PlaySfx(PlayerSounds::Transform);
			_controllable = false;
			_controllableTimeout = MorphControlFrames;
			if (isCharacter(previousType)) {
				// The transitions lie in a row in the order of the characters: a type numbered 1
				// takes the first, a type numbered 2 the one after it. New characters must keep
				// both orders in step.
				SetUncancellableTransition(AnimState(std::uint32_t(FirstZivoTransformTransition) + (std::uint32_t(previousType) - 1)), restoreControl);
			}
		} else if (previousType == PlayerType::Zivo) {
			_controllable = false;
			_controllableTimeout = MorphControlFrames;
			SetUncancellableTransition(BackToShapeTransition, restoreControl);
		} else if (_level != nullptr) {
			// Between two characters: a puff hides the change.
			const std::int32_t layer = std::int32_t(_renderer.GetLayer());
			const auto puff = [this](float dx, float dy, std::int32_t z) {
				Explosion::CreateDefault(_level, Vorn::Vector3i(WholePixels(_position.X + dx), WholePixels(_position.Y + dy), z), MorphPuffKind);
			};
			// Three puffs lie around the body four layers in front of it, and a fourth, two layers
			// further forward, covers the middle.
			puff(-12.0f, -6.0f, layer + 4);
			puff(-8.0f, 28.0f, layer + 4);
			puff(12.0f, 10.0f, layer + 4);
			puff(0.0f, 12.0f, layer + 6);
		}
		return true;
	}

	bool Player::SpawnBird(std::uint8_t birdType, const Vorn::Vector2f& pos)
	{
		if (_level == nullptr) {
			return false;
		}
		std::shared_ptr<Environment::Bird> bird = std::make_shared<Environment::Bird>();
		bird->_cooldown = BirdStartCooldown;
		bird->_player = nullptr;
		// The bird is told its owner by index, as the second event parameter, while its _player
		// pointer starts as null.
		const std::uint8_t params[EventParameterSize] = {birdType, std::uint8_t(_playerIndex)};
		ActorActivationDetails details;
		details.Level = _level;
		details.Position = Vorn::Vector3i(WholePixels(pos.X), WholePixels(pos.Y), std::int32_t(_renderer.GetLayer()) + 80);
		// `params` is a local array, so the bird has to take what it needs from it during
		// Initialize.
		details.EventParams = params;
		bird->Initialize(details);
		// Stored before the move on the next line, which leaves `bird` empty.
		_bird = bird;
		_level->AddActor(std::move(bird));
		return true;
	}

	void Player::SetCurrentWeapon(WeaponType weapon, std::int32_t reason)
	{
		if (weapon >= WeaponType::Count) {
			return;
		}
		// A weapon picked up for the first time is only selected when the player wants it.
		if (reason == 3 && !PreferencesCache::SwitchToNewWeapon && _level != nullptr && _level->IsLocalSession()) {
			// Only reason 3, a weapon's first ammunition, can be refused here. A switch by the
			// player (1), a first upgrade (4) and a shield (5) go through.
			return;
		}
		_currentWeapon = weapon;
	}

	void Player::SwitchToNextWeapon()
	{
		StopWeaponLoopSound();
		const std::int32_t count = std::int32_t(WeaponType::Count);
		const std::int32_t current = std::int32_t(_currentWeapon);
		// The current weapon is tried last: with nothing else it stays when it has ammunition.
		WeaponType next = WeaponType((current + 1) % count);
		// Goes once around all weapons and stops at the first with ammunition. With weapon 3 in
		// hand and ammunition in 1 and 3, it tries 4 and up, wraps to 0 and takes 1. If all are
		// empty, the one after the current is chosen.
		for (std::int32_t i = 1; i <= count; i++) {
			const WeaponType candidate = WeaponType((current + i) % count);
			if (_inventory.weaponAmmo[std::size_t(candidate)] != 0) {
				next = candidate;
				break;
			}
		}
		SetCurrentWeapon(next, 1);
		_weaponCooldown = WeaponSelectCooldown;
	}
}
