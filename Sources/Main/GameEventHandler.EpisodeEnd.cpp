// Episode records and highscores at level changes: where a local game stands in its episode, the
// state in which an episode was completed, and the highscore entry when an episode or a game ends.

#include "Main/GameEventHandler.h"

#include "Shared/Base/DateTime.h"
#include "Shared/Base/Utf8.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/IScreenHandler.h"
#include "Zelk2/LevelInitialization.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/UI/DiscordRpcClient.h"
#include "Zelk2/UI/Menu/HighscoresSection.h"
#include "Zelk2/UI/Menu/Core/MainMenu.h"

#include <cstring>

using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Zelk2::EpisodeEndState;
using Zelk2::LevelInitialization;
using Zelk2::PlayerCarryOver;
using Zelk2::PreferencesCache;

namespace
{
	/** The gems, ammunition and upgrades of a record, taken over from the player as they are. */
	void copyInventory(EpisodeEndState& record, const PlayerCarryOver& player)
	{
		// The copies below take their length from the record, so both sides must have arrays of
		// equal size. Changing one type without the other stops the build here instead of copying
		// too much or too little.
		static_assert(sizeof(record.Gems) == sizeof(player.Gems) && sizeof(record.Ammo) == sizeof(player.Ammo) &&
			sizeof(record.WeaponUpgrades) == sizeof(player.WeaponUpgrades));
		std::memcpy(record.Gems, player.Gems, sizeof(record.Gems));
		std::memcpy(record.Ammo, player.Ammo, sizeof(record.Ammo));
		std::memcpy(record.WeaponUpgrades, player.WeaponUpgrades, sizeof(record.WeaponUpgrades));
	}

	// A negative index means there is no first player. Callers then get a shared default record,
	// so the returned reference is valid in both cases.
	const PlayerCarryOver& firstPlayer(const LevelInitialization& levelInit)
	{
		static const PlayerCarryOver none{};
		const std::int32_t index = levelInit.GetFirstPlayerIndex();
		return (index >= 0 ? levelInit.PlayerCarryOvers[index] : none);
	}
}

// Returns the index of the highscore table an episode belongs to, or -1 when its end makes no
// entry, which HandleEndOfEpisode() checks. "prince" gives 0 on a game over but -1 when completed,
// while "monk" gives 0 both ways.
std::int32_t GameEventHandler::GetHighscoreSeries(StringView episodeName, bool isGameOver)
{
	if (episodeName == "monk") {
		return 0;
	}
	if (episodeName == "prince" || episodeName == "rescue" || episodeName == "flash") {
		// The first three episodes run into one another: only a game over ends such a game early.
		return (isGameOver ? 0 : -1);
	}
	if (episodeName == "share") {
		return 1;
	}
	if (episodeName == "quieta") {
		return 2;
	}
	return -1;
}

// Cuts a UTF-8 name by bytes without splitting a character. A name longer than the limit comes out
// with at most maxBytes - 1 bytes.
String GameEventHandler::ShortenPlayerName(StringView name, std::size_t maxBytes)
{
	// A name of exactly maxBytes bytes still passes whole. A limit of zero must be caught here as
	// well, since maxBytes - 1 below would wrap around.
	if (name.size() <= maxBytes || maxBytes == 0) {
		return String(name.prefix(std::min(name.size(), maxBytes)));
	}
	auto isContinuation = [&](std::size_t i) { return (std::uint8_t(name[i]) & 0xC0) == 0x80; };
	std::size_t start = maxBytes - 1;
	// Walks back from the cut to the byte that starts its character. A UTF-8 character has at most
	// three continuation bytes, so malformed text cannot pull the cut back further.
	for (std::size_t back = 0; back < 3 && start > 0 && isContinuation(start); back++) {
		start--;
	}
	const auto decoded = Haxel::Utf8::NextChar(name.data(), name.size(), start);
	// With a limit of 4, "abcde" starts at byte 3, the next character begins at 4, and "abc"
	// remains. If bytes 2 and 3 are one character, start moves back to 2 and only "ab" remains.
	if (decoded.first != Haxel::Utf8::InvalidCodePoint && decoded.second >= maxBytes) {
		// The character at the cut goes entirely; one that crosses it is never cut in half.
		return String(name.prefix(start));
	}
	// Reached when the bytes at the cut are malformed: there is no whole character to respect, so
	// the cut is by bytes alone.
	return String(name.prefix(maxBytes - 1));
}

