#pragma once

// The player's tests: the actor harness's real level loop with the characters' content
// (Fixtures/PlayerContent.h), levels drawn as rows of text with the players' start and symbols of a
// test's own, either rule set, scripted keys of the first player's default bindings (held, or tapped
// for a frame), and the preferences the character reads pinned for the test's lifetime (ledge
// climbing off, new weapons selected, rumble not "Strong"): `PlayerRun`, `PinnedPreferences`. Also
// the content of every weapon's shots (Fixtures/WeaponShotsContent.h), and a digest of a run that
// adds every actor's own state record (the players' score and ammunition among it) to the level's
// (`stateDigest`). The character's physics values the tests compare with are the player's own named
// constants (Actors/Player/PlayerPhysics.h), never numbers retyped here.

#include "../ActorHarness.h"
#include "Fixtures/PlayerContent.h"
#include "Fixtures/WeaponShotsContent.h"

#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Actors/Player/PlayerPhysics.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>

#include <xxhash.h>

#include <functional>

namespace PlayerTesting
{
	using Zelk2::Actors::Player;

	/** The first player's default keys. */
	namespace Keys
	{
		inline constexpr Vorn::KeySym Left = Vorn::KeySym::LEFT;
		inline constexpr Vorn::KeySym Right = Vorn::KeySym::RIGHT;
		inline constexpr Vorn::KeySym Up = Vorn::KeySym::UP;
		inline constexpr Vorn::KeySym Down = Vorn::KeySym::DOWN;
		inline constexpr Vorn::KeySym Fire = Vorn::KeySym::SPACE;
		inline constexpr Vorn::KeySym Jump = Vorn::KeySym::V;
		inline constexpr Vorn::KeySym Run = Vorn::KeySym::C;
	}

	/** The preferences the character reads, set to the tests' values and restored afterwards. */
	class PinnedPreferences
	{
	public:
		PinnedPreferences()
			: _continuousJump(Zelk2::PreferencesCache::EnableContinuousJump), _toggleRun(Zelk2::PreferencesCache::ToggleRunAction),
			  _trails(Zelk2::PreferencesCache::ShowPlayerTrails), _customColors(Zelk2::PreferencesCache::ApplyCustomColors),
			  _colors(Zelk2::PreferencesCache::PlayerColors), _weaponWheel(Zelk2::PreferencesCache::WeaponWheel),
			  _ledgeClimbing(Zelk2::PreferencesCache::EnableLedgeClimbing), _switchToNewWeapon(Zelk2::PreferencesCache::SwitchToNewWeapon),
			  _rumble(Zelk2::PreferencesCache::GamepadRumble)
		{
			Zelk2::PreferencesCache::EnableContinuousJump = false;
			Zelk2::PreferencesCache::EnableLedgeClimbing = false;
			Zelk2::PreferencesCache::SwitchToNewWeapon = true;
			Zelk2::PreferencesCache::GamepadRumble = 1;
			Zelk2::PreferencesCache::ToggleRunAction = false;
			Zelk2::PreferencesCache::ShowPlayerTrails = true;
			Zelk2::PreferencesCache::ApplyCustomColors = 0;
			Zelk2::PreferencesCache::PlayerColors = 0;
			Zelk2::PreferencesCache::WeaponWheel = 0;
		}
		~PinnedPreferences()
		{
			Zelk2::PreferencesCache::EnableContinuousJump = _continuousJump;
			Zelk2::PreferencesCache::ToggleRunAction = _toggleRun;
			Zelk2::PreferencesCache::ShowPlayerTrails = _trails;
			Zelk2::PreferencesCache::ApplyCustomColors = _customColors;
			Zelk2::PreferencesCache::PlayerColors = _colors;
			Zelk2::PreferencesCache::WeaponWheel = _weaponWheel;
			Zelk2::PreferencesCache::EnableLedgeClimbing = _ledgeClimbing;
			Zelk2::PreferencesCache::SwitchToNewWeapon = _switchToNewWeapon;
			Zelk2::PreferencesCache::GamepadRumble = _rumble;
		}
		PinnedPreferences(const PinnedPreferences&) = delete;
		PinnedPreferences& operator=(const PinnedPreferences&) = delete;

