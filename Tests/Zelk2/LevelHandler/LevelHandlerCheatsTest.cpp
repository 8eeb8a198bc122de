// The console's side of a level: "/help", the cheat codes with their aliases and effects, cheats
// refused where they are not allowed, opening the console once a frame, and typing into its line
// within its 127 bytes.

#include "LevelTestSupport.h"

#include <Vorn/Input/InputEvents.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/ProjectAddress.h>
#include <Zelk2/UI/InGameConsole.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

using LevelTesting::HeadlessLevel;
using LevelTesting::LevelContent;
using LevelTesting::levelRecord;
using Zelk2::LevelHandler;
using Zelk2::PreferencesCache;
using Zelk2::Actors::Player;
using Zelk2::Actors::PlayerType;
using Zelk2::Actors::WeaponType;
using Zelk2::UI::InGameConsole;

namespace
{
	/** A player that counts the deadly hits it takes: its own dying brings it back at once. */
	class CountingPlayer : public Player
	{
	public:
		// A hit counts as deadly only with the largest 32-bit amount, no push and invulnerability
		// ignored, all three together. Every hit is then passed on to the base, so the player
		// really dies and the tests can check what follows.
		bool TakeDamage(std::int32_t amount, float pushForce, bool ignoreInvulnerable) override
		{
			if (amount == 0x7FFFFFFF && pushForce == 0.0f && ignoreInvulnerable) {
				deadlyHits++;
			}
			return Player::TakeDamage(amount, pushForce, ignoreInvulnerable);
		}

		std::int32_t deadlyHits = 0;
	};

	class CheatLevel : public LevelHandler
	{
	public:
		using LevelHandler::LevelHandler;

		// Every player of this level is a CountingPlayer, whatever its index; the cast in
		// deadlyHits() relies on that.
		std::shared_ptr<Player> CreatePlayer(std::int32_t playerIndex) override
		{
			static_cast<void>(playerIndex);
			return std::make_shared<CountingPlayer>();
		}
		using LevelHandler::_cheatsUsed;
		using LevelHandler::_nextLevelType;
		using LevelHandler::HideConsole;
		using LevelHandler::ShowConsole;
	};

	// Builds the event a typed text would cause. `length` counts bytes, not characters, and no
	// terminator is copied, so the text has to fit into the event's buffer.
	Vorn::TextInputEvent textOf(const std::string& utf8)
	{
		Vorn::TextInputEvent event;
		std::memcpy(event.text, utf8.data(), utf8.size());
		event.length = std::int32_t(utf8.size());
		return event;
	}

	class LevelHandlerCheatsTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			PreferencesCache::AllowCheats = true;
			// The history is static and outlives a level, so it is emptied before and after each
			// test.
			InGameConsole::ClearHistory();
			_content.writeLevel("tests/cheats", LevelTesting::textLevel({"..........", "..S.......", "##########"}));
			ASSERT_TRUE(_level.start(levelRecord("tests/cheats", {1, 3})));
		}
		void TearDown() override
		{
			PreferencesCache::AllowCheats = _allowCheats;
			InGameConsole::ClearHistory();
		}

		Player& player(std::size_t index = 0)
		{
			return *_level.level->GetPlayers()[index];
		}

		std::int32_t deadlyHits(std::size_t index)
		{
			return static_cast<CountingPlayer&>(player(index)).deadlyHits;
		}

		/** The history's lines from `first` on, each as "<type> <text>". */
		std::vector<std::string> history(std::size_t first = 0)
		{
			// Passing the history's size from before a command as `first` leaves just the lines
			// that command added. The number in front is the line's level: 1 for the echoed input,
			// 5 for the help answer, 8 for a refusal.
			std::vector<std::string> lines;
			const auto all = InGameConsole::GetHistory();
			for (std::size_t i = first; i < all.size(); i++) {
				lines.push_back(std::to_string(std::int32_t(all[i].Level)) + " " + Testing::str(all[i].Text.GetText()));
			}
			return lines;
		}

		// Read while the fixture is being constructed, before SetUp turns cheats on, so TearDown
		// restores the value the test found.
		bool _allowCheats = PreferencesCache::AllowCheats;
		LevelContent _content;
		LevelTesting::WithoutTileTextures _withoutTileTextures;
		HeadlessLevel<CheatLevel> _level;
	};
}

