#pragma once

// The user's settings: video, sound, controls, gameplay, the player's identity, the touch layout,
// the safe-area margins and each episode's progress. Each concern has its own source file:
// - members, defaults, player name, touch layout: PreferencesCache.cpp
// - episode records: PreferencesCache.Episodes.cpp
// - the configuration file: PreferencesCache.Configuration.cpp
// - start-up from the command line and the environment: PreferencesCache.CommandLine.cpp

#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Base/HashMap.h"
#include "Vorn/Base/Uuid.h"

#include <cstdint>
#include <type_traits>

namespace Haxel::IO
{
	class Stream;
}

namespace Vorn
{
	class AppConfiguration;
}

namespace Zelk2
{
	/** One on-screen touch button. */
	struct TouchButtonInfo
	{
		/** Distance in view units from the anchoring edge. */
		float X;
		float Y;
		/** Size factor, 0.5 to 3.0. */
		float Scale;
		/** The anchoring corner, interpreted by the HUD (0 to 3). */
		std::uint8_t Alignment;
	};

#pragma pack(push, 1)
	/**
		What the player achieved in one episode: its completion record, or (as the head of an
		EpisodeContinuationState) where a game under way stands. 64 bytes, the same in memory and in the
		configuration file.
	*/
	struct EpisodeEndState
	{
		/** Bits of Flags. */
		static constexpr std::uint8_t FlagCompleted = 0x01;
		static constexpr std::uint8_t FlagCheatsUsed = 0x02;

		std::uint8_t Flags;
		/** Upper four bits the character, lower four bits the difficulty (1 easy, 2 normal, 3 hard). */
		std::uint8_t PlayerTypeAndDifficulty;
		std::uint8_t Lives;
		std::uint8_t Reserved1;
		std::int32_t Score;
		std::int16_t Reserved2;
		std::uint64_t ElapsedMilliseconds;
		std::int32_t Gems[4];
		/** Per weapon, in 1/256 units. */
		std::uint16_t Ammo[10];
		std::uint8_t WeaponUpgrades[10];
	};
#pragma pack(pop)

	static_assert(sizeof(EpisodeEndState) == 64 && std::is_trivially_copyable_v<EpisodeEndState>, "stored as 64 raw bytes");

	/** A single-player game of an episode under way: its state and the level to continue at (the level's name within the episode). */
	struct EpisodeContinuationState : EpisodeEndState
	{
		Haxel::Containers::String LevelName;
	};

	/**
		The static settings store, never instantiated. Every member holds its default until
		Initialize() runs in the root controller's pre-initialisation; from then on screens read and
		change the members directly and call Save() afterwards. No lock guards them: they are written
		on the main thread, and the start-up thread, which starts after Initialize(), only reads
		Language and BypassCache.
	*/
	class PreferencesCache
	{
	public:
		static constexpr std::int32_t TouchButtonsCount = 7;
		/** Bytes of Language: up to five characters and zero padding. */
		static constexpr std::int32_t LanguageSize = 6;
		/** The name of the configuration file. */
		static constexpr const char ConfigFileName[] = "Zelk2.config";
		/** The program's folder under the user's configuration folder. */
		static constexpr const char ConfigFolderName[] = "Zelk\xc2\xb2 Solvane";
		/** The configuration revision Save() writes; every earlier one is read. */
		static constexpr std::uint8_t FileVersion = 19;

		// Limits of the settings with a range.
		static constexpr std::uint8_t MinLightingResolution = 10;
		static constexpr std::uint8_t MinRenderingResolution = 25;
		static constexpr std::uint8_t MaxResolutionPercent = 100;
		static constexpr std::int32_t MinOutputFrequency = 8000;
		static constexpr std::int32_t MaxOutputFrequency = 48000;
		static constexpr std::uint16_t MaxSafeAreaMargin = 300;
		static constexpr float MinTouchButtonScale = 0.5f;
		static constexpr float MaxTouchButtonScale = 3.0f;
		/** The lowest frame limit "/max-fps:" sets. */
		static constexpr std::int32_t MinFrameLimit = 24;
		/** Bits of RescaleMode: the upscaling filter in the low four, antialiasing in bit 7. */
		static constexpr std::int32_t RescaleModeTypeMask = 0x0F;
		static constexpr std::int32_t RescaleModeUseAntialiasing = 0x80;

