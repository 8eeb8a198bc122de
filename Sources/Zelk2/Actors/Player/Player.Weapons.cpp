// Firing: what each shot costs, the cooldown after it, the shield shots that replace the Blaster, the
// looping sounds of the Toaster and the Thunderbolt, the Thunderbolt's recoil, where a shot starts and
// where it aims (the gun spot of the pose shown), the shooting pose itself, and the shots every fire
// function makes with the state it gives them. What a shot does once it flies is the shot's own.

#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Player/PlayerAnimationStates.h"

#include "Vorn/Audio/AudioBufferPlayer.h"
#include "Vorn/Base/Random.h"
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
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Resources/GenericGraphicResource.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace Zelk2::Actors
{
	using namespace PlayerAnimationStates;

	namespace
	{
		/** Ammunition in 1/256 shots: most weapons spend a whole shot, the Toaster a fifth, the Thunderbolt a third or less. */
		constexpr std::uint16_t WholeShot = 256;
		// 256 / 50 leaves a remainder: one whole shot gives five flames and 6 units over, and
		// those 6 still pay for a sixth flame because the cost is capped by what is left.
		constexpr std::uint16_t ToasterShotCost = 50;
		// Three beams use 240 of a shot's 256 units. With the upgrade's cost of 40, six beams use
		// the same 240.
		constexpr std::uint16_t ThunderboltShotCost = 80;
		constexpr std::uint16_t UpgradedThunderboltShotCost = 40;
		/** The pause after the last shot of a weapon, before the next weapon fires. */
		constexpr float EmptyWeaponCooldown = 20.0f;
		/** The cooldown of the Blaster, Bouncer, Freezer, Pepper and Electro, shortened per fast-fire pick-up. */
		constexpr float BaseCooldown = 30.0f;
		// Multiplied by the Blaster's upgrade byte shifted right by one, so the count of steps
		// sits above the lowest bit. A byte of 7 gives three steps: 30 - 3 * 2.76 = 21.72. The
		// result stays above zero for up to ten steps (2.4).
		constexpr float FastFireStep = 2.76f;
		constexpr float MissileCooldown = 120.0f;
		constexpr float ToasterCooldown = 6.0f;
		constexpr float TntCooldown = 60.0f;
		constexpr float ThunderboltCooldown = 12.0f;
		// Scaled by the Blaster's whole upgrade byte, lowest bit included: a byte of 6 gives 12 -
		// 0.6 = 11.4.
		constexpr float ThunderboltCooldownStep = 0.1f;
		// The three shield cooldowns are fixed: the fast-fire steps do not shorten them.
		constexpr float FireShieldCooldown = 10.0f;
		constexpr float WaterShieldCooldown = 8.0f;
		constexpr float LightningShieldCooldown = 10.0f;
		constexpr float MuzzleFlashFrames = 6.0f;
		constexpr float ThunderboltRecoil = 2.0f;
		/** The shots start two layers below the player, behind its gun. */
		constexpr std::int32_t ShotLayerBelow = 2;

		// The shots' speeds (upgraded and not) and the spread of their aim.
		constexpr float BouncerSpeed = 10.0f;
		constexpr float BouncerElasticity = 0.9f;
		constexpr float FreezerSpeed = 6.0f;
		constexpr float FreezerUpgradedSpeed = 8.0f;
		/** The missile leaves slowly and steers itself: the shooter's run adds only this part of its speed. */
		constexpr float SeekerShooterSpeedPart = 0.06f;
		constexpr float SeekerSpeed = 1.85f;
		constexpr float SeekerUpgradedSpeed = 1.7f;
		/** Two RF missiles either side of the aim, or three with the upgrade. */
		constexpr float RFSpread = 0.26f;
		constexpr float RFUpgradedSpread = 0.3f;
		/** Each flame along the aim a little faster and across it a little aside, at random. */
		constexpr float ToasterSpeed = 1.2f;
		constexpr float ToasterSpeedSpread = 0.2f;
		constexpr float ToasterSideSpread = 0.5f;
		constexpr float PepperSpread = 0.2f;
		constexpr float ElectroSpeed = 4.0f;
		constexpr float ElectroUpgradedSpeed = 5.0f;
		constexpr float ThunderboltSpread = 0.16f;
		constexpr float FireShieldShotSpeed = 8.0f;
		constexpr float WaterShieldShotSpeed = 7.0f;
		constexpr float WaterShieldSpread = 0.2f;
		constexpr float LightningShieldShotSpeed = 7.0f;

		/** The transitions a shot ends without their completion: the pose goes straight to shooting. */
		constexpr std::uint32_t InterruptedByShot[] = {0x40000, 0x40000004, 0x40000005, 0x40000006, 0x40000009, 0x40000030};
		/** The bits the shooting pose's search drops one after another until an animation with a gun spot is found. */
		constexpr std::uint32_t ShootingFallbackMasks[] = {0x200, 0x100, 0x40000, 0x20000, 0x3, 0x2, 0x1, 0x4, 0x8, 0x20};

		constexpr float FullTurn = 2.0f * std::numbers::pi_v<float>;

		/** An angle brought into (-2 pi, 2 pi) by whole turns, as the shots keep their rotation. */
		float reduceAngle(float angle) noexcept
		{
			// The sign is kept, because trunc rounds towards zero: 7.0 becomes about 0.717 and
			// -7.0 about -0.717. An angle already in range is returned untouched, without
			// rounding.
			if (std::fabs(angle) >= FullTurn) {
				angle -= FullTurn * std::trunc(angle / FullTurn);
				// Rounding in the subtraction can leave a value right on the limit, which the open
				// range excludes. One more turn towards zero brings it inside.
				if (!(std::fabs(angle) < FullTurn)) {
					angle -= std::copysign(FullTurn, angle);
				}
			}
			return angle;
		}

		bool hasGunspot(const Resources::GenericGraphicResource* graphics) noexcept
		{
			// Only a graphic with both coordinates at the marker counts as having no gun spot; one
			// coordinate equal to it may be a real position. A null graphic has none.
			return graphics != nullptr && !(graphics->Gunspot.X == Resources::GenericGraphicResource::AbsentSpot &&
												graphics->Gunspot.Y == Resources::GenericGraphicResource::AbsentSpot);
		}

		/** The speed of a shot of speed `s` aimed at `angle`, with the shooter's horizontal speed `p` added when it runs the way it fires. */
		Vorn::Vector2f shotSpeed(bool facingLeft, float p, float angle, float s) noexcept
		{
			// Facing left mirrors the aim by negating both parts, so angle 0 means straight ahead
			// on either side. With p = -3, s = 10 and angle 0 the shot gets -13 to the left; with
			// p = 3 while facing left the run is dropped and it gets -10. A shooter backing away
			// therefore does not slow its own shot.
			return (facingLeft ? Vorn::Vector2f(std::min(p, 0.0f) - std::cos(angle) * s, std::sin(-angle) * s)
							   : Vorn::Vector2f(std::max(p, 0.0f) + std::cos(angle) * s, std::sin(angle) * s));
		}

		/**
			The muzzle flash's generator: its own, so that the drawing's randomness never moves the shared
			generator that the game's rules draw from. Seeded once from the system clock in microseconds, or
			from a test's seed.
		*/
		struct FlashGenerator
		{
			Vorn::RandomGenerator Generator;
			bool Seeded = false;
			// Zero stands for no test seed and selects the clock, so a test has to pass another
			// value to get repeatable flashes.
			std::uint64_t TestSeed = 0;

			Vorn::RandomGenerator& Get() noexcept
			{
				// Seeding waits for the first draw, so a test seed set before that is used and the
				// clock is not read.
				if (!Seeded) {
					const std::uint64_t seed = (TestSeed != 0 ? TestSeed
															  : std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
																	std::chrono::system_clock::now().time_since_epoch())
																	  .count()));
					Generator.Initialize(seed, Vorn::RandomGenerator::DefaultInitSequence);
					Seeded = true;
				}
				return Generator;
			}
		};

		FlashGenerator& flashGenerator() noexcept
		{
			// One generator for the whole process, made on the first call and shared by all
			// players.
			static FlashGenerator generator;
			return generator;
		}
	}

	// Clearing the seeded mark makes the next flash start the sequence over, even when the same
	// seed is given twice. A seed of zero goes back to the clock.
	void Player::SetWeaponFlashSeed(std::uint64_t seed) noexcept
	{
		FlashGenerator& generator = flashGenerator();
		generator.TestSeed = seed;
		generator.Seeded = false;
	}

	// Runs in a fixed order: cooldown, range of the weapon, the shot itself, then the ammunition.
	// The fire functions set the weapon's cooldown, and a refusal returns before the ammunition is
	// touched. The amount left is not tested before firing, so a weapon already at zero still
	// shoots once and is then switched away.
	bool Player::FireWeapon(WeaponType weapon)
	{
		// A refused shot costs nothing; only placing a charge shows no pose while waiting.
		if (_weaponCooldown > 0.0f) {
			return weapon != WeaponType::TNT;
		}
		// The value indexes the ammunition and upgrade arrays below, so anything past the last
		// weapon has to stop here.
		if (weapon >= WeaponType::Count) {
			return false;
		}

		const std::size_t index = std::size_t(weapon);
		std::uint16_t cost = WholeShot;
		switch (weapon) {
			case WeaponType::Blaster: {
				switch (_activeShield) {
					case ShieldType::Water: FireWeaponShieldWater(); break;
					case ShieldType::Lightning: FireWeaponShieldLightning(); break;
					case ShieldType::Fire:
						// Under water the fire shield refuses outright and does not fall back to a
						// Blaster shot. Returning before the fire function leaves pose and
						// cooldown as they were.
						if (_inWater) {
							return false;
						}
						FireWeaponShieldFire();
						break;
					default:
						FireWeaponBlaster();
						// The plain Blaster's sound is played here, while the shield shots play
						// theirs from the shot inside their own fire functions.
						PlaySfx(PlayerSounds::WeaponBlaster);
						break;
				}
				// A free shot leaves the Blaster's counter as it is, but the zero test below still
				// applies to it: the counter has to stay above zero for the Blaster to remain
				// selected.
				cost = 0;
				break;
			}
			case WeaponType::Toaster: {
				if (_inWater) {
					return false;
				}
				FireWeaponToaster();
				// The held sound handle tells whether a loop is running. Flames come every 6 units
				// of cooldown, so without this test each one would start another loop on top of
				// the last.
				if (_weaponLoopSound == nullptr) {
					_weaponLoopSoundType = std::uint8_t(WeaponType::Toaster);
					_weaponLoopSound = PlaySfxAtPositionEx(PlayerSounds::WeaponToaster, SfxLoop | 0x01, 0.6f, 1.0f);
				}
				cost = ToasterShotCost;
				break;
			}
			case WeaponType::Thunderbolt: {
				// The fire function stands last in the condition on purpose: it creates the beam,
				// so it may only run once standing still, out of water and off a pole are
				// established.
				if (_isMoving || _inWater || _isOnPole || !FireWeaponThunderbolt()) {
					return false;
				}
				cost = ((_inventory.weaponUpgrades[index] & 0x01) != 0 ? UpgradedThunderboltShotCost : ThunderboltShotCost);
				break;
			}
			case WeaponType::Bouncer: FireWeaponBouncer(); break;
			case WeaponType::Freezer: FireWeaponFreezer(); break;
			case WeaponType::Seeker: FireWeaponSeeker(); break;
			case WeaponType::RF: FireWeaponRF(); break;
			case WeaponType::TNT: FireWeaponTNT(); break;
			case WeaponType::Pepper: FireWeaponPepper(); break;
			case WeaponType::Electro: FireWeaponElectro(); break;
			default: return false;
		}

		// An empty weapon still fires its last shot: the cost is capped by what is left.
		std::uint16_t& ammo = _inventory.weaponAmmo[index];
		// Without the cap the unsigned subtraction would wrap: 30 units minus a cost of 50 would
		// become 65516 instead of 0.
		ammo = std::uint16_t(ammo - std::min(ammo, cost));
		if (ammo == 0) {
			// Running dry takes away the power-up in the lowest bit and keeps the other bits: 0x07
			// becomes 0x06.
			_inventory.weaponUpgrades[index] &= std::uint8_t(~0x01);
			SwitchToNextWeapon();
			PlaySfx(PlayerSounds::ChangeWeapon);
			// Written last so that it replaces the cooldown set by the fire function: after the
			// final Seeker missile the wait is 20, not 120.
			_weaponCooldown = EmptyWeaponCooldown;
		}
		return weapon != WeaponType::TNT;
	}

	// Starts the muzzle flash and draws a new 16-bit random value for it. Only some fire functions
	// call this; Freezer, Toaster, TNT, Thunderbolt and the water and lightning shield shots go
	// without a flash.
	void Player::OnWeaponFired()
	{
		_weaponFlashTime = MuzzleFlashFrames;
		_weaponFlashRandom = std::uint16_t(flashGenerator().Get().Next() & 0xFFFF);
	}

	// Gives the shot's start in whole pixels, the exact gun spot and the aim. It also changes the
	// player: a transition may be dropped and the shooting pose is set, because the gun spot is
	// read from the graphic of that pose. Fire functions therefore call it before they build the
	// shot.
	void Player::GetAimedWeaponSpot(Vorn::Vector3i& initialPos, Vorn::Vector2f& gunspotPos, float& angle)
	{
		if (_transition != nullptr && std::find(std::begin(InterruptedByShot), std::end(InterruptedByShot), _transition->State) != std::end(InterruptedByShot)) {
			DiscardTransition();
		}
		SetShootingAnimation();

		initialPos = Vorn::Vector3i(WholePixels(_position.X), WholePixels(_position.Y), std::int32_t(_renderer.GetLayer()) - ShotLayerBelow);
		gunspotPos = _position;

		const Resources::GenericGraphicResource* graphics = (_animation != nullptr ? _animation->Graphics : nullptr);
		Vorn::Vector2f d;
		if (hasGunspot(graphics)) {
			// The offset runs from gun to hotspot, so it is subtracted later. With hotspot (20,
			// 24) and gun spot (34, 18) it is (-14, 6): facing right the gun is 14 pixels right of
			// the player and 6 above, facing left 14 pixels left and 6 above.
			d = Vorn::Vector2f(float(graphics->Hotspot.X - graphics->Gunspot.X), float(graphics->Hotspot.Y - graphics->Gunspot.Y));
		}
		const bool left = IsFacingLeft();

		if (_inWater) {
			// The sprite turns with the swim: the shot leaves along it, from the front of the frame.
			angle = _renderer.GetRotation();
			// Half the frame's width reaches from the centre to the front edge. Facing left, both
			// parts are negated because the mirrored sprite points the other way at the same
			// rotation: a 40-pixel frame at rotation 0 puts the spot 20 pixels to the left. The
			// start position stays at the player.
			const float m = float(_renderer._frameWidth) * 0.5f;
			const float sign = (left ? -1.0f : 1.0f);
			gunspotPos.X += sign * std::cos(angle) * m;
			gunspotPos.Y += sign * std::sin(angle) * m - d.Y;
			return;
		}

		gunspotPos.Y = _position.Y - d.Y;
		gunspotPos.X = (left ? _position.X + d.X : _position.X - d.X);
		if (_animation != nullptr && (_animation->State & StateLookUp) != 0) {
			// Only the column moves to the gun; the start keeps the player's height, so the shot
			// begins at the body but in line with its upward path. The level aim below does the
			// same with the row.
			initialPos.X = WholePixels(gunspotPos.X);
			// Both values point up. Left-facing shots negate the sine, so a quarter turn gives -1
			// there, while right-facing ones need three quarters for the same -1; Y grows
			// downwards.
			angle = (left ? std::numbers::pi_v<float> * 0.5f : std::numbers::pi_v<float> * 1.5f);
		} else {
			initialPos.Y = WholePixels(gunspotPos.Y);
			angle = 0.0f;
		}
	}

	// Tries the present state with the fire bit first, then keeps the present pose if that has a
	// gun spot, and only then searches simpler states. Without metadata nothing changes.
	void Player::SetShootingAnimation()
	{
		if (_metadata == nullptr) {
			return;
		}
		std::uint32_t state = (_animation != nullptr ? _animation->State : 0);
		// Outside Reforged levels an uppercut gives up its special pose bits, so the search starts
		// from the ordinary pose.
		if (_level != nullptr && !_level->IsReforged() && _currentSpecialMove == SpecialMoveType::Uppercut) {
			state &= ~StateSpecialPose;
		}
		if (SetAnimation(AnimState(state | StateFire))) {
			return;
		}
		if (_animation != nullptr && hasGunspot(_animation->Graphics)) {
			return;
		}

		// The nearest pose that can shoot: the state loses one kind of bit after another.
		std::uint32_t firstExisting = 0;
		bool anyExists = false;
		// One round more than there are masks: the first tries the state unreduced. The dropped
		// bits stay dropped, so 0x208 is tried as 0x208, then as 0x8 once the first mask is
		// applied, and as 0 after the 0x8 mask, each time with the fire bit added.
		for (std::size_t i = 0; i <= std::size(ShootingFallbackMasks); i++) {
			if (i > 0) {
				state &= ~ShootingFallbackMasks[i - 1];
			}
			const std::uint32_t candidate = state | StateFire;
			const Resources::AnimationEntry* record = _metadata->FindAnimation(AnimState(candidate));
			if (record == nullptr) {
				continue;
			}
			if (hasGunspot(record->Graphics)) {
				SetAnimation(AnimState(candidate));
				return;
			}
			// Remembers the first animation that exists without a gun spot, which is the one
			// closest to the present state. It is used only if the whole search finds no gun spot.
			if (!anyExists) {
				anyExists = true;
				firstExisting = candidate;
			}
		}
		SetAnimation(AnimState(anyExists ? firstExisting : StateFire));
	}

	namespace
	{
		/** A shot of class `T` made as a fire function makes it: one shared allocation, activated at `at` with the upgrade byte. */
		template<class T>
		std::shared_ptr<T> makeShot(ILevelHandler* level, const Vorn::Vector3i& at, std::uint8_t upgrades)
		{
			std::shared_ptr<T> shot = std::make_shared<T>();
			// Only the first parameter carries the upgrades; the language sets the remaining bytes
			// to zero.
			const std::uint8_t params[EventParameterSize] = {upgrades};
			ActorActivationDetails details;
			details.Level = level;
			details.Position = at;
			details.EventParams = params;
			// Activation comes before the caller sets owner, speed or rotation, so those values
			// are written over whatever activation left, and the actor joins the level only after
			// them.
			shot->Initialize(details);
			return shot;
		}
	}

	void Player::FireWeaponBlaster()
	{
		Vorn::Vector3i initialPos;
		Vorn::Vector2f gunspotPos;
		float angle = 0.0f;
		GetAimedWeaponSpot(initialPos, gunspotPos, angle);
		const std::uint8_t upgrades = _inventory.weaponUpgrades[std::size_t(WeaponType::Blaster)];
		auto shot = makeShot<Weapons::BlasterShot>(_level, initialPos, upgrades);
		shot->OnFire(shared_from_this(), gunspotPos, _velocity, IsFacingLeft(), angle);
		// Handing the pointer over has to be the last use of the shot; the cooldown below works
		// from the saved upgrade byte instead.
		_level->AddActor(std::move(shot));
		// The shift drops the power-up bit and leaves the fast-fire count: a byte of 5 counts two
		// steps, 30 - 5.52 = 24.48.
		_weaponCooldown = BaseCooldown - float(upgrades >> 1) * FastFireStep;
		OnWeaponFired();
	}

	void Player::FireWeaponBouncer()
	{
		Vorn::Vector3i initialPos;
		Vorn::Vector2f gunspotPos;
		float angle = 0.0f;
		GetAimedWeaponSpot(initialPos, gunspotPos, angle);
		auto shot = makeShot<Weapons::BouncerShot>(_level, initialPos, _inventory.weaponUpgrades[std::size_t(WeaponType::Bouncer)]);
		const bool left = IsFacingLeft();
		shot->_owner = shared_from_this();
		shot->SetFacingLeft(left);
		shot->_gunspotPos = gunspotPos;
		shot->_velocity = shotSpeed(left, _velocity.X, angle, BouncerSpeed);
		shot->_restitution = BouncerElasticity;
		// The shot enters the level with its renderer's visit switched off, and the fire function
		// does not switch it on again.
		shot->_renderer.SetVisitEnabled(false);
		_level->AddActor(std::move(shot));
		// The fast-fire count is read from the Blaster's byte, not the Bouncer's: the pick-ups
		// speed up several weapons at once. Freezer, Pepper and Electro do the same.
		_weaponCooldown = BaseCooldown - float(_inventory.weaponUpgrades[std::size_t(WeaponType::Blaster)] >> 1) * FastFireStep;
		OnWeaponFired();
	}

	void Player::FireWeaponFreezer()
	{
		Vorn::Vector3i initialPos;
		Vorn::Vector2f gunspotPos;
		float angle = 0.0f;
		GetAimedWeaponSpot(initialPos, gunspotPos, angle);
		auto shot = makeShot<Weapons::FreezerShot>(_level, initialPos, _inventory.weaponUpgrades[std::size_t(WeaponType::Freezer)]);
		const bool left = IsFacingLeft();
		shot->_owner = shared_from_this();
		shot->SetFacingLeft(left);
		shot->_gunspotPos = gunspotPos;
		// The shot can be asked for its upgrade here because makeShot has already activated it
		// with the upgrade byte.
		shot->_velocity = shotSpeed(left, _velocity.X, angle, shot->IsUpgraded() ? FreezerUpgradedSpeed : FreezerSpeed);
		shot->_renderer.SetRotation(reduceAngle(angle));
		shot->_renderer.SetVisitEnabled(false);
		_level->AddActor(std::move(shot));
		_weaponCooldown = BaseCooldown - float(_inventory.weaponUpgrades[std::size_t(WeaponType::Blaster)] >> 1) * FastFireStep;
	}

	void Player::FireWeaponSeeker()
	{
		Vorn::Vector3i initialPos;
		Vorn::Vector2f gunspotPos;
		float angle = 0.0f;
		GetAimedWeaponSpot(initialPos, gunspotPos, angle);
		auto shot = makeShot<Weapons::SeekerShot>(_level, initialPos, _inventory.weaponUpgrades[std::size_t(WeaponType::Seeker)]);
		const bool left = IsFacingLeft();
		shot->_owner = shared_from_this();
		shot->SetFacingLeft(left);
		shot->_gunspotPos = gunspotPos;
		// A run of 5 the way the missile is fired adds only 0.3, giving 2.15 for the normal
		// missile. The upgraded one leaves more slowly, at 1.7.
		shot->_velocity = shotSpeed(left, _velocity.X * SeekerShooterSpeedPart, angle, shot->IsUpgraded() ? SeekerUpgradedSpeed : SeekerSpeed);
		shot->_renderer.SetRotation(reduceAngle(angle));
		shot->_renderer.SetVisitEnabled(false);
		_level->AddActor(std::move(shot));
		_weaponCooldown = MissileCooldown;
		OnWeaponFired();
	}

	void Player::FireWeaponRF()
	{
		Vorn::Vector3i initialPos;
		Vorn::Vector2f gunspotPos;
		float angle = 0.0f;
		GetAimedWeaponSpot(initialPos, gunspotPos, angle);
		const bool left = IsFacingLeft();
		// Outside Reforged levels the missiles start half a hitbox further forward, so a hitbox 20
		// wide moves them 10 pixels. The gun spot passed to them stays unchanged.
		if (!_level->IsReforged()) {
			const float half = (_hitbox.R - _hitbox.L) * 0.5f;
			initialPos.X = WholePixels(float(initialPos.X) + (left ? -half : half));
		}
		const std::uint8_t upgrades = _inventory.weaponUpgrades[std::size_t(WeaponType::RF)];
		const bool upgraded = (upgrades & 0x01) != 0;
		const float spreadUpgraded[] = {-RFUpgradedSpread, 0.0f, RFUpgradedSpread};
		const float spreadNormal[] = {-RFSpread, RFSpread};
		// The table and its length are chosen by the same flag and have to stay paired, or the
		// loop would read past the shorter table.
		const float* spread = (upgraded ? spreadUpgraded : spreadNormal);
		const std::size_t count = (upgraded ? std::size(spreadUpgraded) : std::size(spreadNormal));
		for (std::size_t i = 0; i < count; i++) {
			auto shot = makeShot<Weapons::RFShot>(_level, initialPos, upgrades);
			shot->OnFire(shared_from_this(), gunspotPos, _velocity, left, angle + spread[i]);
			_level->AddActor(std::move(shot));
		}
		_weaponCooldown = MissileCooldown;
		OnWeaponFired();
	}

	void Player::FireWeaponToaster()
	{
		Vorn::Vector3i initialPos;
		Vorn::Vector2f gunspotPos;
		float angle = 0.0f;
		GetAimedWeaponSpot(initialPos, gunspotPos, angle);
		auto shot = makeShot<Weapons::ToasterShot>(_level, initialPos, _inventory.weaponUpgrades[std::size_t(WeaponType::Toaster)]);
		const bool left = IsFacingLeft();
		shot->_owner = shared_from_this();
		shot->SetFacingLeft(left);
		shot->_gunspotPos = gunspotPos;
		// Every flame flies a little differently: along the aim faster or slower, and a little across it.
		Vorn::RandomGenerator& random = Vorn::Random();
		// The four draws come from the shared generator in separate statements, which fixes their
		// order. Reordering them or adding one would change the random values that later game
		// rules receive.
		const float u1 = random.NextFloatRange(0.0f, ToasterSpeedSpread);
		const float u2 = random.NextFloatRange(-ToasterSideSpread, ToasterSideSpread);
		const float u3 = random.NextFloatRange(0.0f, ToasterSpeedSpread);
		const float u4 = random.NextFloatRange(-ToasterSideSpread, ToasterSideSpread);
		const float c = std::cos(angle), s = std::sin(angle);
		if (left) {
			// With a level aim u1 sets the speed (1.2 to 1.4) and u4 the drift; aiming up, u3 sets
			// the speed and u2 the drift. Both drifts stay within 0.5 to either side, and the run
			// is added only when it goes the way the player faces.
			shot->_velocity = Vorn::Vector2f(std::min(_velocity.X, 0.0f) - (ToasterSpeed + u1) * c + u2 * s, -(ToasterSpeed + u3) * s + u4 * c);
		} else {
			shot->_velocity = Vorn::Vector2f(std::max(_velocity.X, 0.0f) + (ToasterSpeed + u1) * c + u2 * s, (ToasterSpeed + u3) * s + u4 * c);
		}
		shot->_renderer.SetVisitEnabled(false);
		_level->AddActor(std::move(shot));
		_weaponCooldown = ToasterCooldown;
	}

	void Player::FireWeaponTNT()
	{
		// Placed where the player stands, not aimed.
		const Vorn::Vector3i at(WholePixels(_position.X), WholePixels(_position.Y), std::int32_t(_renderer.GetLayer()) - ShotLayerBelow);
		// Built without makeShot, since a charge is given no upgrade byte, and without the aiming
		// call, so the player's pose and transition stay as they are.
		std::shared_ptr<Weapons::TNT> charge = std::make_shared<Weapons::TNT>();
		ActorActivationDetails details;
		details.Level = _level;
		details.Position = at;
		charge->Initialize(details);
		charge->_owner = shared_from_this();
		_level->AddActor(std::move(charge));
		_level->PlayerExecuteRumble(this, "FireWeak");
		_weaponCooldown = TntCooldown;
	}

	void Player::FireWeaponPepper()
	{
		Vorn::Vector3i initialPos;
		Vorn::Vector2f gunspotPos;
		float angle = 0.0f;
		GetAimedWeaponSpot(initialPos, gunspotPos, angle);
		const std::uint8_t upgrades = _inventory.weaponUpgrades[std::size_t(WeaponType::Pepper)];
		const bool left = IsFacingLeft();
		// Each pellet has its own draw, so the two are not mirror images: r1 = 0.1 and r2 = 0.05
		// aim at -0.1 and 0.05. Both leave for one unit of ammunition.
		const float r1 = Vorn::Random().NextFloatRange(-PepperSpread, PepperSpread);
		const float r2 = Vorn::Random().NextFloatRange(-PepperSpread, PepperSpread);
		for (const float aim : {angle - r1, angle + r2}) {
			auto shot = makeShot<Weapons::PepperShot>(_level, initialPos, upgrades);
			shot->OnFire(shared_from_this(), gunspotPos, _velocity, left, aim);
			_level->AddActor(std::move(shot));
		}
		_weaponCooldown = BaseCooldown - float(_inventory.weaponUpgrades[std::size_t(WeaponType::Blaster)] >> 1) * FastFireStep;
		OnWeaponFired();
	}

	void Player::FireWeaponElectro()
	{
		Vorn::Vector3i initialPos;
		Vorn::Vector2f gunspotPos;
		float angle = 0.0f;
		GetAimedWeaponSpot(initialPos, gunspotPos, angle);
		auto shot = makeShot<Weapons::ElectroShot>(_level, initialPos, _inventory.weaponUpgrades[std::size_t(WeaponType::Electro)]);
		const bool left = IsFacingLeft();
		shot->_owner = shared_from_this();
		shot->SetFacingLeft(left);
		shot->_gunspotPos = gunspotPos;
		// The upgrade raises the speed from 4 to 5. Unlike the Freezer's shot, this one gets no
		// rotation and its renderer's visit is left alone.
		shot->_velocity = shotSpeed(left, _velocity.X, angle, shot->IsUpgraded() ? ElectroUpgradedSpeed : ElectroSpeed);
		_level->AddActor(std::move(shot));
		_weaponCooldown = BaseCooldown - float(_inventory.weaponUpgrades[std::size_t(WeaponType::Blaster)] >> 1) * FastFireStep;
		OnWeaponFired();
	}

	// Once called it does fire and returns true; the conditions that refuse a beam are tested by
	// FireWeapon beforehand.
	bool Player::FireWeaponThunderbolt()
	{
		Vorn::Vector3i initialPos;
		Vorn::Vector2f gunspotPos;
		float angle = 0.0f;
		GetAimedWeaponSpot(initialPos, gunspotPos, angle);
		auto beam = makeShot<Weapons::ThunderboltShot>(_level, initialPos, _inventory.weaponUpgrades[std::size_t(WeaponType::Thunderbolt)]);
		const bool left = IsFacingLeft();
		const float aim = angle + Vorn::Random().NextFloatRange(-ThunderboltSpread, ThunderboltSpread);
		const Vorn::Vector2f along(std::cos(aim) * Weapons::ThunderboltShot::Length, std::sin(aim) * Weapons::ThunderboltShot::Length);
		// The beam is a line of fixed length from the gun spot. Facing left it is subtracted, the
		// same mirroring that shotSpeed applies to moving shots.
		beam->_endPoint = (left ? gunspotPos - along : gunspotPos + along);
		beam->_owner = shared_from_this();
		beam->SetFacingLeft(left);
		Tiles::TileCollisionParams params;
		beam->TryMoveTo(gunspotPos, 0x2, params);
		// Updated only now that the beam stands at the gun spot and its end point is known.
		beam->OnUpdateHitbox();
		// The coin is tossed only for a beam that is not flipped yet, so about half of those are
		// mirrored and successive beams look different.
		if (!beam->_renderer.IsFlippedY() && Vorn::Random().NextBool()) {
			beam->_renderer.SetFlippedY(true);
		}
		beam->_renderer.SetRotation(reduceAngle(aim));
		beam->_firedLookingUp = _isLookingUp;
		if (_firingPoseTime <= 0.0f) {
			// The first beam of a burst opens with its own variant.
			beam->_isFirstBeam = true;
			if (beam->_animation != nullptr) {
				// The offset is added to the state that activation chose, so this has to follow
				// makeShot.
				beam->SetAnimation(AnimState(beam->_animation->State + Weapons::ThunderboltShot::Content::OpeningOffset));
			}
		}
		_level->AddActor(std::move(beam));

		_weaponCooldown = ThunderboltCooldown - float(_inventory.weaponUpgrades[std::size_t(WeaponType::Blaster)]) * ThunderboltCooldownStep;
		// The recoil pushes against the aim: +2 when firing left, -2 when firing right. It adds to
		// any push already present, and a beam fired upwards gives none.
		if (!_inWater && !(_animation != nullptr && (_animation->State & StateLookUp) != 0)) {
			_pushForce.X += (left ? ThunderboltRecoil : -ThunderboltRecoil);
		}
		// The start sound and the loop belong together: while the handle is held, later beams of
		// the burst play neither. The last argument is drawn anew for each loop, between 1.05 and
		// 1.2, so bursts do not sound identical.
		if (_weaponLoopSound == nullptr) {
			PlaySfxAtPosition(PlayerSounds::WeaponThunderboltStart, 0.5f);
			_weaponLoopSoundType = std::uint8_t(WeaponType::Thunderbolt);
			_weaponLoopSound = PlaySfxAtPositionEx(PlayerSounds::WeaponThunderbolt, SfxLoop | 0x01, 1.0f, Vorn::Random().NextFloatRange(1.05f, 1.2f));
		}
		return true;
	}

	void Player::FireWeaponShieldFire()
	{
		Vorn::Vector3i initialPos;
		Vorn::Vector2f gunspotPos;
		float angle = 0.0f;
		GetAimedWeaponSpot(initialPos, gunspotPos, angle);
		auto shot = makeShot<Weapons::ShieldFireShot>(_level, initialPos, _inventory.weaponUpgrades[std::size_t(WeaponType::Blaster)]);
		const bool left = IsFacingLeft();
		shot->_owner = shared_from_this();
		shot->SetFacingLeft(left);
		shot->_gunspotPos = gunspotPos;
		shot->_velocity = shotSpeed(left, _velocity.X, angle, FireShieldShotSpeed);
		shot->_renderer.SetRotation(reduceAngle(angle));
		shot->_renderer.SetVisitEnabled(false);
		// The sound is played through the shot, so this has to come before the pointer is handed
		// to the level.
		shot->PlaySfxAtPosition(Weapons::ShieldFireShot::Content::Fire, 0.8f);
		_level->AddActor(std::move(shot));
		_weaponCooldown = FireShieldCooldown;
		OnWeaponFired();
	}

	void Player::FireWeaponShieldWater()
	{
		Vorn::Vector3i initialPos;
		Vorn::Vector2f gunspotPos;
		float angle = 0.0f;
		GetAimedWeaponSpot(initialPos, gunspotPos, angle);
		auto shot = makeShot<Weapons::ShieldWaterShot>(_level, initialPos, _inventory.weaponUpgrades[std::size_t(WeaponType::Blaster)]);
		const bool left = IsFacingLeft();
		// The spread bends the flight by up to 0.2 either way. Only the speed uses this aim; the
		// sprite is not rotated to match.
		const float aim = angle + Vorn::Random().NextFloatRange(-WaterShieldSpread, WaterShieldSpread);
		shot->_owner = shared_from_this();
		shot->SetFacingLeft(left);
		shot->_gunspotPos = gunspotPos;
		shot->_velocity = shotSpeed(left, _velocity.X, aim, WaterShieldShotSpeed);
		shot->_renderer.SetAlpha(0.7f);
		shot->_renderer.SetVisitEnabled(false);
		shot->PlaySfxAtPosition(Weapons::ShieldWaterShot::Content::Fire, 1.0f);
		_level->AddActor(std::move(shot));
		_weaponCooldown = WaterShieldCooldown;
	}

	void Player::FireWeaponShieldLightning()
	{
		Vorn::Vector3i initialPos;
		Vorn::Vector2f gunspotPos;
		float angle = 0.0f;
		GetAimedWeaponSpot(initialPos, gunspotPos, angle);
		auto shot = makeShot<Weapons::ShieldLightningShot>(_level, initialPos, _inventory.weaponUpgrades[std::size_t(WeaponType::Blaster)]);
		const bool left = IsFacingLeft();
		shot->_owner = shared_from_this();
		shot->SetFacingLeft(left);
		shot->_gunspotPos = gunspotPos;
		shot->_velocity = shotSpeed(left, _velocity.X, angle, LightningShieldShotSpeed);
		shot->_renderer.SetRotation(reduceAngle(angle));
		shot->_renderer.SetVisitEnabled(false);
		// The shot keeps the handle of its own sound, so the player's loop handle stays free for
		// the Toaster and the Thunderbolt.
		shot->_sound = shot->PlaySfxAtPositionEx(Weapons::ShieldLightningShot::Content::Fire, 0, 0.5f, 6.0f);
		_level->AddActor(std::move(shot));
		_weaponCooldown = LightningShieldCooldown;
	}
}