TEST_F(LevelHandlerCheatsTest, CodesAndTheirAliasesDoTheSame)
{
	for (const char* code : {"ztkill", "ztk"}) {
		SCOPED_TRACE(code);
		// The counters are not reset between the two codes, so each round compares with its own
		// starting values.
		const std::int32_t before[] = {deadlyHits(0), deadlyHits(1)};
		EXPECT_TRUE(_level.level->HandleConsoleCommand(code));
		EXPECT_EQ(deadlyHits(0), before[0] + 1);
		EXPECT_EQ(deadlyHits(1), before[1] + 1);
	}
	for (const char* code : {"ztguns", "ztammo"}) {
		SCOPED_TRACE(code);
		std::uint16_t* ammo = player(1)._inventory.weaponAmmo;
		// Cleared in each round, or the alias would pass on the ammunition left by the first code.
		// Entry 0 is skipped, since its 0xFFFF must survive.
		std::fill(ammo + 1, ammo + std::size_t(WeaponType::Count), std::uint16_t(0));
		EXPECT_TRUE(_level.level->HandleConsoleCommand(code));
		// 99 shots of every weapon; the Blaster's ammunition is never counted.
		EXPECT_EQ(ammo[0], 0xFFFF);
		for (std::size_t weapon = 1; weapon < std::size_t(WeaponType::Count); weapon++) {
			// One shot is stored as 256 units, so 99 shots are 25344, which still fits the 16-bit
			// counter.
			EXPECT_EQ(ammo[weapon], 99 * 256);
		}
	}
	EXPECT_TRUE(_level.level->_cheatsUsed);
}

TEST_F(LevelHandlerCheatsTest, EachCheatDoesWhatItSays)
{
	CheatLevel& level = *_level.level;
	// One time above and one below the cheat's 36000 show that it only ever raises the time: 40000
	// stays, 100 becomes 36000.
	player(0)._invulnerableTime = 40000.0f;
	player(1)._invulnerableTime = 100.0f;
	level.HandleConsoleCommand("ztgod");
	EXPECT_FLOAT_EQ(player(0)._invulnerableTime, 40000.0f);
	EXPECT_FLOAT_EQ(player(1)._invulnerableTime, 36000.0f);

	// Each call moves the shield one value on; the fifth leads from 4 back to 0, no shield.
	for (std::uint8_t expected : {1, 2, 3, 4, 0}) {
		level.HandleConsoleCommand("ztshield");
		EXPECT_EQ(std::uint8_t(player(0)._activeShield), expected);
	}

	// Only the first player morphs, to the next character.
	player(0)._playerType = PlayerType::Ivra;
	level.HandleConsoleCommand("ztmorph");
	EXPECT_EQ(player(0)._playerType, PlayerType::Zelk);
	EXPECT_EQ(player(1)._playerType, PlayerType::Ivra);

	// The code is a switch: the first call turns flight on along with the Copter modifier, the
	// second turns the flight flag off again.
	level.HandleConsoleCommand("ztfly");
	EXPECT_TRUE(player(0)._isFlightCheat);
	EXPECT_EQ(player(0)._activeModifier, Player::Modifier::Copter);
	level.HandleConsoleCommand("ztfly");
	EXPECT_FALSE(player(0)._isFlightCheat);

	level.HandleConsoleCommand("ztlife");
	EXPECT_EQ(player(1)._lives, 5);
	level.HandleConsoleCommand("ztcoins");
	EXPECT_EQ(player(0)._inventory.coins, 5);
	level.HandleConsoleCommand("ztgems");
	EXPECT_EQ(player(1)._inventory.gems[0], 5);
	// The five gems of one call count as a single step of the streak.
	EXPECT_EQ(player(1)._gemStreak, 1);
	level.HandleConsoleCommand("ztpower");
	EXPECT_EQ(player(1)._inventory.weaponUpgrades[9], 1);
	level.HandleConsoleCommand("ztrush");
	EXPECT_FLOAT_EQ(player(0)._sugarRushLeft, 1300.0f);
	level.HandleConsoleCommand("ztbird");
	EXPECT_NE(player(1)._bird, nullptr);
	// No frame runs after this, so the requested exit is still waiting in _nextLevelType when it
	// is read.
	level.HandleConsoleCommand("ztnext");
	EXPECT_EQ(level._nextLevelType, Zelk2::ExitType::Warp | Zelk2::ExitType::FastTransition);
}

