// The configuration file: a raw header, then a raw-deflate body holding the flag word and every
// saved setting, the control bindings and the episode records. Every revision since the first is
// read, with the settings a revision lacks left at their defaults; only the newest is written.

#include "Zelk2/PreferencesCache/PreferencesCache.h"

#include "Shared/Base/Format.h"
#include "Shared/Base/Log.h"
#include "Shared/Containers/SmallVector.h"
#include "Shared/IO/Compression/DeflateStream.h"
#include "Shared/IO/FileStream.h"
#include "Shared/IO/FileSystem.h"
#include "Vorn/Base/Random.h"
#include "Zelk2/ContentFileHeader.h"
#include "Zelk2/UI/ControlScheme.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace Haxel::Containers;
using Haxel::IO::FileSystem;
using Haxel::IO::Stream;
using Zelk2::UI::ControlScheme;
using Zelk2::UI::MappingTarget;

namespace Zelk2
{
	namespace
	{
		constexpr std::int32_t FileBufferSize = 8192;
		constexpr std::int32_t CompressionLevel = 9;
		/** The size of an episode record as this program writes it. */
		constexpr std::uint16_t EpisodeRecordSize = std::uint16_t(sizeof(EpisodeEndState));
		/** The code of the Escape key, which the first player's Menu action always keeps. */
		constexpr std::uint32_t MenuKeyCode = 3;
		/** Names stored with a one-byte length. */
		constexpr std::size_t MaxShortStringLength = 255;

		// Bits of the flag word that do not map one to one onto a setting.
		constexpr std::uint64_t PerformanceMetricsBit = 1ull << 1;
		constexpr std::uint64_t WeaponWheelBit = 1ull << 10;
		constexpr std::uint64_t WeaponWheelWithAmmoBit = 1ull << 15;
		constexpr std::uint64_t LanguageBit = 1ull << 17;
		constexpr std::uint64_t DetailedPerformanceMetricsBit = 1ull << 34;

		constexpr bool hasBit(std::uint64_t flags, std::uint32_t bit)
		{
			return (flags & (std::uint64_t{1} << bit)) != 0;
		}

		/**
			Reads the inflated body field by field. Once a field cannot be read whole, the body has
			ended: that field and every later one are left alone, so they keep their defaults.
		*/
		class BodyReader
		{
		public:
			explicit BodyReader(Stream& stream) : _stream(stream), _ended(false) {}

			bool HasEnded() const noexcept { return _ended; }

			bool ReadBytes(void* destination, std::size_t size)
			{
				if (_ended) {
					return false;
				}
				if (size != 0 && _stream.ReadFully(destination, std::int64_t(size)) != std::int64_t(size)) {
					_ended = true;
					return false;
				}
				return true;
			}

			template<class T>
			bool Read(T& value)
			{
				T read{};
				if (!ReadBytes(&read, sizeof(T))) {
					return false;
				}
				value = read;
				return true;
			}

			/** 7 bits per byte, low group first; groups past 32 bits are consumed and ignored. */
			bool ReadVariableUint32(std::uint32_t& value)
			{
				std::uint32_t result = 0;
				std::uint32_t shift = 0;
				while (true) {
					std::uint8_t byte;
					if (!Read(byte)) {
						return false;
					}
					if (shift < 32) {
						result |= std::uint32_t(byte & 0x7F) << shift;
						shift += 7;
					}
					if ((byte & 0x80) == 0) {
						break;
					}
				}
				value = result;
				return true;
			}

			bool Skip(std::uint64_t size)
			{
				std::uint8_t scratch[256];
				while (size > 0) {
					const std::size_t piece = std::size_t(std::min<std::uint64_t>(size, sizeof(scratch)));
					if (!ReadBytes(scratch, piece)) {
						return false;
					}
					size -= piece;
				}
				return true;
			}

			/**
				A text of `length` bytes. Taken in pieces, so that a hostile length costs no more memory
				than the body really holds.
			*/
			bool ReadString(std::uint32_t length, String& value)
			{
				SmallVector<char, 256> text;
				char piece[1024];
				std::uint32_t left = length;
				while (left > 0) {
					const std::uint32_t size = std::min<std::uint32_t>(left, sizeof(piece));
					if (!ReadBytes(piece, size)) {
						return false;
					}
					text.append(piece, piece + size);
					left -= size;
				}
				value = String(text.data(), text.size());
				return true;
			}

