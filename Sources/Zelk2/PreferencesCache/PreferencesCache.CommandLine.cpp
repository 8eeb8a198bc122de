// Start-up of the settings: where the configuration lives, the log file, reading the file or
// starting afresh, the language of a first start and the switches that override stored settings.

#include "Zelk2/PreferencesCache/PreferencesCache.h"

#include "Shared/Base/Log.h"
#include "Shared/Containers/StringUtils.h"
#include "Shared/IO/FileSystem.h"
#include "Vorn/AppConfiguration.h"
#include "Vorn/Application.h"
#include "Vorn/Base/I18n.h"
#include "Vorn/Base/Random.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/UI/ControlScheme.h"

#include <cstdlib>
#include <cstring>
#include <limits>

using namespace Haxel::Containers;
using namespace Haxel::Containers::StringUtils;
using Haxel::IO::FileSystem;

namespace Zelk2
{
	namespace
	{
		constexpr StringView LogFileSwitch = "/log:file";
		constexpr StringView MaxFpsSwitch = "/max-fps:";
		constexpr StringView LogFileName = "Zelk2.log";
		/** The batch size of "/gpu-workaround fixed-batch-size", for drivers that mishandle larger batches. */
		constexpr std::uint32_t WorkaroundBatchSize = 10;

		/** A variable's value when it is set and not empty; an empty view otherwise. */
		StringView environmentValue(const char* name)
		{
			const char* value = std::getenv(name);
			return (value != nullptr ? StringView(value, std::strlen(value), StringViewFlags::NullTerminated) : StringView());
		}