// ChangeLevelImpl() calls this before the level is loaded, so the record is saved even when
// loading then fails.
void GameEventHandler::RecordEpisodeContinuation(const LevelInitialization& levelInit)
{
	const auto parts = StringView(levelInit.LevelName).partition('/');
	const StringView episodeName = parts[0];
	const StringView levelName = parts[2];
	if (!levelInit.IsLocalSession) {
		return;
	}
	if (episodeName == "unknown" || levelInit.LevelName == "prince/trainer") {
		return;
	}
	const std::optional<Zelk2::Episode> episode = Zelk2::ContentResolver::Get().GetEpisode(episodeName);
	// Entering the first level is not progress to continue from; a record already kept for the
	// episode stays untouched.
	if (!episode.has_value() || episode->FirstLevel == levelName) {
		return;
	}

	const std::int32_t playerCount = levelInit.GetPlayerCount();
	// In a cooperative game the first player's state stands for the whole group. Other games with
	// several players, or with none, only mark the tutorial as completed.
	if (playerCount == 1 || (levelInit.GameMode == Zelk2::Multiplayer::MpGameMode::Cooperation && playerCount > 0)) {
		const PlayerCarryOver& player = firstPlayer(levelInit);
		Zelk2::EpisodeContinuationState* record = PreferencesCache::GetEpisodeContinue(episodeName, true);
		record->LevelName = levelName;
		record->Flags = (levelInit.CheatsUsed ? EpisodeEndState::FlagCheatsUsed : 0);
		// The type goes into the upper four bits and the difficulty into the lower four: type 2
		// with difficulty 1 gives 0x21.
		record->PlayerTypeAndDifficulty = std::uint8_t((player.Type << 4) | (std::uint8_t(levelInit.Difficulty) & 0x0F));
		record->Lives = player.Lives;
		record->Score = player.Score;
		record->ElapsedMilliseconds = levelInit.ElapsedMilliseconds;
		copyInventory(*record, player);
		PreferencesCache::TutorialCompleted = true;
		PreferencesCache::Save();
	} else if (!PreferencesCache::TutorialCompleted) {
		// Saved only when the mark changes, so later level changes of such games do not write the
		// preferences again.
		PreferencesCache::TutorialCompleted = true;
		PreferencesCache::Save();
	}
}

void GameEventHandler::UpdateEpisodeEnd(const LevelInitialization& levelInit)
{
	const StringView episodeName = levelInit.LastEpisodeName;
	if (episodeName.empty() || episodeName == "unknown") {
		return;
	}

	const std::int32_t playerCount = levelInit.GetPlayerCount();
	// The finished episode has nothing left to continue. Each return below saves first, or this
	// removal would not be stored.
	PreferencesCache::RemoveEpisodeContinue(episodeName);
	if (playerCount == 0) {
		PreferencesCache::Save();
		return;
	}

	const PlayerCarryOver& player = firstPlayer(levelInit);
	if (const EpisodeEndState* existing = PreferencesCache::GetEpisodeEnd(episodeName); existing != nullptr) {
		// These rules apply only when an earlier completion exists; a first one is recorded even
		// with cheats or several players. In case 2, a score of 4000 against a stored 5000 keeps
		// the old record, while an equal 5000 replaces it.
		bool keep;
		switch (PreferencesCache::OverwriteEpisodeEnd) {
			case 1: keep = (playerCount > 1 || levelInit.CheatsUsed); break;
			case 2: keep = (playerCount > 1 || levelInit.CheatsUsed || player.Score < existing->Score); break;
			default: keep = (playerCount > 1); break;
		}
		if (keep) {
			PreferencesCache::Save();
			return;
		}
	}

	EpisodeEndState* record = PreferencesCache::GetEpisodeEnd(episodeName, true);
	record->Flags = EpisodeEndState::FlagCompleted | (levelInit.CheatsUsed ? EpisodeEndState::FlagCheatsUsed : 0);
	record->Lives = player.Lives;
	record->Score = player.Score;
	record->ElapsedMilliseconds = levelInit.ElapsedMilliseconds;
	copyInventory(*record, player);
	PreferencesCache::Save();
}

// Leads to the main menu, with the highscore section opened on it when a local game of one player
// belongs to a series. A game over comes here without UpdateEpisodeEnd(), so the continuation
// record survives it.
void GameEventHandler::HandleEndOfEpisode(const LevelInitialization& levelInit, bool isGameOver)
{
	using Zelk2::UI::Menu::HighscoreEntry;
	using Zelk2::UI::Menu::HighscoresSection;

	const std::int32_t playerCount = levelInit.GetPlayerCount();
	const PlayerCarryOver& player = firstPlayer(levelInit);

	std::shared_ptr<Zelk2::UI::Menu::MainMenu> menu = CreateMainMenu();

	const std::int32_t series = GetHighscoreSeries(levelInit.LastEpisodeName, isGameOver);
	if (playerCount == 1 && levelInit.IsLocalSession && series >= 0) {
		auto section = std::make_unique<HighscoresSection>();
		section->Load();
		section->FillDefaultEntries();

		HighscoreEntry entry;
		String name = PreferencesCache::GetDefaultPlayerName();
		if (name.empty()) {
			name = "Me";
		}
		entry.Name = ShortenPlayerName(name, HighscoresSection::MaxNameLength);
		const Zelk2::UI::DiscordRpcClient& richPresence = Zelk2::UI::DiscordRpcClient::Get();
		// Zero stands for no user, both when the integration is turned off and when it is not
		// connected.
		entry.UserId = (PreferencesCache::EnableDiscordIntegration && richPresence.IsConnected() ? richPresence.GetUserId() : 0);
		entry.Flags = std::uint8_t((levelInit.IsReforged ? HighscoreEntry::FlagIsReforged : 0) | (levelInit.CheatsUsed ? HighscoreEntry::FlagCheatsUsed : 0));
		entry.PlayerType = player.Type;
		entry.Difficulty = std::uint8_t(levelInit.Difficulty);
		entry.Lives = std::int32_t(player.Lives);
		entry.Score = player.Score;
		std::memcpy(entry.Gems, player.Gems, sizeof(entry.Gems));
		entry.Timestamp = Haxel::DateTime::UnixMillisecondsNow();
		entry.ElapsedMilliseconds = levelInit.ElapsedMilliseconds;

		section->InsertNewEntry(series, std::move(entry));
		menu->SwitchToSection(std::move(section));
	}

	// The menu becomes current last, with the highscore section already in place.
	SetCurrentHandler(std::move(menu));
}
