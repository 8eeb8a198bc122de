/*
 * Holds the shared settings as static members, gives them their defaults and answers questions
 * about player name, touch layout and language. RestoreDefaults() fills the whole set once during
 * static initialization and again when Initialize() calls it, so values read from elsewhere have
 * to be applied after it. The player name is picked from several sources in a fixed order, with a
 * name built from UniquePlayerID as the last resort. Language handling has two independent halves:
 * SetLanguage() and GetLanguage() work on a fixed buffer, while TryLoadLanguage() looks for a
 * catalogue on disk and leaves that buffer alone.
 */
#include "Zelk2/PreferencesCache/PreferencesCache.h"

#include "Shared/Base/Format.h"
#include "Shared/Base/Log.h"
#include "Shared/IO/FileSystem.h"
#include "Vorn/Application.h"
#include "Vorn/Base/I18n.h"
#include "Zelk2/ContentNames.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/UI/DiscordRpcClient.h"

#include <cstring>

using namespace Haxel::Containers;
using Haxel::IO::FileSystem;

namespace Zelk2
{
	// Defined without values on purpose: static storage starts out zeroed and RestoreDefaults()
	// then assigns the real defaults. A new setting needs its definition here and an assignment
	// there, or a second call would leave its old value standing.
	bool PreferencesCache::EnableFullscreen;
	std::uint8_t PreferencesCache::ShowPerformanceMetrics;
	bool PreferencesCache::KeepAspectRatioForCinematics;
	bool PreferencesCache::ShowPlayerTrails;
	bool PreferencesCache::LowWaterQuality;
	bool PreferencesCache::UnalignedViewport;
	bool PreferencesCache::PreferVerticalSplitscreen;
	bool PreferencesCache::PreferZoomOut;
	bool PreferencesCache::EnableReforgedGameplay;
	bool PreferencesCache::EnableLedgeClimbing;
	std::uint8_t PreferencesCache::WeaponWheel;
	bool PreferencesCache::EnableRgbLights;
	bool PreferencesCache::AllowLevelScripts;
	bool PreferencesCache::EnableDiscordIntegration;
	bool PreferencesCache::TutorialCompleted;
	char PreferencesCache::Language[LanguageSize];
	bool PreferencesCache::ResumeOnStart;
	bool PreferencesCache::EnableReforgedHUD;
	bool PreferencesCache::EnableReforgedMainMenu;
	bool PreferencesCache::ToggleRunAction;
	bool PreferencesCache::AllowCheats;
	bool PreferencesCache::BackgroundDithering;
	bool PreferencesCache::PlayStationExtendedSupport;
	bool PreferencesCache::SwitchToNewWeapon;
	bool PreferencesCache::EnableContinuousJump;
	bool PreferencesCache::BlurEffects;
	bool PreferencesCache::TouchJoystick;
	bool PreferencesCache::ShowMinimap;
	bool PreferencesCache::EnableReforgedCamera;
	bool PreferencesCache::ShowAllWeaponWheelSlots;
	std::int32_t PreferencesCache::RescaleMode;
	float PreferencesCache::MasterVolume;
	float PreferencesCache::SfxVolume;
	float PreferencesCache::MusicVolume;
	std::uint8_t PreferencesCache::GamepadButtonLabels;
	std::uint8_t PreferencesCache::GamepadRumble;
	std::uint8_t PreferencesCache::OverwriteEpisodeEnd;
	// The last two bytes also supply the digits of the generated player name, see
	// ChooseDefaultPlayerName().
	Vorn::Uuid PreferencesCache::UniquePlayerID;
	String PreferencesCache::PlayerName;
	Vorn::Uuid PreferencesCache::UniqueServerID;
	std::uint8_t PreferencesCache::LightingResolution;
	TouchButtonInfo PreferencesCache::TouchButtons[TouchButtonsCount];
	std::uint32_t PreferencesCache::PlayerColors;
	std::uint8_t PreferencesCache::ApplyCustomColors;
	std::uint8_t PreferencesCache::RenderingResolution;
	std::uint8_t PreferencesCache::ParticleQuality;
	std::int32_t PreferencesCache::OutputFrequency;
	std::uint16_t PreferencesCache::SafeAreaMargins[4];

	String PreferencesCache::ConfigPath;
	bool PreferencesCache::FirstRun;
	std::int32_t PreferencesCache::MaxFps;
	bool PreferencesCache::BypassCache;
	bool PreferencesCache::AllowCheatsLives;
	bool PreferencesCache::AllowCheatsUnlock;