		private:
			Stream& _stream;
			bool _ended;
		};

		/** `text` cut to at most MaxShortStringLength bytes, never inside a UTF-8 sequence. */
		StringView cutShortString(StringView text)
		{
			if (text.size() <= MaxShortStringLength) {
				return text;
			}
			std::size_t length = MaxShortStringLength;
			// A continuation byte at the cut means a sequence would be split: the cut moves before its lead byte.
			while (length > 0 && (std::uint8_t(text[length]) & 0xC0) == 0x80) {
				length--;
			}
			return text.prefix(length);
		}

		/** Writes one byte of length and the bytes of a name cut by cutShortString(). */
		void writeShortString(Haxel::IO::Compression::DeflateWriter& writer, StringView text)
		{
			const StringView cut = cutShortString(text);
			writer.WriteValue(std::uint8_t(cut.size()));
			writer.Write(cut.data(), std::int64_t(cut.size()));
		}

		std::uint8_t volumeToByte(float volume)
		{
			return std::uint8_t(std::clamp(volume, 0.0f, 1.0f) * 255.0f);
		}

		std::int16_t coordinateToInt16(float value)
		{
			// Clamped first: converting a float that does not fit is undefined.
			return std::int16_t(std::clamp(value, -32768.0f, 32767.0f));
		}

		std::uint8_t scaleToByte(float scale)
		{
			// Rounded, not truncated: a scale read from a byte must give that byte again, or every
			// start and save would shrink the button a little.
			const float fraction = (scale - PreferencesCache::MinTouchButtonScale) / (PreferencesCache::MaxTouchButtonScale - PreferencesCache::MinTouchButtonScale);
			return std::uint8_t(std::lround(std::clamp(fraction, 0.0f, 1.0f) * 255.0f));
		}

		float byteToScale(std::uint8_t value)
		{
			return value / 255.0f * (PreferencesCache::MaxTouchButtonScale - PreferencesCache::MinTouchButtonScale) + PreferencesCache::MinTouchButtonScale;
		}

		/**
			The bindings block: a player count, an action count and a counted list of codes per
			player and action. A list replaces the current one only where both indexes are known and
			the file is new enough for its codes to mean what they mean today.
		*/
		void readControlBindings(BodyReader& body, std::uint8_t version)
		{
			std::uint8_t playerCount = 0;
			std::uint8_t actionCount = 0;
			if (!body.Read(playerCount) || !body.Read(actionCount)) {
				return;
			}
			for (std::uint32_t p = 0; p < playerCount; p++) {
				for (std::uint32_t a = 0; a < actionCount; a++) {
					std::uint8_t count = 0;
					std::uint32_t codes[255];
					if (!body.Read(count) || !body.ReadBytes(codes, std::size_t(count) * sizeof(std::uint32_t))) {
						return;
					}
					if (p >= std::uint32_t(ControlScheme::MaxSupportedPlayers) || a >= std::uint32_t(ControlScheme::PlayerActionsCount) || version < 9) {
						continue;
					}
					ControlScheme::MappingList& list = ControlScheme::GetMappings(std::int32_t(p), PlayerAction(a));
					list.clear();
					for (std::uint32_t i = 0; i < count; i++) {
						list.push_back(MappingTarget{codes[i]});
					}
				}
			}
		}

		void writeControlBindings(Haxel::IO::Compression::DeflateWriter& writer)
		{
			writer.WriteValue(std::uint8_t(ControlScheme::MaxSupportedPlayers));
			writer.WriteValue(std::uint8_t(ControlScheme::PlayerActionsCount));
			for (std::int32_t p = 0; p < ControlScheme::MaxSupportedPlayers; p++) {
				for (std::int32_t a = 0; a < ControlScheme::PlayerActionsCount; a++) {
					const ControlScheme::MappingList& list = ControlScheme::GetMappings(p, PlayerAction(a));
					// The count is one byte; no remapping screen offers that many targets.
					const std::size_t count = std::min<std::size_t>(list.size(), 255);
					writer.WriteValue(std::uint8_t(count));
					for (std::size_t i = 0; i < count; i++) {
						writer.WriteValue(list[i].Data);
					}
				}
			}
		}
	}