	private:
		bool _continuousJump, _toggleRun, _trails;
		std::uint8_t _customColors;
		std::uint32_t _colors;
		std::uint8_t _weaponWheel;
		bool _ledgeClimbing, _switchToNewWeapon;
		std::uint8_t _rumble;
	};

	/** The content of every weapon's shots (Fixtures/WeaponShotsContent.h), painted with palette index `index`. */
	inline void writeAllWeaponContentWith(const std::function<void(const std::string&, const std::string&)>& write, std::uint8_t index = 5)
	{
		WeaponShotsContent::Write(write, index);
	}

	/** The same into the content folder of `run`. */
	inline void writeAllWeaponContent(const ActorTesting::ActorRun& run)
	{
		writeAllWeaponContentWith([&run](const std::string& path, const std::string& bytes) { run.content().folder().Write(path, bytes); });
	}

	/** The level's digest with every live actor's own state record added, in list order. */
	inline std::uint64_t stateDigest(ActorTesting::ActorRun& run)
	{
		XXH3_state_t* state = XXH3_createState();
		XXH3_64bits_reset(state);
		const std::uint64_t level = run.digest();
		XXH3_64bits_update(state, &level, sizeof(level));
		for (const std::shared_ptr<Zelk2::Actors::ActorBase>& actor : run.level().GetActors()) {
			Haxel::IO::MemoryStream record(128);
			actor->OnSerialize(record);
			XXH3_64bits_update(state, record.GetBuffer(), std::size_t(record.GetSize()));
		}
		const std::uint64_t result = XXH3_64bits_digest(state);
		XXH3_freeState(state);
		return result;
	}

	/** A flat floor 40 tiles wide with the players' start above it at tile column 3. */
	inline std::vector<std::string> flatRows()
	{
		return {
			"........................................",
			"........................................",
			"........................................",
			"........................................",
			"........................................",
			"........................................",
			"........................................",
			"........................................",
			"...S....................................",
			"########################################",
		};
	}

	/** The y of the floor's top in flatRows(): a standing character's position is its feet's height above it. */
	inline constexpr float FloorTop = 9 * 32;
	inline constexpr float StandingY = FloorTop - Zelk2::Actors::PlayerPhysics::FeetBelow;

	/** A level run with the characters' content. */
	class PlayerRun
	{
	public:
		explicit PlayerRun(bool withContent = true)
		{
			if (withContent) {
				PlayerContent::Write([&](const std::string& path, const std::string& bytes) { run.content().folder().Write(path, bytes); });
			}
		}

		/** Starts `rows` with `players` (player types) by `reforged` rules; `waterLevel` 32767 for none; `symbols` of the test's own. */
		bool start(const std::vector<std::string>& rows, bool reforged, std::vector<std::uint8_t> players = {1}, std::uint16_t waterLevel = 32767,
			std::map<char, LevelTesting::Symbol> symbols = {})
		{
			ActorTesting::LevelSpec spec;
			spec.rows = rows;
			spec.symbols = std::move(symbols);
			spec.reforged = reforged;
			spec.players = std::move(players);
			spec.waterLevel = waterLevel;
			ActorTesting::ActorRun::reseed();
			return run.start(spec);
		}

		Player& player(std::size_t index = 0)
		{
			return *run.level().GetPlayers()[index];
		}

		/** Runs frames until the first player stands, at most `limit`; false when it never did. */
		bool settle(std::int32_t limit = 60)
		{
			for (std::int32_t i = 0; i < limit; i++) {
				run.step();
				if (player().GetState(Zelk2::Actors::ActorState::Grounded) && player()._velocity.Y == 0.0f) {
					return true;
				}
			}
			return false;
		}

		/** Presses `key` for one frame, then lets it go for one. */
		void tap(Vorn::KeySym key)
		{
			this->key(key, true);
			run.step();
			this->key(key, false);
			run.step();
		}

		/** Presses (or releases) `key` now, before the next frame. */
		void key(Vorn::KeySym key, bool pressed)
		{
			Vorn::KeyboardEvent event;
			event.sym = key;
			if (pressed) {
				run.level().OnKeyPressed(event);
			} else {
				run.level().OnKeyReleased(event);
			}
		}

		PinnedPreferences preferences;
		ActorTesting::ActorRun run;
	};
}