		/** The leading decimal digits of `text`, saturated at the largest int32; false when there are none. */
		bool parseDecimal(StringView text, std::int32_t& value)
		{
			std::int64_t result = 0;
			std::size_t i = 0;
			for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
				result = std::min<std::int64_t>(result * 10 + (text[i] - '0'), std::numeric_limits<std::int32_t>::max());
			}
			value = std::int32_t(result);
			return i > 0;
		}
	}

	void PreferencesCache::EnsureFolder(StringView folder)
	{
		if (!folder.empty() && !FileSystem::CreateDirectories(folder)) {
			LOGW("Cannot create directory \"{}\"", folder);
		}
	}

	void PreferencesCache::Initialize(Vorn::AppConfiguration& config)
	{
		RestoreDefaults();
		const auto& arguments = config.argv;
		const std::size_t count = arguments.size();

		// Pass 1: where the configuration lives, and whether to forget it.
		ConfigPath = ConfigFileName;
		bool pathGiven = false;
		bool resetConfig = false;
		for (std::size_t i = 0; i < count; i++) {
			if (arguments[i] == StringView("/config")) {
				if (i + 1 < count) {
					i++;
					if (!arguments[i].empty()) {
						ConfigPath = arguments[i];
						pathGiven = true;
					}
				}
			} else if (arguments[i] == StringView("/reset-config")) {
				resetConfig = true;
			}
		}
		// A "Zelk2.config" in the working directory is taken as it is (a portable set-up); otherwise
		// the file lives in the user's configuration folder.
		if (!pathGiven && !FileSystem::IsReadableFile(ConfigPath)) {
			const String folder = FileSystem::GetConfigPath(ConfigFolderName);
			if (!folder.empty()) {
				ConfigPath = FileSystem::CombinePath(folder, ConfigFileName);
			}
		}
		const String configFolder = String(FileSystem::GetDirectoryName(ConfigPath));

		// Pass 2: the log file, as early as possible so that it holds the rest of the start-up.
		for (std::size_t i = 0; i < count; i++) {
			const StringView argument = arguments[i];
			const bool defaultLog = (argument == LogFileSwitch);
			if (!defaultLog && !(argument.hasPrefix(LogFileSwitch) && argument.size() > LogFileSwitch.size() && argument[LogFileSwitch.size()] == ':')) {
				continue;
			}
			EnsureFolder(configFolder);
			const StringView path = (defaultLog ? StringView() : argument.exceptPrefix(LogFileSwitch.size() + 1));
			if (path.empty()) {
				Vorn::GetApplication().AttachLogFile(FileSystem::CombinePath(configFolder, LogFileName), true);
			} else {
				const String fullPath = FileSystem::CombinePath(configFolder, path);
				const StringView logFolder = FileSystem::GetDirectoryName(fullPath);
				EnsureFolder(logFolder);
				Vorn::GetApplication().AttachLogFile(fullPath, false);
			}
		}

		// The file's bindings, if any, replace the defaults.
		UI::ControlScheme::Reset();

		if (resetConfig || !ReadConfigurationFile()) {
			FirstRun = true;
			ResetTouchControls();
			UniquePlayerID = Vorn::Random().NextUuid();
			UniqueServerID = Vorn::Random().NextUuid();
			PlayerName = GetDefaultPlayerName();

			ChooseLanguageFromEnvironment();

			EnsureFolder(configFolder);
			const StringView sourcePath = ContentResolver::Get().GetSourcePath();
			EnsureFolder(sourcePath);

			if (environmentValue("SteamDeck") == StringView("1")) {
				GamepadButtonLabels = 3;
			}
		}

		// Pass 3: switches that override stored settings for this run; they are saved only when
		// something else saves.
		for (std::size_t i = 0; i < count; i++) {
			const StringView argument = arguments[i];
			std::int32_t value;
			if (argument == StringView("/bypass-cache")) {
				BypassCache = true;
			} else if (argument == StringView("/cheats")) {
				AllowCheats = true;
			} else if (argument == StringView("/cheats-lives")) {
				AllowCheatsLives = true;
			} else if (argument == StringView("/cheats-unlock")) {
				AllowCheatsUnlock = true;
			} else if (argument == StringView("/fullscreen")) {
				EnableFullscreen = true;
			} else if (argument == StringView("/windowed")) {
				EnableFullscreen = false;
			} else if (argument == StringView("/no-vsync")) {
				if (MaxFps == -1) {
					MaxFps = 0;
				}
			} else if (argument.hasPrefix(MaxFpsSwitch)) {
				if (parseDecimal(argument.exceptPrefix(MaxFpsSwitch.size()), value) && value != 0) {
					MaxFps = std::max(value, MinFrameLimit);
				}
			} else if (argument == StringView("/gpu-workaround")) {
				// The following argument is looked at again as an argument of its own.
				if (i + 1 < count && arguments[i + 1] == StringView("fixed-batch-size")) {
					config.fixedBatchSize = WorkaroundBatchSize;
				}
			} else if (argument == StringView("/no-rgb")) {
				EnableRgbLights = false;
			} else if (argument == StringView("/no-rescale")) {
				RescaleMode = 0;
			} else if (argument == StringView("/mute")) {
				MasterVolume = 0.0f;
			} else if (argument == StringView("/reset-controls")) {
				UI::ControlScheme::Reset();
			}
		}
	}

	void PreferencesCache::ChooseLanguageFromEnvironment()
	{
		StringView value;
		for (const char* name : {"LANG", "LC_ALL", "LC_MESSAGES"}) {
			const StringView candidate = environmentValue(name);
			if (!candidate.empty() && !equalsIgnoreCase(candidate, StringView("C"))) {
				value = candidate;
				break;
			}
		}
		if (value.empty()) {
			return;
		}

		// de_DE.UTF-8 and de_DE@euro name the language de_DE.
		for (std::size_t i = 0; i < value.size(); i++) {
			if (value[i] == '.' || value[i] == '@') {
				value = value.prefix(i);
				break;
			}
		}
		if (value.empty() || equalsIgnoreCase(value, StringView("C"))) {
			return;
		}

		String candidate = lowercase(value);
		replaceAllInPlace(candidate, '_', '-');

		// English is built in: there is no catalogue to look for.
		if (candidate.size() < std::size_t(LanguageSize)) {
			if (candidate == StringView("en")) {
				return;
			}
			if (TryLoadLanguage(candidate)) {
				SetLanguage(candidate);
				return;
			}
		}
		const StringView language = Vorn::I18n::TryRemoveLanguageSpecifiers(candidate);
		if (language != StringView(candidate) && !language.empty() && language.size() < std::size_t(LanguageSize)) {
			if (language == StringView("en")) {
				return;
			}
			if (TryLoadLanguage(language)) {
				SetLanguage(language);
			}
		}
	}
}