	bool PreferencesCache::ReadConfigurationFile()
	{
		_unreadFile = UnreadFile::None;
		// A missing file means a first start, which is nothing to report.
		struct stat info;
		if (ConfigPath.empty() || ::lstat(ConfigPath.data(), &info) != 0) {
			return false;
		}
		// Whatever else stands there is the user's: a file this build cannot read (damaged, or
		// written by a newer build) is kept by the first save rather than overwritten with defaults.
		_unreadFile = UnreadFile::Unreadable;
		if (!FileSystem::IsReadableFile(ConfigPath)) {
			return false;
		}
		std::unique_ptr<Haxel::IO::FileStream> file = FileSystem::OpenRead(ConfigPath, FileBufferSize);
		if (!file->IsValid()) {
			return false;
		}
		_bodyEndedEarly = false;
		if (ReadConfiguration(*file, ConfigPath)) {
			_unreadFile = (_bodyEndedEarly ? UnreadFile::Incomplete : UnreadFile::None);
			return true;
		}
		if (file->Seek(0, Haxel::IO::SeekOrigin::Begin) == 0) {
			const ContentFileHeader header = ContentFileHeader::Read(*file);
			if (header.Signature == ContentFileHeader::Magic && header.Type == ContentType::Configuration && header.Version > FileVersion) {
				_unreadFile = UnreadFile::Newer;
				_unreadVersion = std::uint8_t(header.Version);
			}
		}
		return false;
	}

	bool PreferencesCache::KeepUnreadFile()
	{
		struct stat info;
		if (_unreadFile == UnreadFile::None || ::lstat(ConfigPath.data(), &info) != 0) {
			// Nothing to keep (any more).
			_unreadFile = UnreadFile::None;
			return true;
		}
		constexpr std::int32_t MaxBackups = 100;
		String backupPath;
		for (std::int32_t i = 1; i <= MaxBackups; i++) {
			String candidate = (i == 1 ? String::concatenate(StringView(ConfigPath), ".bak") : Haxel::format("{}.bak.{}", ConfigPath, i));
			if (::lstat(candidate.data(), &info) != 0) {
				backupPath = std::move(candidate);
				break;
			}
		}
		if (backupPath.empty() || !FileSystem::Move(ConfigPath, backupPath)) {
			LOGE("Cannot keep the configuration \"{}\" that could not be read; the settings are not saved", ConfigPath);
			return false;
		}
		switch (_unreadFile) {
			case UnreadFile::Newer:
				LOGW("Configuration \"{}\" is of revision {}, written by a newer version; it is kept as \"{}\" and a new one is saved",
					ConfigPath, _unreadVersion, backupPath);
				break;
			case UnreadFile::Incomplete:
				LOGW("Configuration \"{}\" ends early; it is kept as \"{}\" and a new one is saved", ConfigPath, backupPath);
				break;
			default:
				LOGW("Configuration \"{}\" cannot be read; it is kept as \"{}\" and a new one is saved", ConfigPath, backupPath);
				break;
		}
		_unreadFile = UnreadFile::None;
		return true;
	}