TEST_F(LevelHandlerCheatsTest, KilledPlayersComeBackAtTheCheckpointWhileLivesAreLeftAndTheLastLifeEndsTheGame)
{
	CheatLevel& level = *_level.level;
	player(0)._lives = 3;
	// 255 lives are never used up: after the same death the first player goes from 3 to 2, while
	// this one keeps 255.
	player(1)._lives = 255;
	level.ActivateCheckpoint(&player(0), Vorn::Vector2f(64.0f, 40.0f));
	_level.runFrames(5);
	// Moved off the checkpoint, hurt and given an upgrade, the players differ from the state
	// expected after the rollback in ways the checks below can see.
	player(0).SetPosition(Vorn::Vector2f(250.0f, 20.0f));
	player(1)._hitPoints = 2;
	player(0)._inventory.weaponUpgrades[0] = 0x03;

	// Without a dying animation each death ends at once: the level rolls back and brings the player back.
	EXPECT_TRUE(level.HandleConsoleCommand("ztkill"));
	for (std::size_t i = 0; i < 2; i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(deadlyHits(i), 1);
		EXPECT_EQ(player(i)._hitPoints, 5);
		// Both come back at the checkpoint's x, but 20 pixels above its y of 40.
		EXPECT_EQ(player(i)._position, Vorn::Vector2f(64.0f, 20.0f));
		EXPECT_TRUE(player(i)._controllable);
		EXPECT_TRUE(player(i)._renderer.IsVisitEnabled());
	}
	EXPECT_EQ(player(0)._lives, 2);
	EXPECT_EQ(player(1)._lives, 255);
	EXPECT_EQ(player(0)._inventory.weaponUpgrades[0], 0) << "the power-up is lost";
	// A death with lives left is settled inside the running level; no level change is asked of the
	// root.
	EXPECT_TRUE(_level.root.changedLevels.empty());
	_level.runFrames(2);

	// The last life goes from 1 to 0, and now the root is told to switch to ":gameover" while the
	// player stays hidden instead of returning.
	player(0)._lives = 1;
	EXPECT_TRUE(level.HandleConsoleCommand("ztkill"));
	ASSERT_EQ(_level.root.changedLevels.size(), 1u);
	EXPECT_EQ(_level.root.changedLevels[0], ":gameover");
	EXPECT_EQ(player(0)._lives, 0);
	EXPECT_FALSE(player(0)._renderer.IsVisitEnabled());
}

TEST_F(LevelHandlerCheatsTest, OnlyExactCodesAreCheats)
{
	// Wrong case, a trailing space, a leading slash, a missing letter and an empty line: each must
	// return false and leave the history alone, so not even an echo is written.
	for (const char* line : {"ZTKILL", "ztkill ", "/ztkill", "ztkil", ""}) {
		SCOPED_TRACE(line);
		const std::size_t before = InGameConsole::GetHistorySize();
		EXPECT_FALSE(_level.level->HandleConsoleCommand(line));
		EXPECT_EQ(InGameConsole::GetHistorySize(), before);
	}
	EXPECT_EQ(deadlyHits(0), 0);
	EXPECT_FALSE(_level.level->_cheatsUsed);
	// Recognised without players, but nothing to run on.
	EXPECT_TRUE(_level.level->ExecuteCheat("ztlife", nullptr, 0));
	// "help" is no cheat code; "/help" is answered by HandleConsoleCommand.
	EXPECT_FALSE(_level.level->ExecuteCheat("help", nullptr, 0));
}

