#pragma once

// The weapons' tests: the actor harness's real level loop with the shots' and the charge's content
// (written from the classes' own tables of metadata paths, animation states and sounds, into a
// run's content folder or wherever a program test puts its content), level
// symbols for ricochet tiles and walls only TNT breaks, shots fired as the player's fire functions
// fire them, and an enemy standing in for the enemy base's classes.

#include "../ActorHarness.h"

#include <Zelk2/Actors/Enemies/EnemyBase.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Actors/Weapons/BlasterShot.h>
#include <Zelk2/Actors/Weapons/BouncerShot.h>
#include <Zelk2/Actors/Weapons/FreezerShot.h>
#include <Zelk2/Actors/Weapons/PepperShot.h>
#include <Zelk2/Actors/Weapons/TNT.h>
#include <Zelk2/Actors/Weapons/ToasterShot.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace WeaponTesting
{
	using ActorTesting::ActorRun;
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
			static_cast<void>(attacker);
			return weaponTarget;
		}

		bool weaponTarget = true;
		std::vector<ActorBase*> contacts;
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
