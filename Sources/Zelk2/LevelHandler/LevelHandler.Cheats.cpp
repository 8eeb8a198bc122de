// The in-level console's side of the level: "/help", the cheat codes typed into it, opening and
// closing it, and typing into its line.

#include "Zelk2/LevelHandler/LevelHandler.h"

#include "Shared/Base/Log.h"
#include "Vorn/Base/I18n.h"
#include "Vorn/Input/InputEvents.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/ProjectAddress.h"
#include "Zelk2/UI/InGameConsole.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Zelk2::Actors::Player;
using Zelk2::Actors::PlayerType;
using Zelk2::Actors::WeaponType;

namespace Zelk2
{
	namespace
	{
		// Matches a console line against a table of codes and runs the handler found on the
		// level's players. HandleConsoleCommand answers "/help" itself; for a known code it echoes
		// the line, checks that cheats are allowed, raises _cheatsUsed and lets ExecuteCheat call
		// the handler through a member pointer. Handlers take an array of players with its count:
		// some go through the whole array, others act on players[0] alone and rely on ExecuteCheat
		// never passing an empty one. Opening, closing and typing are passed on to _console, which
		// may be null.
		constexpr std::int32_t KillDamage = 0x7FFFFFFF;
		// Ten minutes at 60 frames a second.
		constexpr float GodModeFrames = 36000.0f;
		constexpr std::int32_t GodModeInvulnerability = 2;
		constexpr std::int16_t CheatAmmo = 99;
		constexpr float CheatSugarRushFrames = 1300.0f;
		constexpr std::int32_t CheatGemCount = 5;
		constexpr float GemStackFrames = 120.0f;
		constexpr std::int32_t CheatLives = 5;
		constexpr std::uint8_t CheatUpgrade = 0x1;
		constexpr std::int32_t CheatCoinCount = 5;
		constexpr float CheatShieldFrames = 2400.0f;
		constexpr std::uint8_t ShieldTypes = 5;
		/** The renderer of a player in a sugar rush. */
		constexpr std::int32_t SugarRushRenderer = 3;
	}

	const LevelHandler::CheatEntry LevelHandler::Cheats[CheatCount] = {
		{"ztkill", "ztk", &LevelHandler::CheatKill},
		{"ztgod", "", &LevelHandler::CheatGod},
		{"ztnext", "", &LevelHandler::CheatNext},
		{"ztguns", "ztammo", &LevelHandler::CheatGuns},
		{"ztrush", "", &LevelHandler::CheatRush},
		{"ztgems", "", &LevelHandler::CheatGems},
		{"ztbird", "", &LevelHandler::CheatBird},
		{"ztlife", "", &LevelHandler::CheatLife},
		{"ztpower", "", &LevelHandler::CheatPower},
		{"ztcoins", "", &LevelHandler::CheatCoins},
		{"ztmorph", "", &LevelHandler::CheatMorph},
		{"ztshield", "", &LevelHandler::CheatShield},
		{"ztfly", "", &LevelHandler::CheatFly},
	};

	// Compares the whole line exactly, so extra spaces or other letter case find nothing. The
	// pointer returned is into the static table and stays valid.
	const LevelHandler::CheatEntry* LevelHandler::FindCheat(StringView code) noexcept
	{
		for (const CheatEntry& entry : Cheats) {
			// An empty alias has to be skipped, or an empty line would match the first entry
			// without one.
			if (code == entry.Code || (!entry.Alias.empty() && code == entry.Alias)) {
				return &entry;
			}
		}
		return nullptr;
	}

	// Returns whether the code is known, not whether it did anything: a known code with no players
	// still gives true. Permission and _cheatsUsed are left to the caller.
	bool LevelHandler::ExecuteCheat(StringView code, Player* const* players, std::size_t playerCount)
	{
		const CheatEntry* entry = FindCheat(code);
		if (entry == nullptr) {
			return false;
		}
		// Some handlers read players[0] without looking at the count.
		if (playerCount > 0) {
			(this->*entry->Handler)(players, playerCount);
		}
		return true;
	}

