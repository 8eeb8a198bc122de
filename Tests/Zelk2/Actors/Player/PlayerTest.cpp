// The character's model and frame through the real level loop: activation as a spectator or a
// character of any kind, the inventory and control it starts with, recolouring by the preference
// and the palette slot it gives back, the muzzle flash's and shield overlay's conditions, the level
// entry, a character without health, the weapon keys, water, and a level without the characters'
// metadata.

#include "PlayerTestSupport.h"

#include <Support/TestSupport.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/Resources/Metadata.h>

#include <gtest/gtest.h>

#include <memory>

using PlayerTesting::Keys::Fire;
using PlayerTesting::Keys::Right;
using PlayerTesting::Player;
using PlayerTesting::PlayerRun;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::PlayerType;
using Zelk2::Actors::WeaponType;
using namespace Zelk2::Actors::PlayerPhysics;

namespace
{
	/** A player of `type` made by `run`'s level, activated but not added: the level's own are players 0 and up. */
	std::shared_ptr<Player> makePlayer(PlayerRun& run, std::uint8_t type, std::uint8_t index = 0, Zelk2::Actors::PlayerInventory* inventory = nullptr)
	{
		std::shared_ptr<Player> player = std::make_shared<Player>();
		// Both copies are filled before Initialize, because activation resets weapons in the
		// current and the checkpoint inventory alike; filled afterwards, they would hide that
		// reset.
		if (inventory != nullptr) {
			player->_inventory = *inventory;
			player->_checkpointInventory = *inventory;
		}
		// The type is read from the first byte and the player index from the second; the rest are
		// zero. The array lives on this stack frame, so Initialize has to take what it needs
		// before it returns.
		std::uint8_t params[Zelk2::EventParameterSize] = {type, index};
		Zelk2::Actors::ActorActivationDetails details;
		details.Level = &run.run.level();
		details.Position = Vorn::Vector3i(100, 100, 500);
		details.EventParams = params;
		player->Initialize(details);
		return player;
	}

	TEST(PlayerCharacterTest, ASpectatorHasNoBodyAndAnUnknownKindIsDrawnAsTheFallbackRow)
	{
		PlayerRun run;
		ASSERT_TRUE(run.start(PlayerTesting::flatRows(), true));
		std::shared_ptr<Player> spectator = makePlayer(run, 255);
		EXPECT_EQ(spectator->_hitPoints, 0);
		EXPECT_EQ(spectator->_maxHitPoints, 0);
		EXPECT_FALSE(spectator->_renderer.IsVisitEnabled());
		EXPECT_EQ(spectator->_hitbox, Vorn::AABBf());
		EXPECT_EQ(spectator->_frameBounds, Vorn::AABBf());
		EXPECT_FALSE(spectator->GetState(ActorState::Solid | ActorState::BlockedBySolids | ActorState::ShortTileProbe));
		EXPECT_TRUE(spectator->GetState(ActorState::PassThroughKindred));
		EXPECT_TRUE(spectator->GetState(ActorState::KeepOnCheckpointReturn));

		std::shared_ptr<Player> character = makePlayer(run, 1);
		EXPECT_EQ(character->_hitPoints, 5);
		EXPECT_TRUE(character->GetState(ActorState(0xA844000)));
		// The box is lopsided around the position (100, 100): y grows downwards, so it reaches
		// HitboxAbove up to its top and FeetBelow down to its bottom, while both sides lie
		// HitboxHalfWidth away.
		EXPECT_EQ(character->_hitbox, Vorn::AABBf(100.0f - Reforged::HitboxHalfWidth, 100.0f - Reforged::HitboxAbove,
										  100.0f + Reforged::HitboxHalfWidth, 100.0f + FeetBelow))
			<< "the Reforged hitbox";

		struct Row
		{
			std::uint8_t type;
			const char* path;
			float flashScale;
			std::int32_t bored;
		};
		// Types 7 and 0 have no row of their own. They share the path of type 1 but not its
		// numbers: flash scale 1.0 instead of 1.1 and no bored animations instead of 5, so a
		// fallback that simply returned the first row would fail here.
		for (const Row& row : {Row{1, "Interactive/PlayerZelk", 1.1f, 5}, Row{2, "Interactive/PlayerBrix", 1.6f, 4}, Row{3, "Interactive/PlayerIvra", 1.3f, 3},
				 Row{4, "Interactive/PlayerZivo", 1.0f, 0}, Row{7, "Interactive/PlayerZelk", 1.0f, 0}, Row{0, "Interactive/PlayerZelk", 1.0f, 0}}) {
			// The cast makes the trace print a number; a std::uint8_t would be streamed as a
			// character.
			SCOPED_TRACE(int(row.type));
			const Player::CharacterInfo& info = Player::GetCharacterInfo(PlayerType(row.type));
			EXPECT_EQ(Testing::str(info.MetadataPath), row.path);
			EXPECT_FLOAT_EQ(info.FlashScale, row.flashScale);
			EXPECT_EQ(info.BoredAnimations, row.bored);
			std::shared_ptr<Player> player = makePlayer(run, row.type);
			ASSERT_NE(player->_metadata, nullptr);
			// Compared by address: the resolver hands out one object per path, so equality shows
			// which path the character really loaded.
			EXPECT_EQ(player->_metadata, Zelk2::ContentResolver::Get().RequestMetadata(row.path, false));
			EXPECT_EQ(player->_animation->State, 8u) << "falling";
		}
	}