	void PreferencesCache::RemoveLeftoverTemporaryFiles()
	{
		// Saves write "<name>.<process id>.tmp" and rename it: one left behind was cut short. The
		// files of a process that still runs may belong to a save in progress and stay.
		const StringView folder = FileSystem::GetDirectoryName(ConfigPath);
		const StringView name = FileSystem::GetFileName(ConfigPath);
		const auto options = FileSystem::EnumerationOptions(
			std::uint32_t(FileSystem::EnumerationOptions::SkipDirectories) | std::uint32_t(FileSystem::EnumerationOptions::SkipSpecial));
		SmallVector<String, 0> leftovers;
		for (const StringView entry : FileSystem::Directory(folder.empty() ? StringView(".") : folder, options)) {
			const StringView entryName = FileSystem::GetFileName(entry);
			if (entryName.size() <= name.size() + 5 || !entryName.hasPrefix(name) || entryName[name.size()] != '.' || !entryName.hasSuffix(".tmp")) {
				continue;
			}
			const StringView digits = entryName.slice(name.size() + 1, entryName.size() - 4);
			std::int64_t processId = 0;
			bool isNumber = !digits.empty() && digits.size() <= 10;
			for (const char c : digits) {
				isNumber = isNumber && c >= '0' && c <= '9';
				processId = processId * 10 + (c - '0');
			}
			if (!isNumber || processId <= 0 || processId > INT32_MAX) {
				continue;
			}
			if (::kill(pid_t(processId), 0) == 0 || errno == EPERM) {
				continue;
			}
			leftovers.push_back(String(entry));
		}
		for (const String& leftover : leftovers) {
			LOGI("Removing \"{}\", left by a save that did not complete", leftover);
			FileSystem::RemoveFile(leftover);
		}
	}