	// Returns true once the line has been dealt with, which includes a cheat that was refused;
	// false means that nothing was written.
	bool LevelHandler::HandleConsoleCommand(StringView line)
	{
		if (line == "/help") {
			UI::InGameConsole::WriteLine(UI::MessageLevel::Echo, line);
			// The same address as the credits and the first start name: one build setting.
			const String reply = String::concatenate(Vorn::I18n::Get().GetTranslation("For more information, visit the official website:"),
				StringView(" \f[c:#707070]"), GetProjectAddress(), StringView("\f[/c]"));
			UI::InGameConsole::WriteLine(UI::MessageLevel::Reply, reply);
			return true;
		}
		// Looked up before the echo, so an unknown line leaves no trace in the console here.
		if (FindCheat(line) == nullptr) {
			return false;
		}
		UI::InGameConsole::WriteLine(UI::MessageLevel::Echo, line);
		// Typed at this machine's own console.
		if (AreCheatsAllowed(nullptr) && !_players.empty()) {
			// Raised before the handler runs and whatever its effect, even if the handler ends up
			// changing nothing.
			_cheatsUsed = true;
			ExecuteCheat(line, _players.data(), _players.size());
		} else {
			UI::InGameConsole::WriteLine(UI::MessageLevel::Error, Vorn::I18n::Get().GetTranslation("Cheats are not allowed in current context"));
		}
		return true;
	}

	void LevelHandler::ShowConsole()
	{
		// A close and a reopen never happen in the same frame.
		if (_console == nullptr || !(_console->AnimTime > UI::InGameConsole::AnimationStep)) {
			return;
		}
		_console->Open();
	}

	void LevelHandler::HideConsole()
	{
		if (_console != nullptr) {
			_console->Close();
		}
	}

	void LevelHandler::OnTextInput(const Vorn::TextInputEvent& event)
	{
		// One to four bytes is the length of a single UTF-8 character; other lengths are dropped
		// before the conversion to an unsigned size.
		if (_console == nullptr || !_console->IsVisible() || event.length < 1 || event.length > 4) {
			return;
		}
		_console->OnTextInput(StringView(event.text, std::size_t(event.length)));
	}

	void LevelHandler::CheatKill(Player* const* players, std::size_t count)
	{
		for (std::size_t i = 0; i < count; i++) {
			players[i]->TakeDamage(KillDamage, 0.0f, true);
		}
	}

	void LevelHandler::CheatGod(Player* const* players, std::size_t count)
	{
		for (std::size_t i = 0; i < count; i++) {
			// The longer time wins: repeating the code refills the time to 36000 frames rather
			// than adding to it.
			players[i]->SetInvulnerability(std::max(players[i]->_invulnerableTime, GodModeFrames), GodModeInvulnerability);
		}
	}

	void LevelHandler::CheatNext(Player* const* players, std::size_t count)
	{
		static_cast<void>(count);
		// The level change concerns the whole level, so it is begun once, in the first player's
		// name.
		BeginLevelChange(players[0], ExitType::Warp | ExitType::FastTransition, {});
	}

	void LevelHandler::CheatGuns(Player* const* players, std::size_t count)
	{
		for (std::size_t i = 0; i < count; i++) {
			for (std::int32_t weapon = 0; weapon < std::int32_t(WeaponType::Count); weapon++) {
				players[i]->AddAmmo(WeaponType(weapon), CheatAmmo);
			}
		}
	}

	void LevelHandler::CheatRush(Player* const* players, std::size_t count)
	{
		for (std::size_t i = 0; i < count; i++) {
			Player* player = players[i];
			// Read before it is overwritten, to tell a new rush from a running one. A running rush
			// just has its time set to 1300 frames; the renderer, the food count and
			// ActivateSugarRush belong to the start.
			const float previous = player->_sugarRushLeft;
			player->_sugarRushLeft = CheatSugarRushFrames;
			if (previous <= 0.0f) {
				player->_renderer.SetRendererType(Actors::RendererType(SugarRushRenderer));
				player->_inventory.foodEaten = 0;
				ActivateSugarRush(player);
			}
		}
	}

