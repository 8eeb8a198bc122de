// The player's state record and its level carry-over, on characters of the real level: a record
// written and read back restores every field (a zivo's three character types too), an empty weapon
// comes back as the Blaster, an inventory of twelve weapons keeps ten, a weapon count larger than
// the bytes left is not believed, values out of range are refused with a warning; what the next level
// receives caps lives and food at 255 and adds the gems up, and the exit it came through decides how
// the character appears. Its records are kept as seeds of the state record's fuzz target.

#include "PlayerTestSupport.h"
#include "../Fixtures/ActorClasses.h"

#include <Shared/IO/MemoryStream.h>
#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

using PlayerTesting::Player;
using PlayerTesting::PlayerRun;
using Zelk2::ExitType;
using Zelk2::PlayerCarryOver;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::PlayerInventory;
using Zelk2::Actors::PlayerType;
using Zelk2::Actors::WeaponType;
using namespace Zelk2::Actors::PlayerPhysics;

namespace
{
	std::string serialize(Zelk2::Actors::ActorBase& actor)
	{
		Haxel::IO::MemoryStream out(256);
		actor.OnSerialize(out);
		return std::string(reinterpret_cast<const char*>(out.GetBuffer()), std::size_t(out.GetSize()));
	}

	/** The record's actor part alone, as the actor core writes it. */
	std::string actorPart(Player& player)
	{
		Haxel::IO::MemoryStream out(128);
		player.ActorBase::OnSerialize(out);
		return std::string(reinterpret_cast<const char*>(out.GetBuffer()), std::size_t(out.GetSize()));
	}

	/** The index of the player's class in the state record's fuzz target. */
	std::size_t playerClassIndex()
	{
		const Fixtures::ActorClasses classes;
		for (std::size_t i = 0; i < classes.size(); i++) {
			if (classes.make(i)->As<Player>() != nullptr) {
				return i;
			}
		}
		return 0;
	}

	/** An inventory block as the record holds one, with `weapons` pairs of (ammunition, upgrades) written, whatever `count` says. */
	void writeBlock(Haxel::IO::MemoryStream& out, std::int32_t coins, std::int32_t food, std::int32_t count,
		const std::vector<std::pair<std::uint16_t, std::uint8_t>>& weapons)
	{
		out.WriteVariableInt32(coins);
		out.WriteVariableInt32(food);
		for (std::int32_t gems : {1, 2, 3, 4}) {
			out.WriteVariableInt32(gems);
		}
		out.WriteVariableInt32(count);
		for (const auto& [ammo, upgrades] : weapons) {
			out.WriteValue<std::uint16_t>(ammo);
			out.WriteValue<std::uint8_t>(upgrades);
		}
	}

	/** The player's part after `actor`: types, lives and score, the two blocks, the gems, the checkpoint, the light and the weapon. */
	std::string playerRecord(const std::string& actor, const std::vector<std::pair<std::uint16_t, std::uint8_t>>& weapons, std::int32_t count,
		std::uint8_t weapon = 3, std::uint8_t type = 1)
	{
		Haxel::IO::MemoryStream out(256);
		out.Write(actor.data(), std::int64_t(actor.size()));
		for (std::uint8_t t : {type, std::uint8_t(1), std::uint8_t(1)}) {
			out.WriteValue<std::uint8_t>(t);
		}
		out.WriteVariableInt32(7);
		out.WriteVariableInt32(4500);
		writeBlock(out, 11, 22, count, weapons);
		writeBlock(out, 33, 44, count, weapons);
		for (std::int32_t gems : {5, 6, 7, 8}) {
			out.WriteVariableInt32(gems);
		}
		for (float value : {320.0f, 96.0f, 0.5f, 0.75f}) {
			out.WriteValue<float>(value);
		}
		out.WriteValue<std::uint8_t>(weapon);
		return std::string(reinterpret_cast<const char*>(out.GetBuffer()), std::size_t(out.GetSize()));
	}

	void read(Player& player, const std::string& bytes)
	{
		Haxel::IO::MemoryStream in(bytes.data(), std::int64_t(bytes.size()));
		player.OnDeserialize(in);
	}