	bool PreferencesCache::ReadConfiguration(Stream& stream, StringView name)
	{
		// The smallest file of any revision is longer than this; anything shorter is not one.
		constexpr std::int64_t MinFileSize = 19;
		const std::int64_t size = stream.GetSize();
		const std::int64_t position = stream.GetPosition();
		if (size >= 0 && position >= 0 && size - position < MinFileSize) {
			return false;
		}
		const ContentFileHeader header = ContentFileHeader::Read(stream);
		if (!header.Matches(ContentType::Configuration)) {
			return false;
		}
		const std::uint8_t version = std::uint8_t(header.Version);

		if (version == 1) {
			// Two values of the first revision that nothing uses any more.
			std::uint8_t unused[8];
			stream.ReadFully(unused, sizeof(unused));
		}

		// The file's records replace whatever was held.
		_episodeEnd.clear();
		_episodeContinue.clear();

		Haxel::IO::Compression::DeflateStream inflater(stream, -1, true);
		BodyReader body(inflater);

		std::uint64_t flags = 0;
		if (body.Read(flags)) {
			EnableFullscreen = hasBit(flags, 0);
			ShowPerformanceMetrics = ((flags & PerformanceMetricsBit) == 0 ? 0 : (flags & DetailedPerformanceMetricsBit) != 0 ? 2 : 1);
			KeepAspectRatioForCinematics = hasBit(flags, 2);
			ShowPlayerTrails = hasBit(flags, 3);
			LowWaterQuality = hasBit(flags, 4);
			UnalignedViewport = hasBit(flags, 5);
			PreferVerticalSplitscreen = hasBit(flags, 6);
			PreferZoomOut = hasBit(flags, 7);
			EnableReforgedGameplay = hasBit(flags, 8);
			EnableLedgeClimbing = hasBit(flags, 9);
			WeaponWheel = ((flags & WeaponWheelBit) == 0 ? 0 : (flags & WeaponWheelWithAmmoBit) != 0 ? 2 : 1);
			EnableRgbLights = hasBit(flags, 11);
			AllowLevelScripts = hasBit(flags, 12);
			_reservedFlag13 = hasBit(flags, 13);
			EnableDiscordIntegration = hasBit(flags, 14);
			TutorialCompleted = hasBit(flags, 16);
			ResumeOnStart = hasBit(flags, 18);
			if (version >= 3) {
				EnableReforgedHUD = hasBit(flags, 20);
				EnableReforgedMainMenu = hasBit(flags, 21);
			}
			ToggleRunAction = hasBit(flags, 22);
			if (version >= 7) {
				AllowCheats = hasBit(flags, 24);
				PlayStationExtendedSupport = hasBit(flags, 26);
				SwitchToNewWeapon = hasBit(flags, 27);
			}
			BackgroundDithering = hasBit(flags, 25);
			if (version >= 12) {
				EnableContinuousJump = hasBit(flags, 28);
			}
			if (version >= 13) {
				BlurEffects = hasBit(flags, 29);
			}
			TouchJoystick = hasBit(flags, 30);
			_reservedFlag31 = hasBit(flags, 31);
			if (version >= 15) {
				ShowMinimap = hasBit(flags, 32);
			}
			// Before its own bit existed the camera followed the gameplay choice.
			EnableReforgedCamera = (version >= 17 ? hasBit(flags, 33) : EnableReforgedGameplay);
			ShowAllWeaponWheelSlots = hasBit(flags, 35);

			if ((flags & LanguageBit) != 0) {
				char language[LanguageSize];
				if (body.ReadBytes(language, sizeof(language))) {
					language[LanguageSize - 1] = '\0';
					const StringView code(language, std::strlen(language));
					if (IsLanguageCodeSafe(code)) {
						SetLanguage(code);
					} else if (!code.empty()) {
						LOGW("Language \"{}\" of \"{}\" is refused: its catalogue would lie outside the translation folders", code, name);
					}
				}
			}
		}

		body.Read(_reservedFloat);
		std::uint8_t byte;
		if (body.Read(byte)) {
			RescaleMode = byte;
		}
		for (float* volume : {&MasterVolume, &SfxVolume, &MusicVolume}) {
			if (body.Read(byte)) {
				*volume = byte / 255.0f;
			}
		}
		if (version <= 13) {
			body.Skip(sizeof(float));
		}
		if (version >= 5) {
			body.Read(GamepadButtonLabels);
		}
		if (version >= 6) {
			body.Read(GamepadRumble);
		}
		if (version >= 7) {
			body.Read(OverwriteEpisodeEnd);
		}

		// An identity the file does not hold (older revisions, or a body that ended) is made anew.
		if (version < 10 || !body.Read(UniquePlayerID)) {
			UniquePlayerID = Vorn::Random().NextUuid();
		}
		if (version >= 10) {
			std::uint32_t length = 0;
			if (body.ReadVariableUint32(length)) {
				body.ReadString(length, PlayerName);
			}
		}
		if (version < 11 || !body.Read(UniqueServerID)) {
			UniqueServerID = Vorn::Random().NextUuid();
		}

		if (version >= 13 && body.Read(byte)) {
			LightingResolution = std::clamp(byte, MinLightingResolution, MaxResolutionPercent);
		}
		if (version >= 14) {
			for (TouchButtonInfo& button : TouchButtons) {
				std::int16_t x = 0;
				std::int16_t y = 0;
				std::uint8_t scale = 0;
				std::uint8_t alignment = 0;
				if (!body.Read(x) || !body.Read(y) || !body.Read(scale) || !body.Read(alignment)) {
					break;
				}
				button = TouchButtonInfo{float(x), float(y), byteToScale(scale), alignment};
			}
		}

		if (version >= 4) {
			readControlBindings(body, version);
		} else {
			std::uint8_t count = 0;
			if (body.Read(count)) {
				body.Skip(std::uint64_t(count) * 4);
			}
		}
		// Whatever the file held, the first player can always reach the menu.
		ControlScheme::MappingList& menu = ControlScheme::GetMappings(0, PlayerAction::Menu);
		if (menu.empty()) {
			menu.push_back(MappingTarget{MenuKeyCode});
		}

		std::uint16_t recordSize = 0;
		std::uint16_t count = 0;
		if (body.Read(recordSize) && body.Read(count)) {
			for (std::uint32_t i = 0; i < count; i++) {
				std::uint8_t length = 0;
				char episodeName[256];
				if (!body.Read(length) || !body.ReadBytes(episodeName, length)) {
					break;
				}
				EpisodeEndState state{};
				if (recordSize == EpisodeRecordSize) {
					if (!body.ReadBytes(&state, sizeof(state))) {
						break;
					}
				} else {
					// A record of another layout cannot be read; that the episode was completed is still known.
					if (!body.Skip(recordSize)) {
						break;
					}
					state.Flags = EpisodeEndState::FlagCompleted;
				}
				_episodeEnd.tryEmplace(String(episodeName, length), state);
			}
		}

		if (body.Read(recordSize) && body.Read(count)) {
			for (std::uint32_t i = 0; i < count; i++) {
				std::uint8_t length = 0;
				char episodeName[256];
				std::uint8_t levelLength = 0;
				char levelName[256];
				if (!body.Read(length) || !body.ReadBytes(episodeName, length) || !body.Read(levelLength) || !body.ReadBytes(levelName, levelLength)) {
					break;
				}
				if (recordSize != EpisodeRecordSize) {
					// Where to continue cannot be told without the record: the entry is dropped.
					if (!body.Skip(recordSize)) {
						break;
					}
					continue;
				}
				EpisodeContinuationState state{};
				if (!body.ReadBytes(static_cast<EpisodeEndState*>(&state), sizeof(EpisodeEndState))) {
					break;
				}
				state.LevelName = String(levelName, levelLength);
				_episodeContinue.tryEmplace(String(episodeName, length), std::move(state));
			}
		}

		if (version >= 15) {
			body.Read(PlayerColors);
			body.Read(ApplyCustomColors);
		}
		if (version >= 16) {
			if (body.Read(byte)) {
				RenderingResolution = std::clamp(byte, MinRenderingResolution, MaxResolutionPercent);
			}
			if (body.Read(byte)) {
				// 3 is kept as it is; larger values were never offered and mean high.
				ParticleQuality = (byte >= 4 ? 2 : byte);
			}
			std::uint16_t frequency = 0;
			if (body.Read(frequency) && (frequency == 0 || (frequency >= MinOutputFrequency && frequency <= MaxOutputFrequency))) {
				OutputFrequency = frequency;
			}
		}
		if (version >= 19) {
			for (std::uint16_t& margin : SafeAreaMargins) {
				std::uint16_t value = 0;
				if (!body.Read(value)) {
					break;
				}
				margin = std::min(value, MaxSafeAreaMargin);
			}
		}

		inflater.Dispose();

		_bodyEndedEarly = body.HasEnded();
		if (_bodyEndedEarly) {
			LOGW("Configuration \"{}\" ends early; the settings after the last complete one keep their defaults", name);
		}
		return true;
	}