	TEST(PlayerCharacterTest, ANewCharacterHasOnlyTheBlasterControlADoubleJumpAndItsWeapons)
	{
		PlayerRun run;
		ASSERT_TRUE(run.start(PlayerTesting::flatRows(), true));
		Zelk2::Actors::PlayerInventory held;
		held.coins = 12;
		held.gems[2] = 3;
		// Every weapon gets a non-zero count, the Blaster too, so the 0 and 0xFFFF expected below
		// can only have been written by activation.
		for (std::uint16_t& ammo : held.weaponAmmo) {
			ammo = 512;
		}
		held.weaponUpgrades[4] = 1;
		std::shared_ptr<Player> player = makePlayer(run, 2, 1, &held);
		for (const Zelk2::Actors::PlayerInventory* inventory : {&player->_inventory, &player->_checkpointInventory}) {
			EXPECT_EQ(inventory->weaponAmmo[0], 0xFFFF);
			// Starts at 1 because entry 0 is the Blaster, the one weapon that keeps ammunition.
			for (std::size_t i = 1; i < std::size_t(WeaponType::Count); i++) {
				EXPECT_EQ(inventory->weaponAmmo[i], 0) << i;
				EXPECT_EQ(inventory->weaponUpgrades[i], 0) << i;
			}
			EXPECT_EQ(inventory->coins, 12) << "coins, food and gems are kept";
			EXPECT_EQ(inventory->gems[2], 3);
		}
		EXPECT_EQ(player->_playerIndex, 1);
		EXPECT_EQ(player->_playerType, PlayerType::Brix);
		EXPECT_EQ(player->_playerTypeOriginal, PlayerType::Brix);
		EXPECT_EQ(player->_playerTypeInitial, PlayerType::Brix);
		EXPECT_TRUE(player->_controllable);
		EXPECT_TRUE(player->_controllableExternal);
		EXPECT_TRUE(player->_canDoubleJump);
		EXPECT_TRUE(player->_isWeaponsEnabled);
		EXPECT_EQ(player->_currentWeapon, WeaponType::Blaster);
		EXPECT_EQ(player->_checkpointPos, Vorn::Vector2f(100.0f, 100.0f));
		EXPECT_EQ(player->_lastTrailPosition, Vorn::Vector2f(100.0f, 100.0f));
		EXPECT_FALSE(player->CanBeDeactivated());
		EXPECT_EQ(player->As<Zelk2::Actors::ActorBase>(), player.get());
		EXPECT_EQ(player->CastTo(0x47bd309cf08a4e29ull), player.get());

		// An index past the four input records reads none: the keys of player 0 do not move it.
		std::shared_ptr<Player> stray = makePlayer(run, 1, 7);
		run.key(Right, true);
		run.run.step();
		EXPECT_EQ(stray->_playerIndex, 7);
		EXPECT_EQ(run.run.level().GetHorizontalAxis(stray.get()), 0.0f);
		EXPECT_FALSE(run.run.level().IsActionPressed(stray.get(), Zelk2::PlayerAction::Right, true));
		// The counter-check: the same key does move the level's own player, so the zero axis of
		// the stray one is not just a key press that never arrived.
		EXPECT_GT(run.run.level().GetHorizontalAxis(&run.player()), 0.0f);
	}