	bool PreferencesCache::_reservedFlag13;
	bool PreferencesCache::_reservedFlag31;
	float PreferencesCache::_reservedFloat;

	PreferencesCache::EpisodeEndMap PreferencesCache::_episodeEnd;
	PreferencesCache::EpisodeContinueMap PreferencesCache::_episodeContinue;
	PreferencesCache::UnreadFile PreferencesCache::_unreadFile;
	std::uint8_t PreferencesCache::_unreadVersion;
	bool PreferencesCache::_bodyEndedEarly;

	// Defined after every member above, so that they are constructed when it runs: the defaults have
	// one home, RestoreDefaults(), which Initialize() runs again.
	const bool PreferencesCache::_defaultsRestored = (RestoreDefaults(), true);

	// First runs before main(), so it should not lean on static objects of other source files,
	// whose construction order is not fixed. It resets more than user options: the player and
	// server identifiers, the configuration path and all episode progress go too.
	void PreferencesCache::RestoreDefaults()
	{
		EnableFullscreen = false;
		ShowPerformanceMetrics = 0;
		KeepAspectRatioForCinematics = false;
		ShowPlayerTrails = true;
		LowWaterQuality = false;
		UnalignedViewport = false;
		PreferVerticalSplitscreen = false;
		PreferZoomOut = true;
		EnableReforgedGameplay = false;
		EnableLedgeClimbing = true;
		WeaponWheel = 1;
		EnableRgbLights = true;
		AllowLevelScripts = true;
		EnableDiscordIntegration = true;
		TutorialCompleted = false;
		// Zeroing the whole buffer makes GetLanguage() return an empty view.
		std::memset(Language, 0, sizeof(Language));
		ResumeOnStart = false;
		EnableReforgedHUD = false;
		EnableReforgedMainMenu = false;
		ToggleRunAction = false;
		AllowCheats = false;
		BackgroundDithering = true;
		PlayStationExtendedSupport = false;
		SwitchToNewWeapon = true;
		EnableContinuousJump = true;
		BlurEffects = true;
		TouchJoystick = false;
		ShowMinimap = true;
		EnableReforgedCamera = false;
		ShowAllWeaponWheelSlots = false;
		RescaleMode = 0;
		MasterVolume = 0.7f;
		SfxVolume = 0.8f;
		MusicVolume = 0.4f;
		GamepadButtonLabels = 0;
		GamepadRumble = 1;
		OverwriteEpisodeEnd = 0;
		UniquePlayerID = {};
		PlayerName = String();
		UniqueServerID = {};
		LightingResolution = 100;
		// Works during static initialization as well, because its table is a compile-time
		// constant.
		ResetTouchControls();
		PlayerColors = 0;
		ApplyCustomColors = 2;
		RenderingResolution = 100;
		ParticleQuality = 2;
		OutputFrequency = 0;
		std::memset(SafeAreaMargins, 0, sizeof(SafeAreaMargins));

		ConfigPath = String();
		FirstRun = false;
		_unreadFile = UnreadFile::None;
		_unreadVersion = 0;
		_bodyEndedEarly = false;
		MaxFps = -1;
		BypassCache = false;
		AllowCheatsLives = false;
		AllowCheatsUnlock = false;

		_reservedFlag13 = false;
		_reservedFlag31 = true;
		_reservedFloat = 0.0f;

		// Clearing the maps destroys their entries, so pointers obtained earlier from
		// GetEpisodeEnd() or GetEpisodeContinue() must not be used after this.
		_episodeEnd.clear();
		_episodeContinue.clear();
	}

	String PreferencesCache::GetDefaultPlayerName()
	{
		String richPresenceName;
		UI::DiscordRpcClient& client = UI::DiscordRpcClient::Get();
		// With the integration switched off, the display name is ignored even while the client is
		// connected.
		if (EnableDiscordIntegration && client.IsConnected()) {
			richPresenceName = client.GetUserDisplayName();
		}
		// Repeats the first two checks of ChooseDefaultPlayerName() so that the application is
		// asked for the system user name only when neither better source has one.
		if (!richPresenceName.empty() || !PlayerName.empty()) {
			return ChooseDefaultPlayerName(richPresenceName, {});
		}
		const String userName = Vorn::GetApplication().GetUserName();
		return ChooseDefaultPlayerName({}, userName);
	}