	bool PreferencesCache::WriteConfiguration(Stream& stream)
	{
		if (!ContentFileHeader::Write(stream, ContentType::Configuration, FileVersion)) {
			return false;
		}

		Haxel::IO::Compression::DeflateWriter writer(stream, CompressionLevel, true);

		const bool hasLanguage = (Language[0] != '\0');
		const bool flagBits[] = {
			EnableFullscreen,				// 0
			ShowPerformanceMetrics != 0,	// 1
			KeepAspectRatioForCinematics,	// 2
			ShowPlayerTrails,				// 3
			LowWaterQuality,				// 4
			UnalignedViewport,				// 5
			PreferVerticalSplitscreen,		// 6
			PreferZoomOut,					// 7
			EnableReforgedGameplay,			// 8
			EnableLedgeClimbing,			// 9
			WeaponWheel != 0,				// 10
			EnableRgbLights,				// 11
			AllowLevelScripts,				// 12
			_reservedFlag13,				// 13
			EnableDiscordIntegration,		// 14
			WeaponWheel == 2,				// 15
			TutorialCompleted,				// 16
			hasLanguage,					// 17
			ResumeOnStart,					// 18
			false,							// 19
			EnableReforgedHUD,				// 20
			EnableReforgedMainMenu,			// 21
			ToggleRunAction,				// 22
			false,							// 23
			AllowCheats,					// 24
			BackgroundDithering,			// 25
			PlayStationExtendedSupport,		// 26
			SwitchToNewWeapon,				// 27
			EnableContinuousJump,			// 28
			BlurEffects,					// 29
			TouchJoystick,					// 30
			_reservedFlag31,				// 31
			ShowMinimap,					// 32
			EnableReforgedCamera,			// 33
			ShowPerformanceMetrics == 2,	// 34
			ShowAllWeaponWheelSlots,		// 35
		};
		std::uint64_t flags = 0;
		for (std::size_t bit = 0; bit < std::size(flagBits); bit++) {
			if (flagBits[bit]) {
				flags |= std::uint64_t{1} << bit;
			}
		}
		writer.WriteValue(flags);
		if (hasLanguage) {
			writer.Write(Language, LanguageSize);
		}

		writer.WriteValue(_reservedFloat);
		writer.WriteValue(std::uint8_t(RescaleMode));
		writer.WriteValue(volumeToByte(MasterVolume));
		writer.WriteValue(volumeToByte(SfxVolume));
		writer.WriteValue(volumeToByte(MusicVolume));
		writer.WriteValue(GamepadButtonLabels);
		writer.WriteValue(GamepadRumble);
		writer.WriteValue(OverwriteEpisodeEnd);
		writer.WriteValue(UniquePlayerID);
		writer.WriteVariableUint32(std::uint32_t(PlayerName.size()));
		writer.Write(PlayerName.data(), std::int64_t(PlayerName.size()));
		writer.WriteValue(UniqueServerID);
		writer.WriteValue(LightingResolution);
		for (const TouchButtonInfo& button : TouchButtons) {
			writer.WriteValue(coordinateToInt16(button.X));
			writer.WriteValue(coordinateToInt16(button.Y));
			writer.WriteValue(scaleToByte(button.Scale));
			writer.WriteValue(button.Alignment);
		}

		writeControlBindings(writer);

		// The counts are 16 bits wide; no player finishes that many episodes.
		constexpr std::size_t MaxEntries = 0xFFFF;
		writer.WriteValue(EpisodeRecordSize);
		writer.WriteValue(std::uint16_t(std::min(_episodeEnd.size(), MaxEntries)));
		std::size_t written = 0;
		for (const auto& entry : _episodeEnd) {
			if (written++ == MaxEntries) {
				break;
			}
			writeShortString(writer, entry.first);
			writer.Write(&entry.second, sizeof(EpisodeEndState));
		}

		writer.WriteValue(EpisodeRecordSize);
		writer.WriteValue(std::uint16_t(std::min(_episodeContinue.size(), MaxEntries)));
		written = 0;
		for (const auto& entry : _episodeContinue) {
			if (written++ == MaxEntries) {
				break;
			}
			writeShortString(writer, entry.first);
			writeShortString(writer, entry.second.LevelName);
			writer.Write(static_cast<const EpisodeEndState*>(&entry.second), sizeof(EpisodeEndState));
		}

		writer.WriteValue(PlayerColors);
		writer.WriteValue(ApplyCustomColors);
		writer.WriteValue(RenderingResolution);
		writer.WriteValue(ParticleQuality);
		writer.WriteValue(std::uint16_t(OutputFrequency));
		for (std::uint16_t margin : SafeAreaMargins) {
			writer.WriteValue(margin);
		}

		writer.Dispose();
		return writer.IsValid();
	}