	TEST(PlayerCharacterTest, RecolouringFollowsThePreferenceAndTheSlotIsGivenBack)
	{
		PlayerRun run;
		ASSERT_TRUE(run.start(PlayerTesting::flatRows(), true, {1, 1}));
		Player& first = run.player(0);
		Player& second = run.player(1);
		struct Case
		{
			std::uint8_t preference;
			std::uint32_t color;
			bool first, second;
		};
		// Preference 0 recolours nobody, 1 only player 0, and 2 both. ShouldUsePlayerPalette
		// returns the fur colour itself, so 0 doubles as "no recolouring": the last case has
		// preference 2 but colour 0, and neither player is recoloured.
		for (const Case& c : {Case{0, 0x123456, false, false}, Case{1, 0x123456, true, false}, Case{2, 0x123456, true, true}, Case{2, 0, false, false}}) {
			SCOPED_TRACE(int(c.preference));
			// The preference is a global; the PinnedPreferences inside `run` puts the old value
			// back when the test ends.
			Zelk2::PreferencesCache::ApplyCustomColors = c.preference;
			first._furColor = c.color;
			second._furColor = c.color;
			EXPECT_EQ(first.ShouldUsePlayerPalette(), c.first ? c.color : 0u);
			EXPECT_EQ(second.ShouldUsePlayerPalette(), c.second ? c.color : 0u);
		}

		// The slot a player holds is given back with it.
		Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
		std::shared_ptr<Player> player = makePlayer(run, 1);
		// The reference taken here passes to the player through the field. Its destructor has to
		// release it, so the test must not release it as well.
		player->_paletteSlot = resolver.AcquirePlayerPalette(0xABCDEF, PlayerType::Zelk);
		ASSERT_GE(player->_paletteSlot, 0);
		// Slots advance by 256 per palette row, so a slot of 512 would be row 2. References are
		// counted per row, and the row is kept here because the player is gone by the second
		// check.
		const std::int32_t row = player->_paletteSlot / 256;
		EXPECT_EQ(resolver.GetPlayerPaletteReferences(row), 1);
		// This destroys the player at once, since makePlayer did not add it to the level and no
		// actor list shares ownership.
		player.reset();
		EXPECT_EQ(resolver.GetPlayerPaletteReferences(row), 0);
	}

	TEST(PlayerCharacterTest, TheMuzzleFlashNeedsDryLandNoTransitionAndAGunSpotAndTheShieldFades)
	{
		PlayerRun run;
		ASSERT_TRUE(run.start(PlayerTesting::flatRows(), true));
		ASSERT_TRUE(run.settle());
		// settle() returns on the first grounded frame, when the landing transition may still be
		// playing. That transition would hide the flash and spoil the checks below.
		run.run.step(20);
		Player& player = run.player();
		ASSERT_EQ(player._transition, nullptr) << "the landing is over";
		EXPECT_FALSE(player.IsWeaponFlashShown()) << "no flash time";
		// No frame is stepped from here on, so the flash time stays at 5 and each condition can be
		// switched alone, with the flash shown again in between.
		player._weaponFlashTime = 5.0f;
		EXPECT_TRUE(player.IsWeaponFlashShown());
		player._inWater = true;
		EXPECT_FALSE(player.IsWeaponFlashShown()) << "under water";
		player._inWater = false;
		ASSERT_TRUE(player.SetTransition(Zelk2::AnimState(0x40000002), true));
		EXPECT_FALSE(player.IsWeaponFlashShown()) << "during a transition";
		player.DiscardTransition();
		ASSERT_TRUE(player.IsWeaponFlashShown());
		Zelk2::Resources::GenericGraphicResource* sheet = player._renderer._graphics;
		// The sheet is the renderer's own resource, not a copy, so its gun spot is saved and put
		// back. The check in between is an EXPECT, not an ASSERT, so that a failure still reaches
		// the restoring line.
		const auto gunspot = sheet->Gunspot;
		sheet->Gunspot = {Zelk2::Resources::GenericGraphicResource::AbsentSpot, Zelk2::Resources::GenericGraphicResource::AbsentSpot};
		EXPECT_FALSE(player.IsWeaponFlashShown()) << "without a gun spot";
		sheet->Gunspot = gunspot;

		// The overlay: alpha 0.01 T over the last 100 frames, scale from 0.6 at T = 0 to 1 at T = 25.
		struct Case
		{
			float time, alpha, scale;
		};
		// Alpha and scale fade over different spans: at 50 only alpha has dropped, to 0.5. At 12.5
		// the scale is 0.6 + 0.4 * 12.5 / 25 = 0.8 and alpha 0.125. The 500 case shows that both
		// stop at 1.
		for (const Case& c : {Case{500.0f, 1.0f, 1.0f}, Case{100.0f, 1.0f, 1.0f}, Case{50.0f, 0.5f, 1.0f}, Case{25.0f, 0.25f, 1.0f}, Case{12.5f, 0.125f, 0.8f},
				 Case{0.0f, 0.0f, 0.6f}}) {
			EXPECT_FLOAT_EQ(Player::GetShieldOverlayAlpha(c.time), c.alpha) << c.time;
			EXPECT_FLOAT_EQ(Player::GetShieldOverlayScale(c.time), c.scale) << c.time;
		}
	}

