#pragma once

// Shared by the preferences tests: a writer of configuration files of any revision, kept apart from
// the product's writer so that the reader is checked against the layout itself, and a child process
// with a user of its own (home, configuration and data folders, working directory), since the
// settings store and the content resolver are process-wide; and, for tests in this process, a
// temporary folder for the preferences file (and what lies beside it).

#include <Support/MoCatalogWriter.h>
#include <Support/TestSupport.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <zlib.h>

namespace PreferencesTesting
{
	/**
		While it lives, the preferences file (and so the resume file, which lies beside it) is in a
		temporary folder of its own; the previous place is restored afterwards.
	*/
	class PreferencesFolder
	{
	public:
		PreferencesFolder() : _savedConfigPath(Zelk2::PreferencesCache::ConfigPath)
		{
			Zelk2::PreferencesCache::ConfigPath = Testing::view(_folder.file("Zelk2.config"));
		}
		~PreferencesFolder() { Zelk2::PreferencesCache::ConfigPath = _savedConfigPath; }

		PreferencesFolder(const PreferencesFolder&) = delete;
		PreferencesFolder& operator=(const PreferencesFolder&) = delete;

		/** The path of `name` in the folder. */
		std::string file(const std::string& name) const { return _folder.file(name); }

	private:
		Testing::TempDir _folder;
		Haxel::Containers::String _savedConfigPath;
	};


	/** Little-endian bytes of a value. */
	template<class T>
	void put(std::string& out, T value)
	{
		char bytes[sizeof(T)];
		std::memcpy(bytes, &value, sizeof(T));
		out.append(bytes, sizeof(T));
	}