	void LevelHandler::CheatGems(Player* const* players, std::size_t count)
	{
		for (std::size_t i = 0; i < count; i++) {
			Player* player = players[i];
			const std::int32_t previous = player->_inventory.gems[0];
			player->_inventory.gems[0] = previous + CheatGemCount;
			HandlePlayerGems(player, 0, previous, previous + CheatGemCount);
			// The pitch rises and falls in a triangle wave over 20 gems: a streak of 0 gives 0.7,
			// 5 gives 1.0, 10 gives 1.3, 15 gives 1.0 and 20 is back at 0.7. The streak grows
			// after the sound, so the first gem plays lowest.
			const float f = player->_gemStreak * 0.05f - std::floor(player->_gemStreak * 0.05f);
			const float pitch = std::min(0.7f + 0.6f * (1.0f - std::fabs(2.0f * f - 1.0f)), 1.3f);
			player->PlaySfx("PickupGem", 1.0f, pitch);
			player->_gemStreak++;
			player->_gemStreakTime = GemStackFrames;
		}
	}

	void LevelHandler::CheatBird(Player* const* players, std::size_t count)
	{
		for (std::size_t i = 0; i < count; i++) {
			// A player who already has a bird keeps it, as a second spawn would compete for the
			// same _bird.
			if (players[i]->_bird == nullptr) {
				players[i]->SpawnBird(0, players[i]->_position);
			}
		}
	}

	void LevelHandler::CheatLife(Player* const* players, std::size_t count)
	{
		for (std::size_t i = 0; i < count; i++) {
			players[i]->AddLives(CheatLives);
		}
	}

	void LevelHandler::CheatPower(Player* const* players, std::size_t count)
	{
		for (std::size_t i = 0; i < count; i++) {
			for (std::int32_t weapon = 0; weapon < std::int32_t(WeaponType::Count); weapon++) {
				players[i]->AddWeaponUpgrade(WeaponType(weapon), CheatUpgrade);
			}
		}
	}

	void LevelHandler::CheatCoins(Player* const* players, std::size_t count)
	{
		static_cast<void>(count);
		Player* player = players[0];
		const std::int32_t previous = player->_inventory.coins;
		// The new count is stored first; HandlePlayerCoins then gets both the old and the new
		// count.
		player->_inventory.coins = previous + CheatCoinCount;
		HandlePlayerCoins(player, previous, previous + CheatCoinCount);
		player->PlaySfx("PickupCoin", 1.0f, 1.0f);
	}

	void LevelHandler::CheatMorph(Player* const* players, std::size_t count)
	{
		static_cast<void>(count);
		Player* player = players[0];
		// Goes round Zelk, Brix, Ivra and back to Zelk; a player in some other form returns to
		// Zelk. Should MorphTo refuse the next type, Zelk is tried instead.
		const PlayerType next = (player->_playerType == PlayerType::Zelk ? PlayerType::Brix
			: player->_playerType == PlayerType::Brix				  ? PlayerType::Ivra
																	  : PlayerType::Zelk);
		if (!player->MorphTo(next)) {
			player->MorphTo(PlayerType::Zelk);
		}
	}

	void LevelHandler::CheatShield(Player* const* players, std::size_t count)
	{
		for (std::size_t i = 0; i < count; i++) {
			// Steps to the next shield type and wraps round: type 4 gives (4 + 1) % 5 = 0. The
			// time is set anew with each step.
			players[i]->SetShield(Actors::ShieldType((std::uint8_t(players[i]->_activeShield) + 1) % ShieldTypes), CheatShieldFrames);
		}
	}

	void LevelHandler::CheatFly(Player* const* players, std::size_t count)
	{
		for (std::size_t i = 0; i < count; i++) {
			Player* player = players[i];
			// Players in another form are left as they are.
			if (player->_playerType != PlayerType::Zelk && player->_playerType != PlayerType::Brix && player->_playerType != PlayerType::Ivra) {
				continue;
			}
			// Tested before the modifiers: while the cheat is on, the next use turns it off and
			// sets no modifier here. With it off, None leads to Copter with the cheat on, Copter
			// leads to Airboard, and other modifiers go back to None.
			if (player->_isFlightCheat) {
				player->SetFlightCheat(false);
			} else if (player->_activeModifier == Player::Modifier::None) {
				player->SetFlightCheat(true);
				player->SetModifier(Player::Modifier::Copter);
			} else if (player->_activeModifier == Player::Modifier::Copter) {
				player->SetModifier(Player::Modifier::Airboard);
			} else {
				player->SetModifier(Player::Modifier::None);
			}
		}
	}
}