	TEST(PlayerCharacterTest, EnteringALevelTheCharacterWaitsInvisibleThenWarpsOut)
	{
		PlayerRun run;
		ASSERT_TRUE(run.start(PlayerTesting::flatRows(), false, {1, 1}));
		ASSERT_TRUE(run.settle());
		Player& player = run.player();
		player._levelEntryFlags = 1;
		// The entry state is set up by hand. The timeout falls by one per frame, so the loop below
		// covers all frames but the last, and the single step after it ends the wait.
		player._controllableTimeout = WarpEntryFrames;
		player._controllable = false;
		player._renderer.SetVisitEnabled(false);
		// Without gravity the lifted character stays exactly where it is put, which the position
		// check in the loop relies on.
		player.SetState(ActorState::Gravity, false);
		// Higher than the 120 pixels below the position that the free-space test looks at.
		player.SetPosition(Vorn::Vector2f(player._position.X, player._position.Y - 110.0f));
		const Vorn::Vector2f start = player._position;
		for (std::int32_t frame = 1; frame < std::int32_t(WarpEntryFrames); frame++) {
			run.run.step();
			ASSERT_FALSE(player._renderer.IsVisitEnabled()) << frame;
			ASSERT_EQ(player._position, start) << frame;
		}
		EXPECT_EQ(run.run.level().countSounds("WarpOut"), 0u);
		run.run.step();
		ASSERT_EQ(run.run.level().countSounds("WarpOut"), 1u);
		EXPECT_FLOAT_EQ(run.run.level().sounds.back().Gain, 0.5f) << "1 / the two players";
		EXPECT_TRUE(player._renderer.IsVisitEnabled());
		EXPECT_TRUE(player._isFreefall) << "free space below";
		EXPECT_EQ(player._levelEntryFlags, 0);
		// Gravity comes back when the arrival in free fall has played (0.2 s).
		EXPECT_FALSE(player.GetState(ActorState::Gravity));
		// At 60 frames a second 0.2 s is 12 frames, so 13 steps take it just past the end of the
		// animation.
		run.run.step(13);
		EXPECT_TRUE(player.GetState(ActorState::Gravity));

		// A character that is no player of the level yet hears it at full gain.
		PlayerRun alone;
		// With an empty player list, a gain of 1 / players has no divisor; the expected result is
		// 1.
		ASSERT_TRUE(alone.start(PlayerTesting::flatRows(), false, {}));
		std::shared_ptr<Player> lone = makePlayer(alone, 1);
		lone->_levelEntryFlags = 1;
		// A timeout of one frame lets the very first step end the wait.
		lone->_controllableTimeout = 1.0f;
		alone.run.level().AddActor(lone);
		alone.run.step();
		ASSERT_EQ(alone.run.level().countSounds("WarpOut"), 1u);
		EXPECT_FLOAT_EQ(alone.run.level().sounds.back().Gain, 1.0f);
	}

	TEST(PlayerCharacterTest, WithoutHealthTheCharacterNeitherMovesNorFiresButSelectsWeaponsInLegacyGameplay)
	{
		for (const bool reforged : {false, true}) {
			SCOPED_TRACE(reforged ? "Reforged" : "Legacy");
			PlayerRun run;
			ASSERT_TRUE(run.start(PlayerTesting::flatRows(), reforged));
			ASSERT_TRUE(run.settle());
			Player& player = run.player();
			// Without ammunition the key 2 would leave the Blaster selected, whatever the health.
			player._inventory.weaponAmmo[1] = 256;
			// Only the health is changed; nothing runs a death, so _controllable stays true for
			// the first half of the test.
			player._hitPoints = 0;
			run.key(Right, true);
			run.key(Fire, true);
			run.key(Vorn::KeySym::N2, true);
			run.run.step(5);
			EXPECT_EQ(player._velocity.X, 0.0f);
			EXPECT_EQ(player._firingPoseTime, 0.0f);
			EXPECT_FALSE(player._isFireHeld);
			// Control is still on here: both rule sets select; without control only Legacy does.
			EXPECT_EQ(player._currentWeapon, WeaponType::Bouncer);
			run.key(Vorn::KeySym::N2, false);
			// The other weapon's key is pressed so that an accepted selection shows: Legacy goes
			// back from the Bouncer to the Blaster, while Reforged keeps the Bouncer.
			run.key(Vorn::KeySym::N1, true);
			player._controllable = false;
			// Long enough not to run out during the one step checked.
			player._controllableTimeout = 100.0f;
			run.run.step();
			EXPECT_EQ(player._currentWeapon, reforged ? WeaponType::Bouncer : WeaponType::Blaster);
		}
	}