TEST_F(LevelHandlerCheatsTest, CheatsWhereTheyAreNotAllowedAreEchoedAndRefused)
{
	PreferencesCache::AllowCheats = false;
	const std::size_t before = InGameConsole::GetHistorySize();
	// The result is true although nothing was granted: it says that the line was recognised, not
	// that the cheat took effect.
	EXPECT_TRUE(_level.level->HandleConsoleCommand("ztlife"));
	EXPECT_EQ(history(before), (std::vector<std::string>{"1 ztlife", "8 Cheats are not allowed in current context"}));
	EXPECT_EQ(player(0)._lives, 0);
	EXPECT_FALSE(_level.level->_cheatsUsed);

	const std::size_t help = InGameConsole::GetHistorySize();
	// Help does not depend on the cheat preference, which is still off here.
	EXPECT_TRUE(_level.level->HandleConsoleCommand("/help"));
	const std::vector<std::string> lines = history(help);
	ASSERT_EQ(lines.size(), 2u);
	EXPECT_EQ(lines[0], "1 /help");
	// rfind with position 0 can only match at the start, so this checks the beginning of the line
	// and leaves the address after it open.
	EXPECT_EQ(lines[1].rfind("5 For more information, visit the official website:", 0), 0u);

	// The address is the one the credits and the first start name.
	Zelk2::SetProjectAddress("https://zelk.example/");
	const std::size_t named = InGameConsole::GetHistorySize();
	EXPECT_TRUE(_level.level->HandleConsoleCommand("/help"));
	// Reset right after the command and before the checks, so a failing ASSERT cannot leave the
	// address set for later tests. The line in the history already holds it.
	Zelk2::SetProjectAddress({});
	const std::vector<std::string> namedLines = history(named);
	ASSERT_EQ(namedLines.size(), 2u);
	EXPECT_EQ(namedLines[1], "5 For more information, visit the official website: \f[c:#707070]https://zelk.example/\f[/c]");
}

TEST_F(LevelHandlerCheatsTest, TheConsoleOpensOnceAFrameAndItsLineHolds127Bytes)
{
	CheatLevel& level = *_level.level;
	InGameConsole& console = *level.GetConsole();
	level.ShowConsole();
	ASSERT_TRUE(console.IsVisible());
	level.OnTextInput(textOf("x"));
	// A second opening in the same frame does nothing: the line stays.
	level.ShowConsole();
	EXPECT_EQ(Testing::str(console.GetCurrentLine()), "x");

	const struct
	{
		const char* name;
		// Added to a line of 125 bytes: two more make 127 and fit, three would make 128. The
		// character is then refused whole, so the line never ends in a broken UTF-8 sequence.
		std::string character;
		bool accepted;
	} cases[] = {
		{"a two-byte character", "\xc3\xa9", true},
		{"a three-byte character", "\xe2\x82\xac", false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		level.HideConsole();
		// Frames have to pass before the console can open again; the new opening starts with an
		// empty line, which the count of 125 below depends on.
		_level.runFrames(2);
		level.ShowConsole();
		ASSERT_TRUE(console.IsVisible());
		for (int i = 0; i < 125; i++) {
			level.OnTextInput(textOf("a"));
		}
		ASSERT_EQ(console.GetCurrentLine().size(), 125u);
		level.OnTextInput(textOf(c.character));
		EXPECT_EQ(console.GetCurrentLine().size(), c.accepted ? 127u : 125u);
		// The cursor is a byte offset as well, so one two-byte character moves it from 125 to 127.
		EXPECT_EQ(console.GetTextCursor(), c.accepted ? 127u : 125u);
	}

	// Typing in the middle moves the rest of the line right.
	level.HideConsole();
	_level.runFrames(2);
	level.ShowConsole();
	level.OnTextInput(textOf("a"));
	level.OnTextInput(textOf("c"));
	// After "ac" the left key puts the cursor between the two letters, where the next text is
	// inserted.
	Vorn::KeyboardEvent left;
	left.sym = Vorn::KeySym::LEFT;
	console.OnKeyPressed(left);
	level.OnTextInput(textOf("b"));
	EXPECT_EQ(Testing::str(console.GetCurrentLine()), "abc");
	// A closed console takes no text.
	level.HideConsole();
	level.OnTextInput(textOf("d"));
	EXPECT_EQ(Testing::str(console.GetCurrentLine()), "abc");
}