		// ---- Saved in the configuration file ------------------------------------------------------

		static bool EnableFullscreen;
		/** 0 off, 1 basic, 2 detailed. */
		static std::uint8_t ShowPerformanceMetrics;
		static bool KeepAspectRatioForCinematics;
		static bool ShowPlayerTrails;
		static bool LowWaterQuality;
		static bool UnalignedViewport;
		/** Split-screen views side by side rather than stacked. */
		static bool PreferVerticalSplitscreen;
		static bool PreferZoomOut;
		/** The enhanced rules instead of the legacy ones. */
		static bool EnableReforgedGameplay;
		static bool EnableLedgeClimbing;
		/** 0 disabled, 1 enabled, 2 enabled with ammo count. */
		static std::uint8_t WeaponWheel;
		/** Keyboard lighting effects. */
		static bool EnableRgbLights;
		/** When false the level handler does not look for a level's script file at all. */
		static bool AllowLevelScripts;
		static bool EnableDiscordIntegration;
		/** Set once a local game reached a level of an episode other than its first; until then the first level plays the tutorial first. */
		static bool TutorialCompleted;
		/** A lower-case code such as "de" or "pt-br", zero padded; empty means the built-in English texts. */
		static char Language[LanguageSize];
		/** The game was suspended with a level running; the next start resumes the saved state. */
		static bool ResumeOnStart;
		static bool EnableReforgedHUD;
		static bool EnableReforgedMainMenu;
		/** The run action toggles instead of being held. */
		static bool ToggleRunAction;
		/** Cheat codes are accepted in levels. */
		static bool AllowCheats;
		static bool BackgroundDithering;
		/** Rumble on PlayStation 4 gamepads is requested from the application. */
		static bool PlayStationExtendedSupport;
		/** A newly collected weapon is selected. */
		static bool SwitchToNewWeapon;
		/** Holding jump jumps again on landing. */
		static bool EnableContinuousJump;
		static bool BlurEffects;
		/** The on-screen movement control acts as a joystick. */
		static bool TouchJoystick;
		static bool ShowMinimap;
		static bool EnableReforgedCamera;
		static bool ShowAllWeaponWheelSlots;
		/** One byte: the upscaling filter (0 none, 1 HQ2×, 2 3×BRZ, 3-5 CRT, 6 monochrome, 7 SABR, 8 CleanEdge) and bit 7 antialiasing. */
		static std::int32_t RescaleMode;
		/** 0.0 to 1.0, stored as a byte (value × 255). */
		static float MasterVolume;
		static float SfxVolume;
		static float MusicVolume;
		/** Button glyphs: 0 Xbox, 1 PlayStation, 2 PlayStation (legacy), 3 Steam Deck, 4 Switch, 5 Nintendo 64. */
		static std::uint8_t GamepadButtonLabels;
		/** 0 disabled, 1 weak, 2 strong. */
		static std::uint8_t GamepadRumble;
		/** When an episode's completion record is replaced: 0 always, 1 without cheats only, 2 with a higher score only. */
		static std::uint8_t OverwriteEpisodeEnd;
		/** A version-7 UUID identifying this installation's player; peers recognise the player by it. */
		static Vorn::Uuid UniquePlayerID;
		static Haxel::Containers::String PlayerName;
		/** A version-7 UUID identifying the servers this installation creates. */
		static Vorn::Uuid UniqueServerID;
		/** Percent, 10 to 100. */
		static std::uint8_t LightingResolution;
		/** Movement pad, fire, jump, run, change weapon, menu, console. */
		static TouchButtonInfo TouchButtons[TouchButtonsCount];
		/** Four 8-bit colour choices from the lowest byte: primary fur, secondary fur, weapon, miscellaneous. */
		static std::uint32_t PlayerColors;
		/** Where the custom colours apply: 0 online only, 1 also the first local player, 2 all local players. */
		static std::uint8_t ApplyCustomColors;
		/** Percent, 25 to 100. */
		static std::uint8_t RenderingResolution;
		/** 0 off, 1 low, 2 high (a larger value acts as high). */
		static std::uint8_t ParticleQuality;
		/** Hz; 0 leaves the device's choice, otherwise 8000 to 48000. */
		static std::int32_t OutputFrequency;
		/** Left, top, right, bottom in thousandths of the view size, 0 to 300. */
		static std::uint16_t SafeAreaMargins[4];