	TEST(PlayerCharacterTest, AWeaponKeyWithoutAmmunitionPlaysChangeWeaponAndKeepsTheWeapon)
	{
		PlayerRun run;
		ASSERT_TRUE(run.start(PlayerTesting::flatRows(), true));
		ASSERT_TRUE(run.settle());
		run.key(Vorn::KeySym::N3, true);
		run.run.step();
		EXPECT_EQ(run.run.level().countSounds("ChangeWeapon"), 1u);
		EXPECT_EQ(run.player()._currentWeapon, WeaponType::Blaster);
		// The key is still held during these frames, so the unchanged count shows that the press
		// is what triggers the sound, not the held state.
		run.run.step(3);
		EXPECT_EQ(run.run.level().countSounds("ChangeWeapon"), 1u) << "once per hit";
	}

	TEST(PlayerCharacterTest, EnteringWaterDropsTheCopterAndLeavingItGroundsTheCharacter)
	{
		for (const bool reforged : {false, true}) {
			SCOPED_TRACE(reforged ? "Reforged" : "Legacy");
			PlayerRun run;
			// The water surface lies a tile above the floor.
			ASSERT_TRUE(run.start(PlayerTesting::flatRows(), reforged, {1}, 8 * 32));
			Player& player = run.player();
			ASSERT_TRUE(player.SetModifier(Player::Modifier::Copter));
			// Far more than the 120 frames the loop allows, so a copter that is gone afterwards
			// was dropped by the water and did not run out.
			player._copterFramesLeft = 1000.0f;
			player._currentSpecialMove = Zelk2::Actors::SpecialMoveType::Buttstomp;
			// The copter hovers without gravity: the character sinks into the water by a speed of its own.
			player._velocity.Y = 2.0f;
			std::int32_t frames = 0;
			// Has to stop on the first frame in the water, because the cooldown check below
			// expects exactly one frame to have been counted. The limit ends the loop if the water
			// is never reached.
			while (!player._inWater && frames < 120) {
				run.run.step();
				frames++;
			}
			ASSERT_TRUE(player._inWater);
			EXPECT_EQ(player._activeModifier, Player::Modifier::None);
			EXPECT_EQ(player._currentSpecialMove, Zelk2::Actors::SpecialMoveType::None);
			EXPECT_FLOAT_EQ(player._waterTransitionCooldown, WaterTransitionFrames - 1.0f) << "less this frame's count";
			// Lets the cooldown of the entry run down before the surface is crossed again.
			run.run.step(25);
			// y = 128 is four tiles above the water surface at 256.
			player.SetPosition(Vorn::Vector2f(player._position.X, 4.0f * 32.0f));
			// Cleared so that a grounded state after the step comes from leaving the water and is
			// not left over from the floor.
			player.SetState(ActorState::Grounded, false);
			run.run.step();
			EXPECT_FALSE(player._inWater);
			EXPECT_TRUE(player.GetState(ActorState::Grounded) || player._velocity.Y < 0.0f) << "grounded, so that a jump is possible at once";
		}
	}

	TEST(PlayerCharacterTest, ALevelWithoutTheCharactersMetadataRunsQuietly)
	{
		for (const bool missing : {true, false}) {
			SCOPED_TRACE(missing ? "no metadata" : "metadata without animations");
			PlayerRun run(false);
			if (missing) {
				// Has to happen before start(), which loads the character. In the other case the
				// file stays, but without the animations that PlayerRun(true) would have written.
				run.run.content().folder().Remove("Metadata/Interactive/PlayerZelk.res");
			}
			// Capturing begins before start(), so that messages logged while the level loads are
			// seen too.
			Testing::LogCapture log;
			ASSERT_TRUE(run.start(PlayerTesting::flatRows(), false));
			run.run.step(30);
			EXPECT_EQ(run.player()._metadata == nullptr, missing);
			EXPECT_EQ(run.player()._animation, nullptr);
			// Landing depends on the physics alone: the character comes to rest on the floor even
			// with no animation to show.
			EXPECT_TRUE(run.player().GetState(ActorState::Grounded));
			EXPECT_FALSE(log.contains("No metadata loaded"));
		}
	}
}