	void PreferencesCache::Save()
	{
		FirstRun = false;
		if (ConfigPath.empty()) {
			LOGE("No configuration file was chosen; the settings are not saved");
			return;
		}

		// Writing the file below fails too when the folder cannot be made, and says why.
		EnsureFolder(FileSystem::GetDirectoryName(ConfigPath));
		RemoveLeftoverTemporaryFiles();

		// The new file replaces the old one only once it is complete, so that a crash or a full disk
		// never leaves a half-written configuration behind.
		const String temporaryPath = Haxel::format("{}.{}.tmp", ConfigPath, std::int32_t(::getpid()));
		std::unique_ptr<Haxel::IO::FileStream> file = FileSystem::OpenWrite(temporaryPath, FileBufferSize);
		if (!file->IsValid()) {
			return;
		}
		// The player's id lets peers recognise the player: other users must not read it. The file is
		// still empty here, so nothing was readable before.
		if (::chmod(temporaryPath.data(), S_IRUSR | S_IWUSR) != 0) {
			LOGW("Cannot restrict the access rights of \"{}\"", temporaryPath);
		}

		const bool written = WriteConfiguration(*file) && file->Flush();
		file->Dispose();
		if (!written) {
			LOGE("Cannot write the configuration to \"{}\"; the previous file is kept", temporaryPath);
			FileSystem::RemoveFile(temporaryPath);
			return;
		}
		if (!KeepUnreadFile()) {
			FileSystem::RemoveFile(temporaryPath);
			return;
		}
		if (!FileSystem::Move(temporaryPath, ConfigPath)) {
			LOGE("Cannot replace the configuration \"{}\"; the settings are not saved", ConfigPath);
			FileSystem::RemoveFile(temporaryPath);
		}
	}
}