		// ---- Not saved ------------------------------------------------------------------------

		/** Where Save() writes; chosen by Initialize(). */
		static Haxel::Containers::String ConfigPath;
		/**
			No configuration was read at start-up (first start, unusable file or "/reset-config"); cleared
			by Save(). An unusable file is not lost: the first save keeps it as "<ConfigPath>.bak".
		*/
		static bool FirstRun;
		/** -1 vertical synchronisation; 0 neither synchronisation nor limit; above 0 the frame limit (at least 24). */
		static std::int32_t MaxFps;
		/** The start-up cache check is skipped. */
		static bool BypassCache;
		/** Games started from the menu begin with 255 lives and count as cheated. */
		static bool AllowCheatsLives;
		/** Every episode counts as unlocked. */
		static bool AllowCheatsUnlock;

		PreferencesCache() = delete;

		/**
			Prepares the settings at start-up, once, on the main thread before any other thread runs:
			chooses the configuration file from the command line, attaches a log file when asked, reads
			the file (or starts afresh with new identifiers and the environment's language) and applies
			the command-line switches. May set the fixed batch size of `config`. Never fails.
		*/
		static void Initialize(Vorn::AppConfiguration& config);
		/**
			Writes every saved setting to ConfigPath, replacing the file only once the new one is
			complete; the file is readable by its owner only, since it holds the player's id. A file
			that start-up could not read whole (not a configuration, a later revision, a body that ends
			early) is kept beside the new one first; temporary files that interrupted saves left are
			removed. Failures are logged and the settings stay in memory. Main thread.
		*/
		static void Save();

		/**
			Reads a configuration from the stream's current position: the header and the compressed
			body of any revision up to FileVersion. False (nothing changed) when the header is not one;
			a body that ends early keeps what was read and defaults the rest, with a warning.
			Initialize() reads the file through it; `name` names the file in messages.
		*/
		static bool ReadConfiguration(Haxel::IO::Stream& stream, Haxel::Containers::StringView name);

		/** The name the player goes by when nothing else is known. */
		static Haxel::Containers::String GetDefaultPlayerName();
		/**
			The choice of GetDefaultPlayerName() with its outside sources given: the rich-presence user
			name (when the integration is enabled and connected, else empty), then PlayerName, then the
			operating system's user name, then "Player " and the last two bytes of UniquePlayerID in hex.
		*/
		static Haxel::Containers::String ChooseDefaultPlayerName(Haxel::Containers::StringView richPresenceName,
			Haxel::Containers::StringView operatingSystemUserName);
		/** Restores the default touch layout. */
		static void ResetTouchControls();

		/**
			Loads the translation catalogue "<code>.mo" from "Translations" under the user content, the
			cache and the content folders, the first that loads. A code that is absolute or contains ".."
			is refused, so a catalogue is never read from outside those folders. True when one loaded.
		*/
		static bool TryLoadLanguage(Haxel::Containers::StringView code);
		/** Language up to its first zero byte. */
		static Haxel::Containers::StringView GetLanguage() noexcept;

		// ---- Episode progress -----------------------------------------------------------------
		// Looked up by exact name, then by the first name equal ignoring ASCII case. A returned
		// pointer is valid until the next insertion into or removal from the same map. Nothing is
		// saved here: the caller calls Save() after changing records.