	/** Raw deflate (no zlib or gzip framing) of `data`. */
	inline std::string rawDeflate(const std::string& data)
	{
		z_stream stream{};
		if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
			return {};
		}
		std::string out(deflateBound(&stream, uLong(data.size())) + 16, '\0');
		stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
		stream.avail_in = uInt(data.size());
		stream.next_out = reinterpret_cast<Bytef*>(out.data());
		stream.avail_out = uInt(out.size());
		deflate(&stream, Z_FINISH);
		out.resize(stream.total_out);
		deflateEnd(&stream);
		return out;
	}

	/** Inflates raw deflate data; whatever inflates before a fault. */
	inline std::string rawInflate(const std::string& data)
	{
		z_stream stream{};
		if (inflateInit2(&stream, -15) != Z_OK) {
			return {};
		}
		std::string out;
		stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
		stream.avail_in = uInt(data.size());
		char buffer[16384];
		int result = Z_OK;
		while (result == Z_OK) {
			stream.next_out = reinterpret_cast<Bytef*>(buffer);
			stream.avail_out = sizeof(buffer);
			result = inflate(&stream, Z_NO_FLUSH);
			out.append(buffer, sizeof(buffer) - stream.avail_out);
		}
		inflateEnd(&stream);
		return out;
	}

	/** A little-endian gettext catalogue without a hash table; `entries` by id, sorted as the format wants. */
	inline std::string moFile(const std::map<std::string, std::string>& entries)
	{
		return Testing::WriteMoCatalog(entries);
	}

	/** A catalogue translating "Hello" to `hello`, so that a test can tell which one was loaded. */
	inline std::string helloCatalogue(const std::string& hello)
	{
		return moFile({{"", "Content-Type: text/plain; charset=UTF-8\n"}, {"Hello", hello}});
	}

	constexpr std::uint64_t Magic = 0x2095A59FF0BFBBEF;

	/** One touch button as the file stores it. */
	struct StoredTouchButton
	{
		std::int16_t x = 0;
		std::int16_t y = 0;
		std::uint8_t scale = 0;
		std::uint8_t alignment = 0;
	};

	struct StoredEpisode
	{
		std::string name;
		std::string levelName;
		/** The record as stored, of the map's record size. */
		std::string record;
	};

	/**
		The values of one configuration file, written by body() with the fields the revision `version`
		has, in the order the format gives them.
	*/
	struct ConfigFixture
	{
		std::uint8_t version = 19;
		std::uint64_t flags = 0;
		/** Six bytes, written when flag bit 17 is set. */
		std::string language = std::string(6, '\0');
		float reservedFloat = 0.0f;
		std::uint8_t rescaleMode = 0;
		std::uint8_t masterVolume = 178;
		std::uint8_t sfxVolume = 204;
		std::uint8_t musicVolume = 102;
		std::uint8_t gamepadButtonLabels = 0;
		std::uint8_t gamepadRumble = 1;
		std::uint8_t overwriteEpisodeEnd = 0;
		std::array<std::uint8_t, 16> playerId{};
		std::string playerName;
		std::array<std::uint8_t, 16> serverId{};
		std::uint8_t lightingResolution = 100;
		std::vector<StoredTouchButton> touchButtons = std::vector<StoredTouchButton>(7);
		/** Player and action counts of the bindings block; (player, action) lists not given are written empty. */
		std::uint8_t bindingPlayers = 0;
		std::uint8_t bindingActions = 0;
		std::map<std::pair<int, int>, std::vector<std::uint32_t>> bindings;
		/** Versions 0 to 3: the count of the old list that is skipped. */
		std::uint8_t oldBindingCount = 0;
		std::uint16_t episodeEndRecordSize = 64;
		std::vector<StoredEpisode> episodeEnd;
		std::uint16_t episodeContinueRecordSize = 64;
		std::vector<StoredEpisode> episodeContinue;
		std::uint32_t playerColors = 0;
		std::uint8_t applyCustomColors = 2;
		std::uint8_t renderingResolution = 100;
		std::uint8_t particleQuality = 2;
		std::uint16_t outputFrequency = 0;
		std::array<std::uint16_t, 4> safeAreaMargins{};

		std::string body() const
		{
			std::string out;
			put(out, flags);
			if ((flags & (1ull << 17)) != 0) {
				out += language.substr(0, 6);
			}
			put(out, reservedFloat);
			put(out, rescaleMode);
			put(out, masterVolume);
			put(out, sfxVolume);
			put(out, musicVolume);
			if (version <= 13) {
				put(out, 0.5f);
			}
			if (version >= 5) {
				put(out, gamepadButtonLabels);
			}
			if (version >= 6) {
				put(out, gamepadRumble);
			}
			if (version >= 7) {
				put(out, overwriteEpisodeEnd);
			}
			if (version >= 10) {
				out.append(reinterpret_cast<const char*>(playerId.data()), 16);
				std::uint32_t length = std::uint32_t(playerName.size());
				while (length > 0x7F) {
					out += char(length | 0x80);
					length >>= 7;
				}
				out += char(length);
				out += playerName;
			}
			if (version >= 11) {
				out.append(reinterpret_cast<const char*>(serverId.data()), 16);
			}
			if (version >= 13) {
				put(out, lightingResolution);
			}
			if (version >= 14) {
				for (const StoredTouchButton& button : touchButtons) {
					put(out, button.x);
					put(out, button.y);
					put(out, button.scale);
					put(out, button.alignment);
				}
			}
			if (version >= 4) {
				put(out, bindingPlayers);
				put(out, bindingActions);
				for (int p = 0; p < bindingPlayers; p++) {
					for (int a = 0; a < bindingActions; a++) {
						auto it = bindings.find({p, a});
						const std::vector<std::uint32_t> none;
						const std::vector<std::uint32_t>& list = (it != bindings.end() ? it->second : none);
						put(out, std::uint8_t(list.size()));
						for (std::uint32_t code : list) {
							put(out, code);
						}
					}
				}
			} else {
				put(out, oldBindingCount);
				out += std::string(std::size_t(oldBindingCount) * 4, '\x11');
			}
			put(out, episodeEndRecordSize);
			put(out, std::uint16_t(episodeEnd.size()));
			for (const StoredEpisode& episode : episodeEnd) {
				put(out, std::uint8_t(episode.name.size()));
				out += episode.name;
				out += episode.record;
			}
			put(out, episodeContinueRecordSize);
			put(out, std::uint16_t(episodeContinue.size()));
			for (const StoredEpisode& episode : episodeContinue) {
				put(out, std::uint8_t(episode.name.size()));
				out += episode.name;
				put(out, std::uint8_t(episode.levelName.size()));
				out += episode.levelName;
				out += episode.record;
			}
			if (version >= 15) {
				put(out, playerColors);
				put(out, applyCustomColors);
			}
			if (version >= 16) {
				put(out, renderingResolution);
				put(out, particleQuality);
				put(out, outputFrequency);
			}
			if (version >= 19) {
				for (std::uint16_t margin : safeAreaMargins) {
					put(out, margin);
				}
			}
			return out;
		}

		/** The raw header (with the extra bytes of version 1) before a compressed body. */
		std::string header() const
		{
			std::string out;
			put(out, Magic);
			put(out, std::uint8_t(4));
			put(out, version);
			if (version == 1) {
				put(out, std::uint32_t(0x12345678));
				put(out, std::uint32_t(0x9ABCDEF0));
			}
			return out;
		}

		/** The whole file; `bodyBytes` of the raw body when given, compressed as a complete stream. */
		std::string file(std::size_t bodyBytes = std::string::npos) const
		{
			const std::string raw = body();
			return header() + rawDeflate(raw.substr(0, bodyBytes));
		}
	};

	/** A fixture whose every setting differs from its default, for the given revision. */
	inline ConfigFixture nonDefaultFixture(std::uint8_t version)
	{
		ConfigFixture f;
		f.version = version;
		// Every setting bit inverted from its default; bit 13 set and bit 31 clear (both kept as read),
		// performance metrics detailed, weapon wheel with ammo, the language present.
		f.flags = (1ull << 0) | (1ull << 1) | (1ull << 2) | (1ull << 4) | (1ull << 5) | (1ull << 6) | (1ull << 8) | (1ull << 10)
			| (1ull << 13) | (1ull << 15) | (1ull << 16) | (1ull << 17) | (1ull << 18) | (1ull << 20) | (1ull << 21) | (1ull << 22)
			| (1ull << 24) | (1ull << 26) | (1ull << 30) | (1ull << 34) | (1ull << 35);
		f.language = std::string("pt-br\0", 6);
		f.reservedFloat = 2.5f;
		f.rescaleMode = 0x83;
		f.masterVolume = 255;
		f.sfxVolume = 51;
		f.musicVolume = 0;
		f.gamepadButtonLabels = 4;
		f.gamepadRumble = 2;
		f.overwriteEpisodeEnd = 1;
		for (int i = 0; i < 16; i++) {
			f.playerId[i] = std::uint8_t(0xA0 + i);
			f.serverId[i] = std::uint8_t(0x50 + i);
		}
		f.playerName = "Brix \xc3\xa9";
		f.lightingResolution = 50;
		for (int i = 0; i < 7; i++) {
			f.touchButtons[i] = StoredTouchButton{std::int16_t(10 * i - 5), std::int16_t(200 + i), std::uint8_t(51 * (i % 6)), std::uint8_t(i % 4)};
		}
		f.bindingPlayers = 4;
		f.bindingActions = 21;
		// Player 2's Fire action gets two targets and player 1 keeps the menu key; every other list is written empty.
		f.bindings[{1, 5}] = {0x80010002u, 26u};
		f.bindings[{0, 9}] = {3u};
		f.oldBindingCount = 3;
		std::string record(64, '\0');
		record[0] = 3;
		record[2] = 7;
		f.episodeEnd.push_back({"prince", "", record});
		record[0] = 0;
		record[1] = 0x12;
		f.episodeContinue.push_back({"secretf", "04_ghost", record});
		f.playerColors = 0x11223344;
		f.applyCustomColors = 0;
		f.renderingResolution = 60;
		f.particleQuality = 0;
		f.outputFrequency = 22050;
		f.safeAreaMargins = {10, 20, 30, 40};
		return f;
	}

	/** Folders of a user of its own, below a temporary folder that the object removes. */
	struct IsolatedUser
	{
		Testing::TempDir dir;

		IsolatedUser()
		{
			for (const char* folder : {"home", "config", "data", "work"}) {
				::mkdir(dir.file(folder).c_str(), 0700);
			}
		}

		std::string home() const { return dir.file("home"); }
		std::string configHome() const { return dir.file("config"); }
		std::string dataHome() const { return dir.file("data"); }
		std::string work() const { return dir.file("work"); }
		/** Where the configuration lives by default. */
		std::string configFolder() const { return configHome() + "/Zelk\xc2\xb2 Solvane"; }
		std::string configFile() const { return configFolder() + "/Zelk2.config"; }

		/** HOME and the XDG folders pointing here, and no language or Steam Deck from the machine. */
		std::vector<std::string> environment(std::vector<std::string> extra = {}) const
		{
			std::vector<std::string> env = {"HOME=" + home(), "XDG_CONFIG_HOME=" + configHome(), "XDG_DATA_HOME=" + dataHome(),
				"LANG", "LC_ALL", "LC_MESSAGES", "SteamDeck"};
			env.insert(env.end(), extra.begin(), extra.end());
			return env;
		}

		/**
			Runs `body` in a child process working in work() with environment(extra) applied; the
			test fails with the child's output when the child reported a failure.
		*/
		void run(const std::function<void()>& body, std::vector<std::string> extra = {}) const
		{
			Testing::ChildOptions options;
			options.env = environment(std::move(extra));
			const std::string workFolder = work();
			const Testing::ChildResult result = Testing::RunInChild([&]() {
				if (::chdir(workFolder.c_str()) != 0) {
					return 2;
				}
				body();
				return ::testing::Test::HasFailure() ? 1 : 0;
			}, options);
			EXPECT_TRUE(result.exited && result.exitCode == 0) << result.out << result.err;
		}
	};

	/** The arguments as the engine hands them over; `storage` keeps the texts alive. */
	template<class Configuration>
	void setArguments(Configuration& config, const std::vector<std::string>& storage)
	{
		config.argv = decltype(config.argv)(storage.size());
		for (std::size_t i = 0; i < storage.size(); i++) {
			config.argv[i] = {storage[i].c_str()};
		}
	}
}