	// The first non-empty source wins: rich presence name, stored PlayerName, system user name,
	// generated name. Both outside names come in as arguments, so the order can be exercised
	// without a client or an application.
	String PreferencesCache::ChooseDefaultPlayerName(StringView richPresenceName, StringView operatingSystemUserName)
	{
		if (!richPresenceName.empty()) {
			return String(richPresenceName);
		}
		if (!PlayerName.empty()) {
			return PlayerName;
		}
		if (!operatingSystemUserName.empty()) {
			return String(operatingSystemUserName);
		}
		// Bytes 0xAB and 0xCD at positions 14 and 15 give "Player abcd". The casts make the bytes
		// format as numbers, not as characters.
		return Haxel::format("Player {:.2x}{:.2x}", std::uint32_t(UniquePlayerID.Bytes[14]), std::uint32_t(UniquePlayerID.Bytes[15]));
	}

	void PreferencesCache::ResetTouchControls()
	{
		// Movement pad, fire, jump, run, change weapon, menu, console.
		static constexpr TouchButtonInfo Defaults[TouchButtonsCount] = {
			{7.0f, 36.0f, 1.0f, 0},
			{138.0f, 14.0f, 1.0f, 1},
			{69.0f, 43.0f, 1.0f, 1},
			{0.0f, 58.0f, 1.0f, 1},
			{66.0f, 115.0f, 1.0f, 1},
			{7.0f, 7.0f, 1.0f, 3},
			{7.0f, 7.0f, 1.0f, 2},
		};
		// Replaces every button's entry, so any customised layout is lost.
		for (std::int32_t i = 0; i < TouchButtonsCount; i++) {
			TouchButtons[i] = Defaults[i];
		}
	}

	// The view points into Language itself, so a later SetLanguage() changes what it shows; copy
	// it to keep it. The scan stops at the buffer's size even if no zero byte is found.
	StringView PreferencesCache::GetLanguage() noexcept
	{
		std::size_t length = 0;
		while (length < std::size_t(LanguageSize) && Language[length] != '\0') {
			length++;
		}
		return StringView(Language, length);
	}

	// The buffer is cleared before the copy, so the argument must not be a view from
	// GetLanguage().
	void PreferencesCache::SetLanguage(StringView code) noexcept
	{
		// The last byte stays zero: the code has five characters at most.
		std::memset(Language, 0, sizeof(Language));
		// A five-character code such as "pt_BR" is stored whole; a longer one is silently cut to
		// its first five characters.
		const std::size_t length = (code.size() < std::size_t(LanguageSize) ? code.size() : std::size_t(LanguageSize) - 1);
		// An empty view may carry a null pointer, which memcpy() must not be given even for zero
		// bytes.
		if (length > 0) {
			std::memcpy(Language, code.data(), length);
		}
	}

	bool PreferencesCache::IsLanguageCodeSafe(StringView code) noexcept
	{
		// Emptiness is tested separately because an empty code would otherwise name a file called
		// just ".mo".
		return !code.empty() && IsSafeContentName(code);
	}

	// Returns true at the first catalogue that loads; one that exists but fails to load does not
	// end the search.
	bool PreferencesCache::TryLoadLanguage(StringView code)
	{
		// The code becomes part of a file path below, so this check has to come before any path is
		// built.
		if (!IsLanguageCodeSafe(code)) {
			LOGW("Language \"{}\" is refused: its catalogue would lie outside the translation folders", code);
			return false;
		}

		const ContentResolver& resolver = ContentResolver::Get();
		const String fileName = String::concatenate(code, StringView(".mo"));
		// The order is the priority: a catalogue in the user's folder overrides the cached one,
		// which overrides the one in the content folder.
		const StringView roots[] = {resolver.GetUserContentPath(), resolver.GetCachePath(), resolver.GetContentPath()};
		for (std::size_t i = 0; i < std::size(roots); i++) {
			// No user content folder: nothing to look at there (the relative path would mean the working directory).
			if (i == 0 && roots[i].empty()) {
				continue;
			}
			// For "de" this gives "Translations/de.mo" below the current root.
			const String path = FileSystem::CombinePath({roots[i], "Translations", fileName});
			// A catalogue missing from a folder is expected; only one that exists is worth a message.
			if (FileSystem::IsReadableFile(path) && Vorn::I18n::Get().LoadFromFile(path)) {
				return true;
			}
		}
		return false;
	}
}