		/** The completion record of an episode; with `createIfNotFound` a zeroed record is added when there is none, else null. */
		static EpisodeEndState* GetEpisodeEnd(Haxel::Containers::StringView episodeName, bool createIfNotFound = false);
		/** The continuation record of an episode, like GetEpisodeEnd(). */
		static EpisodeContinuationState* GetEpisodeContinue(Haxel::Containers::StringView episodeName, bool createIfNotFound = false);
		/** Removes a continuation record; an empty name and "unknown" (any case) change nothing. */
		static void RemoveEpisodeContinue(Haxel::Containers::StringView episodeName);

		// ---- Device description ---------------------------------------------------------------

		/**
			The token that identifies this machine to the game's web services: the host name, the
			operating system's name, the platform and the processor's vector extensions on one line,
			in URL-safe Base64 so that it can be put into a query as it is. Computed afresh on every
			call; touches no shared state, so any thread may call it.
		*/
		static Haxel::Containers::String GetDeviceDescription();
		/**
			The operating system's name from an os-release file: the value of its first "PRETTY_NAME="
			line, unquoted, without a trailing parenthesised part. Empty when there is no such line or
			the name is shorter than two characters. Reads at most MaxOsReleaseSize bytes.
		*/
		static Haxel::Containers::String ReadOperatingSystemName(Haxel::IO::Stream& osRelease);
		/** Test seam: the os-release files GetDeviceDescription() reads, tried in order; null restores "/etc/os-release" and "/usr/lib/os-release". */
		static void SetOsReleasePaths(const char* primary, const char* fallback);
		/** More of an os-release file is never read: the real ones are a few hundred bytes. */
		static constexpr std::int64_t MaxOsReleaseSize = 65536;

	private:
		using EpisodeEndMap = Vorn::HashMap<Haxel::Containers::String, EpisodeEndState>;
		using EpisodeContinueMap = Vorn::HashMap<Haxel::Containers::String, EpisodeContinuationState>;

		/** Every member, the episode records and the kept file fields back to their defaults. */
		static void RestoreDefaults();
		/** Makes a folder the program writes into, with its parents; a failure is logged, and the write that follows reports its own. */
		static void EnsureFolder(Haxel::Containers::StringView folder);
		/** The first start's language choice from LANG, LC_ALL and LC_MESSAGES. */
		static void ChooseLanguageFromEnvironment();
		/** False for a code that could name a file outside the translation folders: absolute, or with "..". */
		static bool IsLanguageCodeSafe(Haxel::Containers::StringView code) noexcept;
		static void SetLanguage(Haxel::Containers::StringView code) noexcept;
		/**
			Reads ConfigPath; false when it is missing or not a configuration this program reads. A file
			that is there but was not read whole is marked to be kept by the next Save().
		*/
		static bool ReadConfigurationFile();
		/**
			Before a save replaces it: renames the configuration file that was not read whole to a free
			"<ConfigPath>.bak" name (".bak.2", ".bak.3" and so on when taken), with a warning naming
			both. False, logged, when the file cannot be kept: the save must not replace it then.
		*/
		static bool KeepUnreadFile();
		/** Removes the temporary files beside ConfigPath that saves of processes no longer running left behind. */
		static void RemoveLeftoverTemporaryFiles();
		/** Writes the header and the body to a stream; false when any byte was refused. */
		static bool WriteConfiguration(Haxel::IO::Stream& stream);

		// Fields of the file that mean nothing to the game: read, kept and written back unchanged.
		static bool _reservedFlag13;
		static bool _reservedFlag31;
		static float _reservedFloat;

		static EpisodeEndMap _episodeEnd;
		static EpisodeContinueMap _episodeContinue;

		/** Why the file at ConfigPath was not read whole, so that the next Save() keeps it. */
		enum class UnreadFile : std::uint8_t
		{
			None,
			/** Not a configuration, or not readable at all. */
			Unreadable,
			/** A configuration of a later revision than FileVersion. */
			Newer,
			/** A configuration whose body ends early. */
			Incomplete,
		};
		static UnreadFile _unreadFile;
		/** The revision of a Newer file. */
		static std::uint8_t _unreadVersion;
		/** Set by ReadConfiguration() when the body ended early. */
		static bool _bodyEndedEarly;

		/** Runs RestoreDefaults() during static initialisation, after every member above was constructed. */
		static const bool _defaultsRestored;
	};
}
