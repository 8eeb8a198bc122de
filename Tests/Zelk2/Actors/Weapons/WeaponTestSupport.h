#pragma once

// The weapons' tests: the actor harness's real level loop with the shots' and the charge's content
// (written from the classes' own tables of metadata paths, animation states and sounds, into a
// run's content folder or wherever a program test puts its content; sheets of any frame size and
// animation list with `writeShotSheet`, such as the Electro shot's ring and the Thunderbolt's
// 140-pixel beam and sparks), level symbols for ricochet tiles and walls only TNT breaks, shots,
// missiles, beams and charges made as the player's fire functions make them (`fire`, `fireBlaster`,
// `fireMissile`, `fireBeam`, `placeCharge`), and enemies standing in for the enemy base's classes:
// `TestEnemy`, which answers the enemy base's id and writes down who touched it and asked for it
// (the homing shots' and the charges' target queries), and `EnemyWithRules`, which also meets shots
// by the enemy base's own rules (damage by their strength, freezing and thawing).

#include "../ActorHarness.h"

#include <Vorn/Base/Random.h>
#include <Zelk2/Actors/Enemies/EnemyBase.h>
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
#include <Zelk2/Actors/Weapons/TNT.h>
#include <Zelk2/Actors/Weapons/ThunderboltShot.h>
#include <Zelk2/Actors/Weapons/ToasterShot.h>
#include <Zelk2/Tiles/TileCollisionParams.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace WeaponTesting
{
	using ActorTesting::ActorRun;
	using ActorTesting::LevelSpec;
	using Zelk2::Actors::ActorBase;
	using Zelk2::Actors::ActorState;

	namespace Symbols
	{
		/** A solid tile carrying the ricochet event. */
		inline constexpr char Ricochet = 'r';
		/** A solid tile only TNT breaks. */
		inline constexpr char TntOnly = 't';
	}

	/** The weapons' symbols beside the actor tests' own. */
	inline std::map<char, LevelTesting::Symbol> weaponSymbols()
	{
		LevelTesting::Symbol ricochet = LevelTesting::event(Zelk2::EventType::Ricochet);
		ricochet.Tile = LevelTesting::Tiles::Solid;
		const std::uint16_t tntMask = std::uint16_t(1u << std::uint32_t(Zelk2::Actors::WeaponType::TNT));
		LevelTesting::Symbol tntOnly =
			LevelTesting::event(Zelk2::EventType::DestructibleByWeapon, {std::uint8_t(tntMask & 0xFF), std::uint8_t(tntMask >> 8)});
		tntOnly.Tile = LevelTesting::Tiles::Solid;
		return {{Symbols::Ricochet, ricochet}, {Symbols::TntOnly, tntOnly}};
	}

	/** A level of `rows` with the weapons' symbols. */
	inline ActorTesting::LevelSpec weaponLevel(std::vector<std::string> rows)
	{
		ActorTesting::LevelSpec spec;
		spec.rows = std::move(rows);
		spec.symbols = weaponSymbols();
		return spec;
	}

	/** Hands a content file (its path relative to the content folder, its bytes) to where it goes. */
	using ContentWriter = std::function<void(const std::string& path, const std::string& bytes)>;

	/**
		Metadata `path` with animations 0 and 1 (and `extra` play-once states with their seconds) on one
		sheet of two 8 × 8 frames painted with palette index `index`, a box of 8 × 8 and each of `sounds`.
	*/
	inline void writeShotMetadata(const ContentWriter& write, Haxel::Containers::StringView path, std::vector<Haxel::Containers::StringView> sounds,
		std::vector<std::pair<std::int32_t, float>> extra = {}, std::uint8_t index = 5)
	{
		const std::string name = Testing::str(path);
		write("Animations/" + name + ".aura", ActorTesting::sheet(8, 8, 2, 4, 4, [index](int, int, int) { return index; }).bytes());
		Fixtures::MetadataFile file;
		file.boundingBox = "[8, 8]";
		file.animations = {ActorTesting::animation("Normal", name + ".aura", {0}, 0.5f),
			ActorTesting::animation("Upgraded", name + ".aura", {1}, 0.5f)};
		for (const auto& [state, seconds] : extra) {
			file.animations.push_back(ActorTesting::animation("State" + std::to_string(state), name + ".aura", {state}, seconds, true));
		}
		for (Haxel::Containers::StringView sound : sounds) {
			file.sounds.push_back({Testing::str(sound), "[\"" + name + "/" + Testing::str(sound) + ".wav\"]"});
		}
		write("Metadata/" + name + ".res", Fixtures::MetadataWriter::Write(file));
	}

	/** One animation of a shot's sheet: its state, its frames in the sheet and how long they play. */
	struct ShotAnimation
	{
		std::int32_t state;
		std::int32_t firstFrame;
		std::int32_t frameCount;
		float seconds = 0.5f;
		bool once = false;
	};

	/**
		Metadata `path` whose animations show frames of one sheet of `frames` frames of `width` × `height`
		painted with palette index `index`, its hotspot at (`hotspotX`, `hotspotY`), with each of `sounds`.
	*/
	inline void writeShotSheet(const ContentWriter& write, Haxel::Containers::StringView path, std::uint32_t width, std::uint32_t height,
		std::uint8_t frames, std::uint16_t hotspotX, std::uint16_t hotspotY, const std::vector<ShotAnimation>& animations,
		std::vector<Haxel::Containers::StringView> sounds, std::uint8_t index)
	{
		const std::string name = Testing::str(path);
		write("Animations/" + name + ".aura", ActorTesting::sheet(width, height, frames, hotspotX, hotspotY, [index](int, int, int) { return index; }).bytes());
		Fixtures::MetadataFile file;
		for (const ShotAnimation& a : animations) {
			file.animations.push_back(ActorTesting::animation("State" + std::to_string(a.state), name + ".aura", {a.state}, a.seconds, a.once,
				a.firstFrame, a.frameCount));
		}
		for (Haxel::Containers::StringView sound : sounds) {
			file.sounds.push_back({Testing::str(sound), "[\"" + name + "/" + Testing::str(sound) + ".wav\"]"});
		}
		write("Metadata/" + name + ".res", Fixtures::MetadataWriter::Write(file));
	}

	/** How long a beam's animation plays, in seconds. */
	inline constexpr float BeamSeconds = 0.5f;

	/**
		The Electro shot's: its sprite, its ring's sheet of four 8 × 8 frames and the upgraded sprite. The
		Thunderbolt's: two looks of a 140 × 8 beam starting at its hotspot, played once, their opening
		variants, and its sparks' frames 2 and 3.
	*/
	inline void writeElectroAndBeamContent(const ContentWriter& write, std::uint8_t index)
	{
		using namespace Zelk2::Actors::Weapons;
		using ElectroContent = ElectroShot::Content;
		writeShotSheet(write, ElectroContent::MetadataPath, 8, 8, 4, 4, 4,
			{{std::int32_t(ElectroContent::Normal), 0, 1}, {std::int32_t(ElectroContent::Particles), 0, 4},
				{std::int32_t(ElectroContent::Upgraded), 1, 1}},
			{ElectroContent::Fire}, index);
		using BeamContent = ThunderboltShot::Content;
		writeShotSheet(write, BeamContent::MetadataPath, std::uint32_t(ThunderboltShot::Length), 8, 4, 0, 4,
			{{std::int32_t(BeamContent::Beam), 0, 1, BeamSeconds, true}, {std::int32_t(BeamContent::BeamOther), 1, 1, BeamSeconds, true},
				{std::int32_t(BeamContent::Sparks), 2, 2}, {std::int32_t(BeamContent::Opening), 0, 1, BeamSeconds, true},
				{std::int32_t(BeamContent::OpeningOther), 1, 1, BeamSeconds, true}},
			{}, index);
	}

	/**
		The content of every shot and of the charge, named by the classes' own tables, their frames painted
		with palette index `index`. The charge's explosion plays for `explosionSeconds`, or is left out when
		that is not above 0.
	*/
	inline void writeWeaponContentWith(const ContentWriter& write, float explosionSeconds = 0.25f, std::uint8_t index = 5)
	{
		using namespace Zelk2::Actors::Weapons;
		writeShotMetadata(write, BlasterShot::Content::MetadataPath, {BlasterShot::Content::WallPoof, BlasterShot::Content::Ricochet}, {}, index);
		writeShotMetadata(write, BouncerShot::Content::MetadataPath,
			{BouncerShot::Content::Fire, BouncerShot::Content::FireUpgraded, BouncerShot::Content::Bounce}, {}, index);
		writeShotMetadata(write, FreezerShot::Content::MetadataPath,
			{FreezerShot::Content::Fire, FreezerShot::Content::FireUpgraded, FreezerShot::Content::WallPoof}, {}, index);
		writeShotMetadata(write, ToasterShot::Content::MetadataPath, {}, {}, index);
		writeShotMetadata(write, PepperShot::Content::MetadataPath, {PepperShot::Content::Fire}, {}, index);
		writeShotMetadata(write, SeekerShot::Content::MetadataPath, {SeekerShot::Content::Fire}, {}, index);
		writeShotMetadata(write, RFShot::Content::MetadataPath, {RFShot::Content::Fire, RFShot::Content::Explode}, {}, index);
		writeShotMetadata(write, ShieldFireShot::Content::MetadataPath, {ShieldFireShot::Content::Fire}, {}, index);
		writeShotMetadata(write, ShieldWaterShot::Content::MetadataPath, {ShieldWaterShot::Content::Fire}, {}, index);
		writeShotMetadata(write, ShieldLightningShot::Content::MetadataPath, {ShieldLightningShot::Content::Fire}, {}, index);
		writeElectroAndBeamContent(write, index);
		std::vector<std::pair<std::int32_t, float>> explosion;
		if (explosionSeconds > 0.0f) {
			explosion.push_back({std::int32_t(TNT::Content::Explosion), explosionSeconds});
		}
		writeShotMetadata(write, TNT::Content::MetadataPath, {TNT::Content::Bells[0], TNT::Content::Bells[1], TNT::Content::Explode},
			std::move(explosion), index);
	}

	/** The same into the content folder of `run`. */
	inline void writeWeaponContent(const ActorRun& run, float explosionSeconds = 0.25f)
	{
		writeWeaponContentWith([&run](const std::string& path, const std::string& bytes) { run.content().folder().Write(path, bytes); },
			explosionSeconds);
	}

	/** How a shot is fired: as the player's fire functions give it its state. */
	struct Firing
	{
		Vorn::Vector2f position;
		Vorn::Vector2f speed;
		/** Where it appears on its second update; the firing position when left at its default. */
		std::optional<Vorn::Vector2f> gunspot;
		std::uint8_t upgrades = 0;
		std::shared_ptr<ActorBase> owner;
		bool facingLeft = false;
		float angle = 0.0f;
		/** Elasticity, given to the Bouncer's ball. */
		float restitution = 0.0f;
	};

	/** A shot of class `T` created at the firing position with the upgrade byte, given its state hidden as a fire function does, and added. */
	template<class T>
	std::shared_ptr<T> fire(ActorRun& run, const Firing& firing)
	{
		std::shared_ptr<T> shot = run.create<T>(firing.position, {}, Zelk2::EventType::Empty, {firing.upgrades}, 498);
		shot->_owner = firing.owner;
		shot->SetFacingLeft(firing.facingLeft);
		shot->_gunspotPos = firing.gunspot.value_or(firing.position);
		shot->_velocity = firing.speed;
		shot->_restitution = firing.restitution;
		shot->_renderer.SetRotation(firing.angle);
		shot->_renderer.SetVisitEnabled(false);
		run.level().AddActor(shot);
		return shot;
	}

	/** A Blaster shot fired through its own fire operation. */
	inline std::shared_ptr<Zelk2::Actors::Weapons::BlasterShot> fireBlaster(ActorRun& run, const Firing& firing, Vorn::Vector2f shooterSpeed = {})
	{
		auto shot = run.create<Zelk2::Actors::Weapons::BlasterShot>(firing.position, {}, Zelk2::EventType::Empty, {firing.upgrades}, 498);
		shot->OnFire(firing.owner, firing.gunspot.value_or(firing.position), shooterSpeed, firing.facingLeft, firing.angle);
		run.level().AddActor(shot);
		return shot;
	}

	/** A missile of the RF's fan fired through its own fire operation, `firing.speed` being the shooter's. */
	inline std::shared_ptr<Zelk2::Actors::Weapons::RFShot> fireMissile(ActorRun& run, const Firing& firing)
	{
		auto missile = run.create<Zelk2::Actors::Weapons::RFShot>(firing.position, {}, Zelk2::EventType::Empty, {firing.upgrades}, 498);
		missile->OnFire(firing.owner, firing.gunspot.value_or(firing.position), firing.speed, firing.facingLeft, firing.angle);
		run.level().AddActor(missile);
		return missile;
	}

	/** How a beam is fired: the aim already spread, the gun, and the owner's pose. */
	struct BeamFiring
	{
		std::shared_ptr<ActorBase> owner;
		Vorn::Vector2f gunspot;
		/** Where it is created; the gun spot when left at its default. */
		std::optional<Vorn::Vector2f> position;
		float angle = 0.0f;
		bool facingLeft = false;
		bool lookingUp = false;
		/** The owner was not yet in its firing pose. */
		bool firstBeam = false;
		std::uint8_t upgrades = 0;
	};

	/**
		A Thunderbolt beam as the fire function makes it: its end 140 pixels along the aim (back along it
		facing left), owner and facing, moved to the gun, its box refreshed, mirrored vertically on a random
		bit, turned by the aim, the owner's pose recorded (a first beam takes its opening look), and added.
	*/
	inline std::shared_ptr<Zelk2::Actors::Weapons::ThunderboltShot> fireBeam(ActorRun& run, const BeamFiring& firing)
	{
		using Zelk2::Actors::Weapons::ThunderboltShot;
		auto beam = run.create<ThunderboltShot>(firing.position.value_or(firing.gunspot), {}, Zelk2::EventType::Empty, {firing.upgrades}, 498);
		const float reach = (firing.facingLeft ? -ThunderboltShot::Length : ThunderboltShot::Length);
		beam->_endPoint = Vorn::Vector2f(firing.gunspot.X + std::cos(firing.angle) * reach, firing.gunspot.Y + std::sin(firing.angle) * reach);
		beam->_owner = firing.owner;
		beam->SetFacingLeft(firing.facingLeft);
		Zelk2::Tiles::TileCollisionParams params;
		constexpr std::uint32_t AbsoluteForced = 0x02;
		beam->TryMoveTo(firing.gunspot, AbsoluteForced, params);
		beam->OnUpdateHitbox();
		if (Vorn::Random().NextBool() && !beam->_renderer.IsFlippedY()) {
			beam->_renderer.SetFlippedY(true);
		}
		beam->_renderer.SetRotation(firing.angle);
		beam->_firedLookingUp = firing.lookingUp;
		if (firing.firstBeam) {
			beam->_isFirstBeam = true;
			if (beam->_animation != nullptr) {
				beam->SetAnimation(Zelk2::AnimState(beam->_animation->State + ThunderboltShot::Content::OpeningOffset));
			}
		}
		run.level().AddActor(beam);
		return beam;
	}

	/** A charge placed as the TNT fire function places it: at `position` in whole pixels, two layers below the player, with its owner. */
	inline std::shared_ptr<Zelk2::Actors::Weapons::TNT> placeCharge(ActorRun& run, Vorn::Vector2f position, std::shared_ptr<ActorBase> owner = {})
	{
		auto charge = run.create<Zelk2::Actors::Weapons::TNT>(Vorn::Vector2f(std::trunc(position.X), std::trunc(position.Y)), {},
			Zelk2::EventType::Empty, {}, 498);
		charge->_owner = std::move(owner);
		run.level().AddActor(charge);
		return charge;
	}

	/** A player made as the owner of shots and charges: activated, not added to the level. */
	inline std::shared_ptr<Zelk2::Actors::Player> ownerPlayer(ActorRun& run)
	{
		return run.create<Zelk2::Actors::Player>({64.0f, 32.0f}, {}, Zelk2::EventType::Empty, {1, 0});
	}

	/**
		Stands in for an enemy of the enemy base: it answers the enemy base's id, is a weapon target and
		hurts players unless told otherwise, and writes down who touched it.
	*/
	class TestEnemy : public Zelk2::Actors::Enemies::EnemyBase
	{
	public:
		bool OnActivated(const Zelk2::Actors::ActorActivationDetails& details) override
		{
			static_cast<void>(details);
			SetState(ActorState::Gravity, false);
			SetState(ActorState::BoxOnlyCollisions, true);
			return true;
		}
		void OnUpdateHitbox() override
		{
			_hitbox = Vorn::AABBf(_position.X - 8.0f, _position.Y - 8.0f, _position.X + 8.0f, _position.Y + 8.0f);
		}
		bool OnHandleCollision(ActorBase* other) override
		{
			contacts.push_back(other);
			return false;
		}
		bool IsWeaponTarget(ActorBase* attacker) override
		{
			targetQueries += (attacker != nullptr ? 1 : 0);
			return weaponTarget;
		}

		bool weaponTarget = true;
		std::vector<ActorBase*> contacts;
		/** How often a homing shot or a charge asked whether it is a target. */
		std::int32_t targetQueries = 0;
	};

	/**
		The same, meeting shots by the enemy base's own rules: a shot of some strength takes that much
		health unless the enemy is invulnerable, and a freezable enemy follows the freezing rules (a
		Freezer's shot freezes it, fire and lightning thaw it).
	*/
	class EnemyWithRules : public TestEnemy
	{
	public:
		bool OnActivated(const Zelk2::Actors::ActorActivationDetails& details) override
		{
			TestEnemy::OnActivated(details);
			_hitPoints = 10;
			_maxHitPoints = 10;
			return true;
		}
		bool OnHandleCollision(ActorBase* other) override
		{
			TestEnemy::OnHandleCollision(other);
			return EnemyBase::OnHandleCollision(other);
		}
	};

	/** The live explosions of `type`. */
	inline std::size_t explosionsOf(ActorRun& run, std::int32_t type)
	{
		std::size_t count = 0;
		for (Zelk2::Actors::Explosion* explosion : run.actorsOf<Zelk2::Actors::Explosion>()) {
			count += (explosion->_type == type ? 1 : 0);
		}
		return count;
	}

	/** The lights `actor` emits now. */
	inline std::vector<Zelk2::Actors::LightEmitter> lightsOf(ActorBase& actor)
	{
		Haxel::Containers::SmallVector<Zelk2::Actors::LightEmitter, 4> lights;
		actor.OnEmitLights(lights);
		return std::vector<Zelk2::Actors::LightEmitter>(lights.begin(), lights.end());
	}
}