	class PlayerSnapshotTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ASSERT_TRUE(run.start(PlayerTesting::flatRows(), true, {1, 2}));
			ASSERT_TRUE(run.settle());
		}

		PlayerRun run;
	};

	TEST_F(PlayerSnapshotTest, ARecordWrittenAndReadBackRestoresThePlayerAZivoWithAllThreeTypes)
	{
		Player& source = run.player();
		source._lives = 42;
		source._score = 123456;
		source._inventory.coins = 17;
		source._inventory.foodEaten = 60;
		source._inventory.gems[2] = 9;
		source._inventory.weaponAmmo[std::size_t(WeaponType::Pepper)] = 0x0480;
		source._inventory.weaponUpgrades[std::size_t(WeaponType::Pepper)] = 1;
		source._inventory.weaponUpgrades[std::size_t(WeaponType::Blaster)] = 7;
		source._checkpointInventory.coins = 3;
		source._levelStartGems[1] = 12;
		source._checkpointPos = Vorn::Vector2f(640.0f, 200.0f);
		source._checkpointAmbientLight = 0.4f;
		run.run.level().SetAmbientLight(&source, 0.6f);
		source._currentWeapon = WeaponType::Pepper;
		ASSERT_TRUE(source.MorphTo(PlayerType::Zivo));
		source.SetState(ActorState::Invulnerable, true);
		const std::string bytes = serialize(source);
		Testing::KeepFuzzSeed("ActorStateFuzzer", std::string(1, char(playerClassIndex())) + bytes);

		Player& target = run.player(1);
		read(target, bytes);
		EXPECT_EQ(target._playerType, PlayerType::Zivo);
		EXPECT_EQ(target._playerTypeOriginal, PlayerType::Zelk);
		EXPECT_EQ(target._playerTypeInitial, PlayerType::Zelk);
		EXPECT_EQ(target._lives, 42);
		EXPECT_EQ(target._score, 123456);
		EXPECT_EQ(target._inventory.coins, 17);
		EXPECT_EQ(target._inventory.foodEaten, 60);
		EXPECT_EQ(target._inventory.gems[2], 9);
		EXPECT_EQ(target._inventory.weaponAmmo[std::size_t(WeaponType::Pepper)], 0x0480);
		EXPECT_EQ(target._inventory.weaponUpgrades[std::size_t(WeaponType::Pepper)], 1);
		EXPECT_EQ(target._inventory.weaponUpgrades[std::size_t(WeaponType::Blaster)], 7);
		EXPECT_EQ(target._checkpointInventory.coins, 3);
		EXPECT_EQ(target._levelStartGems[1], 12);
		EXPECT_EQ(target._checkpointPos, Vorn::Vector2f(640.0f, 200.0f));
		EXPECT_FLOAT_EQ(target._checkpointAmbientLight, 0.4f);
		EXPECT_FLOAT_EQ(target._ambientLightTarget, 0.6f) << "through the level's own light";
		EXPECT_EQ(target._currentWeapon, WeaponType::Pepper);
		EXPECT_FALSE(target.GetState(ActorState::Invulnerable)) << "never restored invulnerable";
		source.SetState(ActorState::Invulnerable, false);
		EXPECT_EQ(serialize(target), serialize(source)) << "written again, the same record";

		// Back from the zivo, the original character returns.
		ASSERT_TRUE(target.MorphTo(target._playerTypeOriginal));
		EXPECT_EQ(target._playerType, PlayerType::Zelk);
	}

	TEST_F(PlayerSnapshotTest, AnEmptyWeaponRestoresTheBlasterAndTwelveWeaponsKeepTen)
	{
		Player& player = run.player(1);
		const std::string actor = actorPart(player);
		std::vector<std::pair<std::uint16_t, std::uint8_t>> ten(10, {0x0200, 0});
		ten[0] = {0xFFFF, 0};
		ten[3] = {0, 0};
		read(player, playerRecord(actor, ten, 10, 3));
		EXPECT_EQ(player._currentWeapon, WeaponType::Blaster) << "the Seeker has no ammunition";
		read(player, playerRecord(actor, ten, 10, 200));
		EXPECT_EQ(player._currentWeapon, WeaponType::Blaster) << "no such weapon";
		read(player, playerRecord(actor, ten, 10, 4));
		EXPECT_EQ(player._currentWeapon, WeaponType::RF);

		// Twelve pairs: all read, ten kept, and what follows is read where it lies.
		std::vector<std::pair<std::uint16_t, std::uint8_t>> twelve = ten;
		twelve.push_back({0x1111, 0x11});
		twelve.push_back({0x2222, 0x22});
		const std::string bytes = playerRecord(actor, twelve, 12, 5);
		Testing::KeepFuzzSeed("ActorStateFuzzer", std::string(1, char(playerClassIndex())) + bytes);
		read(player, bytes);
		EXPECT_EQ(player._inventory.weaponAmmo[9], 0x0200);
		EXPECT_EQ(player._checkpointInventory.coins, 33);
		EXPECT_EQ(player._checkpointInventory.foodEaten, 44);
		EXPECT_EQ(player._levelStartGems[3], 8);
		EXPECT_EQ(player._checkpointPos, Vorn::Vector2f(320.0f, 96.0f));
		EXPECT_EQ(player._currentWeapon, WeaponType::Toaster);

		// A count of none reads no pairs: the ammunition stays.
		player._inventory.weaponAmmo[7] = 0x0700;
		read(player, playerRecord(actor, {}, 0, 0));
		EXPECT_EQ(player._inventory.weaponAmmo[7], 0x0700);
		EXPECT_EQ(player._checkpointInventory.coins, 33);
	}

	TEST_F(PlayerSnapshotTest, AWeaponCountBeyondTheBytesLeftIsNotBelievedAndValuesOutOfRangeAreRefused)
	{
		Player& player = run.player(1);
		const std::string actor = actorPart(player);
		// Two billion weapons in a record of a few bytes: read as far as the bytes go, at once.
		const std::string hostile = playerRecord(actor, {{0x0300, 1}, {0x0400, 0}}, INT_MAX, 1);
		Testing::KeepFuzzSeed("ActorStateFuzzer", std::string(1, char(playerClassIndex())) + hostile);
		{
			Testing::LogCapture log;
			read(player, hostile);
			EXPECT_TRUE(log.contains("An inventory names 2147483647 weapons, but only"));
			EXPECT_TRUE(log.contains("The state of a player holds values out of their range"));
		}
		EXPECT_EQ(player._inventory.weaponAmmo[0], 0x0300);
		EXPECT_EQ(player._inventory.weaponAmmo[1], 0x0400);
		EXPECT_EQ(player._lives, 7) << "what came before the block is applied";

		// A character type no one plays, a checkpoint that is not a number: left as they were.
		ASSERT_TRUE(player.SetPlayerType(PlayerType::Brix));
		player._checkpointPos = Vorn::Vector2f(10.0f, 20.0f);
		std::string damaged = playerRecord(actor, std::vector<std::pair<std::uint16_t, std::uint8_t>>(10, {0x0100, 0}), 10, 0, 9);
		const float notANumber = std::numeric_limits<float>::quiet_NaN();
		// The checkpoint's x lies 4 floats and the weapon byte before the end.
		std::memcpy(&damaged[damaged.size() - 1 - 16], &notANumber, sizeof(float));
		Testing::KeepFuzzSeed("ActorStateFuzzer", std::string(1, char(playerClassIndex())) + damaged);
		{
			Testing::LogCapture log;
			read(player, damaged);
			EXPECT_TRUE(log.contains("out of their range"));
		}
		EXPECT_EQ(player._playerType, PlayerType::Brix);
		EXPECT_EQ(player._checkpointPos, Vorn::Vector2f(10.0f, 20.0f));

		// A record cut short reads the rest as zeros and stops.
		const std::string full = serialize(player);
		for (std::size_t cut : {full.size() - 1, full.size() / 2, actor.size() + 4}) {
			read(player, full.substr(0, cut));
		}
		EXPECT_EQ(player._playerType, PlayerType::Brix);
	}

	TEST_F(PlayerSnapshotTest, TheCarryOverCapsLivesAndFoodAt255AndAddsTheGemsUp)
	{
		Player& player = run.player();
		struct Case
		{
			std::int32_t lives, food;
			std::uint8_t carriedLives, carriedFood;
		};
		for (const Case& c : {Case{300, 1000, 255, 255}, Case{3, 99, 3, 99}, Case{-4, -1, 0, 0}}) {
			player._lives = c.lives;
			player._inventory.foodEaten = c.food;
			const PlayerCarryOver carried = player.PrepareLevelCarryOver();
			EXPECT_EQ(carried.Lives, c.carriedLives) << c.lives;
			EXPECT_EQ(carried.FoodEaten, c.carriedFood) << c.food;
		}

		// Gems brought into the level and those found in it.
		player._levelStartGems[0] = 20;
		player._inventory.gems[0] = 5;
		player._levelStartGems[1] = 7;
		player._inventory.gems[1] = 0;
		player._levelStartGems[2] = INT_MAX;
		player._inventory.gems[2] = 10;
		player._score = 777;
		player._currentWeapon = WeaponType::Freezer;
		player._inventory.weaponAmmo[std::size_t(WeaponType::Freezer)] = 0x0900;
		player._inventory.weaponUpgrades[std::size_t(WeaponType::Freezer)] = 1;
		const PlayerCarryOver carried = player.PrepareLevelCarryOver();
		EXPECT_EQ(carried.Gems[0], 25);
		EXPECT_EQ(carried.Gems[1], 7) << "none found: the count carried in";
		EXPECT_EQ(carried.Gems[2], INT_MAX) << "never wrapping";
		EXPECT_EQ(carried.Type, std::uint8_t(PlayerType::Zelk));
		EXPECT_EQ(carried.Score, 777);
		EXPECT_EQ(carried.CurrentWeapon, std::uint8_t(WeaponType::Freezer));
		EXPECT_EQ(carried.Ammo[std::size_t(WeaponType::Freezer)], 0x0900);
		EXPECT_EQ(carried.WeaponUpgrades[std::size_t(WeaponType::Freezer)], 1);
	}

	TEST_F(PlayerSnapshotTest, WhatTheNextLevelReceivesAndHowTheCharacterAppearsByTheExit)
	{
		PlayerCarryOver carried;
		carried.Type = 3;
		carried.CurrentWeapon = std::uint8_t(WeaponType::Bouncer);
		carried.Lives = 6;
		carried.FoodEaten = 40;
		carried.Score = 9000;
		carried.Gems[3] = 2;
		carried.Ammo[std::size_t(WeaponType::Blaster)] = 0;
		carried.Ammo[std::size_t(WeaponType::Bouncer)] = 0x0500;
		carried.WeaponUpgrades[std::size_t(WeaponType::Bouncer)] = 1;
		struct Case
		{
			std::uint8_t exitType;
			bool hidden;
			float timeout;
			bool frozen;
		};
		// A frozen arrival's control comes back with the ice (timeout -1: not looked at).
		for (const Case& c : {Case{1, false, 0.0f, false}, Case{2, true, WarpEntryFrames, false}, Case{3, true, WarpEntryFrames, false},
				 Case{5, true, WarpEntryFrames, false}, Case{0x82, true, FastWarpEntryFrames, false}, Case{0x41, false, -1.0f, true},
				 Case{4, false, 0.0f, false}}) {
			SCOPED_TRACE(int(c.exitType));
			PlayerRun fresh;
			ASSERT_TRUE(fresh.start(PlayerTesting::flatRows(), true, {1}));
			Player& player = fresh.player();
			player._inventory.coins = 12;
			player.ReceiveLevelCarryOver(ExitType(c.exitType), carried);
			EXPECT_EQ(player._playerType, PlayerType::Zelk) << "the character came with the activation";
			EXPECT_EQ(player._lives, 6);
			EXPECT_EQ(player._score, 9000);
			EXPECT_EQ(player._currentWeapon, WeaponType::Bouncer);
			EXPECT_EQ(player._levelStartGems[3], 2);
			EXPECT_EQ(player._inventory.coins, 12) << "coins are not carried";
			for (const PlayerInventory* inventory : {&player._inventory, &player._checkpointInventory}) {
				EXPECT_EQ(inventory->foodEaten, 40);
				EXPECT_EQ(inventory->weaponAmmo[std::size_t(WeaponType::Bouncer)], 0x0500);
				EXPECT_EQ(inventory->weaponUpgrades[std::size_t(WeaponType::Bouncer)], 1);
				EXPECT_EQ(inventory->weaponAmmo[std::size_t(WeaponType::Blaster)], 0xFFFF);
			}
			EXPECT_EQ(player._renderer.IsVisitEnabled(), !c.hidden);
			EXPECT_EQ(player._levelEntryFlags, c.hidden ? c.exitType : 0);
			if (c.timeout >= 0.0f) {
				EXPECT_EQ(player._controllableTimeout, c.timeout);
			}
			EXPECT_EQ(player.GetState(ActorState::Gravity), !c.hidden);
			EXPECT_EQ(player._freezeFrames > 0.0f, c.frozen);
			if (c.hidden) {
				// The frame lets it appear once the timeout has run out.
				fresh.run.step(std::int32_t(c.timeout) + 1);
				EXPECT_TRUE(player._renderer.IsVisitEnabled());
				EXPECT_EQ(player._levelEntryFlags, 0);
			}
		}
		// A weapon no one knows comes as the Blaster.
		PlayerRun fresh;
		ASSERT_TRUE(fresh.start(PlayerTesting::flatRows(), true, {1}));
		carried.CurrentWeapon = 40;
		fresh.player().ReceiveLevelCarryOver(ExitType::Normal, carried);
		EXPECT_EQ(fresh.player()._currentWeapon, WeaponType::Blaster);
	}
}
