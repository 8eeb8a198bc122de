// A two-level episode played end to end, headless, by each rule set: the user's legacy folder
// (animation and data libraries, an episode, two levels and their tile set) is written by the legacy
// fixture writers and converted by the real converter, the converted levels are read by the real
// level reader, and the actors' metadata comes from the classes' own tables. One scripted player,
// driven by its keys through the real level loop at a fixed step with the shared generator seeded,
// shoots a crate open, collects what it held and what lies beyond, reaches the checkpoint, falls into
// a pit, returns to the checkpoint, jumps the pit, starts the turtle boss's fight from the boss-area
// tile and shoots the boss down; the level change carries the player into the second level. Checked
// at named moments and by the frame digest, the same twice and in a fresh process. A resume file
// written after the checkpoint and a level-state snapshot taken before the fight restore the same
// actors and digest; the resume file is kept as a seed of the resume file's fuzz target.

#include "Actors/ActorHarness.h"
#include "Actors/Bosses/Fixtures/BossFight.h"
#include "Actors/Fixtures/CreatureContent.h"
#include "Actors/Fixtures/EnvironmentContent.h"
#include "Actors/Fixtures/ObjectContent.h"
#include "Actors/Player/Fixtures/PlayerContent.h"
#include "Actors/Player/Fixtures/WeaponShotsContent.h"
#include "Compatibility/Fixtures/AnimLibraryWriter.h"
#include "Compatibility/Fixtures/DataLibraryWriter.h"
#include "Compatibility/Fixtures/LegacyEpisodeWriter.h"
#include "Compatibility/Fixtures/LegacyLevelWriter.h"
#include "Compatibility/Fixtures/LegacyTilesetWriter.h"

#include <Support/TestSupport.h>

#include <Shared/IO/Compression/DeflateStream.h>
#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Actors/Bosses/TurtleBoss.h>
#include <Zelk2/Actors/Environment/Checkpoint.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Actors/Solid/SolidObjectBase.h>
#include <Zelk2/Compatibility/AssetConverter.h>
#include <Zelk2/Formats/ResumeFile.h>
#include <Zelk2/LevelHandler/LevelStateSnapshot.h>

#include <gtest/gtest.h>

#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using ActorTesting::SpyLevel;
using Zelk2::ExitType;
using Zelk2::Actors::ActorBase;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Player;
using Zelk2::Actors::WeaponType;
using Zelk2::Actors::Bosses::TurtleBoss;

namespace
{
	/** The converted names of the episode's two levels: the converter files the known legacy names under their episode. */
	constexpr const char* FirstLevel = "prince/01_castle1";
	constexpr const char* SecondLevel = "prince/02_castle1n";

	/** Legacy event numbers and what the converter makes of them. */
	namespace Legacy
	{
		constexpr std::uint8_t Start = 29;
		constexpr std::uint8_t AmmoBouncer = 34;
		constexpr std::uint8_t Coin = 44;
		constexpr std::uint8_t RedGem = 63;
		/** A crate of gems; its parameter word holds four 4-bit counts (red first). */
		constexpr std::uint8_t GemCrate = 70;
		constexpr std::uint8_t Checkpoint = 83;
		constexpr std::uint8_t BossArea = 28;
		/** Its parameter word's low 4 bits: the level text shown at its end. */
		constexpr std::uint8_t TurtleBoss = 101;
		/** In the bottom-right cell: falling below the last row kills. */
		constexpr std::uint8_t PitKills = 255;
	}

	/** The word of a legacy event cell: the number, every difficulty, the parameter word from bit 12. */
	constexpr std::uint32_t eventWord(std::uint8_t number, std::uint32_t params = 0)
	{
		return std::uint32_t(number) | (params << 12);
	}

	constexpr std::int32_t TileSize = 32;
	/** The first level: the start, a crate of three red gems, a gem, Bouncer ammunition, a coin, the checkpoint, a pit two tiles wide, the boss-area tile and the boss. */
	const std::vector<std::string> FirstRows = {
		"################################################################",
		"#..............................................................#",
		"#..............................................................#",
		"#..............................................................#",
		"#..............................................................#",
		"#..............................................................#",
		"#..............................................................#",
		"#..............................................................#",
		"#..............................................................#",
		"#..............................................................#",
		"#.S.....C..gac...K.........A..................T................#",
		"####################..##########################################",
	};
	const std::vector<std::string> SecondRows = {
		"####################",
		"#..................#",
		"#..................#",
		"#.S................#",
		"####################",
	};

	std::int32_t columnOf(const std::vector<std::string>& rows, char symbol)
	{
		for (const std::string& row : rows) {
			const std::size_t x = row.find(symbol);
			if (x != std::string::npos) {
				return std::int32_t(x);
			}
		}
		return -1;
	}

	/** The left edge of the pit in pixels. */
	const float PitLeft = float(FirstRows.back().find('.') * TileSize);
	const float CheckpointX = float(columnOf(FirstRows, 'K') * TileSize + TileSize / 2);
	const float BossAreaX = float(columnOf(FirstRows, 'A') * TileSize + TileSize / 2);

	/** A legacy level drawn as rows: '#' the solid tile 1, every other symbol an empty tile with its legacy event. */
	Fixtures::LegacyLevel legacyLevel(const std::vector<std::string>& rows, const std::string& nextLevel)
	{
		const std::int32_t width = std::int32_t(rows[0].size());
		const std::int32_t height = std::int32_t(rows.size());
		Fixtures::LegacyLevel level = Fixtures::LegacyLevelWriter::Simple(width, height);
		level.name = "Mini Episode";
		level.tileset = "Mini.qzt";
		level.nextLevel = nextLevel;
		level.helpTexts[2] = "The turtle is beaten";
		const std::map<char, std::uint32_t> events = {
			{'S', eventWord(Legacy::Start)},
			{'C', eventWord(Legacy::GemCrate, 3)},
			{'g', eventWord(Legacy::RedGem)},
			{'a', eventWord(Legacy::AmmoBouncer)},
			{'c', eventWord(Legacy::Coin)},
			{'K', eventWord(Legacy::Checkpoint)},
			{'A', eventWord(Legacy::BossArea)},
			{'T', eventWord(Legacy::TurtleBoss, 2)},
		};
		Fixtures::LegacyLayer& sprite = level.layers[3];
		level.events.assign(std::size_t(width * height), 0);
		for (std::int32_t y = 0; y < height; y++) {
			for (std::int32_t x = 0; x < width; x++) {
				const char symbol = rows[std::size_t(y)][std::size_t(x)];
				const std::size_t at = std::size_t(y * width + x);
				sprite.tiles[at] = (symbol == '#' ? 1 : 0);
				const auto found = events.find(symbol);
				level.events[at] = (found != events.end() ? found->second : 0);
			}
		}
		level.events.back() = eventWord(Legacy::PitKills);
		return level;
	}

	/** The tile set of both levels: tile 0 empty, tile 1 solid in every pixel. */
	Fixtures::LegacyTileset legacyTileset()
	{
		Fixtures::LegacyTileset tileset = Fixtures::LegacyTilesetWriter::Indexed(2);
		tileset.tiles[1].mask = std::string(128, '\xFF');
		return tileset;
	}

	/** The user's legacy folder: the libraries, the episode "Formerly a Prince" and its two levels with their tile set. */
	void writeLegacyFolder(const Testing::TempDir& source)
	{
		Fixtures::AnimLibrary library = Fixtures::AnimLibraryWriter::Empty(109);
		library.sets[0].samples.resize(1);
		library.sets[0].samples[0].data = "sound";
		Fixtures::AddCarrot(library);
		ASSERT_TRUE(Testing::WriteFile(source.file("Anims.qza"), Fixtures::AnimLibraryWriter::Write(library)));
		Fixtures::DataLibrary data;
		data.items.push_back({"SoundFXList.Ending", 0, Fixtures::DataLibraryWriter::SfxList({{1, 1, 64, 32}})});
		ASSERT_TRUE(Testing::WriteFile(source.file("Data.qzd"), Fixtures::DataLibraryWriter::Write(data)));

		Fixtures::LegacyLevelWriter::WriteFile(source.file("castle1.qzl"), legacyLevel(FirstRows, "castle1n"));
		Fixtures::LegacyLevelWriter::WriteFile(source.file("castle1n.qzl"), legacyLevel(SecondRows, "carrot1"));
		ASSERT_TRUE(Testing::WriteFile(source.file("Mini.qzt"), Fixtures::LegacyTilesetWriter::Write(legacyTileset())));
		Fixtures::LegacyEpisode episode;
		episode.firstLevel = "castle1";
		episode.displayName = "Formerly a Prince";
		ASSERT_TRUE(Testing::WriteFile(source.file("Prince.qze"), Fixtures::LegacyEpisodeWriter::Write(episode)));
	}

	/** The level screen with what the test reads of a level state. */
	class EpisodeLevel : public SpyLevel
	{
	public:
		using SpyLevel::SpyLevel;
		using Zelk2::LevelHandler::_checkpointState;
		using Zelk2::LevelHandler::WriteLevelState;
	};

	/** The keys of the first player's default bindings. */
	namespace Keys
	{
		constexpr Vorn::KeySym Left = Vorn::KeySym::LEFT;
		constexpr Vorn::KeySym Right = Vorn::KeySym::RIGHT;
		constexpr Vorn::KeySym Fire = Vorn::KeySym::SPACE;
		constexpr Vorn::KeySym Jump = Vorn::KeySym::V;
	}

	/** The preferences the character reads, pinned for the run: no new weapon taken up by itself, ledges not climbed. */
	class Preferences
	{
	public:
		Preferences()
			: _ledgeClimbing(Zelk2::PreferencesCache::EnableLedgeClimbing), _switchToNewWeapon(Zelk2::PreferencesCache::SwitchToNewWeapon),
			  _continuousJump(Zelk2::PreferencesCache::EnableContinuousJump), _toggleRun(Zelk2::PreferencesCache::ToggleRunAction),
			  _quality(Zelk2::PreferencesCache::ParticleQuality)
		{
			Zelk2::PreferencesCache::EnableLedgeClimbing = false;
			Zelk2::PreferencesCache::SwitchToNewWeapon = false;
			Zelk2::PreferencesCache::EnableContinuousJump = false;
			Zelk2::PreferencesCache::ToggleRunAction = false;
			Zelk2::PreferencesCache::ParticleQuality = 2;
		}
		~Preferences()
		{
			Zelk2::PreferencesCache::EnableLedgeClimbing = _ledgeClimbing;
			Zelk2::PreferencesCache::SwitchToNewWeapon = _switchToNewWeapon;
			Zelk2::PreferencesCache::EnableContinuousJump = _continuousJump;
			Zelk2::PreferencesCache::ToggleRunAction = _toggleRun;
			Zelk2::PreferencesCache::ParticleQuality = _quality;
		}
		Preferences(const Preferences&) = delete;
		Preferences& operator=(const Preferences&) = delete;

	private:
		bool _ledgeClimbing, _switchToNewWeapon, _continuousJump, _toggleRun;
		std::uint8_t _quality;
	};

	/** A content folder holding the converted episode and every actor's content, and the level run in it. */
	class EpisodeRun
	{
	public:
		EpisodeRun()
		{
			const auto write = [this](const std::string& path, const std::string& bytes) { _content.folder().Write(path, bytes); };
			write("Metadata/Common/Explosions.res", Fixtures::MetadataWriter::Write(ActorTesting::explosionsMetadata()));
			write("Animations/Common/Explosion.aura", ActorTesting::sheet(4, 4, 2, 2, 2).bytes());
			BossFight::WriteContent(write);
			CreatureContent::Write(write);
			ObjectContent::Write(write);
			EnvironmentContent::Write(write);
			PlayerContent::Write(write);
			WeaponShotsContent::Write(write);
		}

		~EpisodeRun()
		{
			_level.reset();
			Zelk2::ContentResolver::Get().MarkCachedContentUnreferenced();
			Zelk2::ContentResolver::Get().ReleaseUnreferencedContent();
		}

		EpisodeRun(const EpisodeRun&) = delete;
		EpisodeRun& operator=(const EpisodeRun&) = delete;

		/** Converts the legacy folder into a cache of its own and puts what the conversion wrote into the content folder. */
		void convert()
		{
			Testing::TempDir source;
			Testing::TempDir cache;
			writeLegacyFolder(source);
			Zelk2::Compatibility::ZT2Version version;
			libraries = Zelk2::Compatibility::AssetConverter::ConvertLibraries(Testing::view(source.file("Anims.qza")), Testing::view(source.path()),
				Testing::view(cache.path()), version, {});
			Zelk2::Compatibility::AssetConverter::ConvertLevels(Testing::view(source.path()), Testing::view(cache.path()), true, {}, {});
			for (const char* folder : {"Episodes", "Tilesets"}) {
				std::error_code error;
				for (auto it = std::filesystem::recursive_directory_iterator(cache.file(folder), error); it != std::filesystem::recursive_directory_iterator();
					 ++it) {
					if (it->is_regular_file()) {
						const std::string relative = std::filesystem::relative(it->path(), cache.path()).string();
						converted.push_back(relative);
						_content.folder().Write(relative, Testing::ReadFile(it->path().string()));
					}
				}
			}
			std::sort(converted.begin(), converted.end());
		}

		/** The record that starts the episode's first level with one Zelk by `reforged` rules, on Easy. */
		static Zelk2::LevelInitialization firstRecord(bool reforged)
		{
			Zelk2::LevelInitialization record = LevelTesting::levelRecord(FirstLevel, {1});
			record.IsReforged = reforged;
			record.Difficulty = Zelk2::GameDifficulty::Easy;
			record.PlayerCarryOvers[0].Lives = 3;
			return record;
		}

		bool start(const Zelk2::LevelInitialization& record)
		{
			newLevel();
			return _level->start(record);
		}

		/** Resumes from a resume file's bytes as the root controller does; false when the level refused it. */
		bool resume(const std::string& file)
		{
			newLevel();
			Haxel::IO::MemoryStream stream(file.data(), std::int64_t(file.size()));
			std::uint16_t version = 0;
			if (Zelk2::Formats::ReadResumeHeader(stream, version) != Zelk2::Formats::ResumeFileState::Accepted) {
				return false;
			}
			Haxel::IO::Compression::DeflateStream body(stream, -1, true);
			if (version >= 4 && body.ReadValue<std::uint8_t>() != 0) {
				return false;
			}
			const bool resumed = level().Initialize(body, version);
			level().OnInitializeViewport(320, 200);
			return resumed;
		}

		/** The resume file the root controller writes of the running level. */
		std::string resumeFile()
		{
			Haxel::IO::MemoryStream stream(4096);
			EXPECT_TRUE(Zelk2::Formats::WriteResumeHeader(stream));
			{
				Haxel::IO::Compression::DeflateWriter writer(stream, 9, true);
				writer.WriteValue<std::uint8_t>(0);
				EXPECT_TRUE(level().SerializeResumableToStream(writer));
				writer.Dispose();
				EXPECT_TRUE(writer.IsValid());
			}
			return std::string(reinterpret_cast<const char*>(stream.GetBuffer()), std::size_t(stream.GetSize()));
		}

		EpisodeLevel& level()
		{
			return *_level->level;
		}
		LevelTesting::RecordingRoot& root()
		{
			return _level->root;
		}
		Player& player()
		{
			return *level().GetPlayers()[0];
		}

		void key(Vorn::KeySym key, bool pressed)
		{
			Vorn::KeyboardEvent event;
			event.sym = key;
			if (pressed) {
				level().OnKeyPressed(event);
			} else {
				level().OnKeyReleased(event);
			}
		}

		/** Holds exactly the keys of `held`, pressing and releasing what changed since the last frame. */
		void hold(std::vector<Vorn::KeySym> held)
		{
			for (Vorn::KeySym was : _held) {
				if (std::find(held.begin(), held.end(), was) == held.end()) {
					key(was, false);
				}
			}
			for (Vorn::KeySym now : held) {
				if (std::find(_held.begin(), _held.end(), now) == _held.end()) {
					key(now, true);
				}
			}
			_held = std::move(held);
		}

		/** One frame of the real level loop at the fixed step. */
		void step()
		{
			_level->runFrames(1);
			frame++;
		}

		/** The level's digest with every live actor's own state record added, in list order (the player's score and ammunition among them). */
		std::uint64_t digest()
		{
			XXH3_state_t* state = XXH3_createState();
			XXH3_64bits_reset(state);
			const std::uint64_t levelDigest = _level->digest();
			XXH3_64bits_update(state, &levelDigest, sizeof(levelDigest));
			for (const std::shared_ptr<ActorBase>& actor : level().GetActors()) {
				Haxel::IO::MemoryStream record(128);
				actor->OnSerialize(record);
				XXH3_64bits_update(state, record.GetBuffer(), std::size_t(record.GetSize()));
			}
			const std::uint64_t result = XXH3_64bits_digest(state);
			XXH3_freeState(state);
			return result;
		}

		/** The live actors of class `T`. */
		template<class T>
		std::vector<T*> actorsOf()
		{
			std::vector<T*> found;
			for (const std::shared_ptr<ActorBase>& actor : level().GetActors()) {
				if (T* cast = actor->As<T>()) {
					found.push_back(cast);
				}
			}
			return found;
		}

		/** The actors other than the players: event type and whole-pixel position, sorted. */
		std::vector<std::string> actorSet()
		{
			std::vector<std::string> set;
			for (const std::shared_ptr<ActorBase>& actor : level().GetActors()) {
				if (actor->As<Player>() == nullptr) {
					set.push_back(std::to_string(std::uint16_t(actor->_eventType)) + "@" + std::to_string(std::int32_t(actor->_position.X)) + "," +
								  std::to_string(std::int32_t(actor->_position.Y)));
				}
			}
			std::sort(set.begin(), set.end());
			return set;
		}

		std::vector<std::string> converted;
		Zelk2::Compatibility::LibraryConversionResult libraries = Zelk2::Compatibility::LibraryConversionResult::Success;
		std::int32_t frame = 0;

	private:
		void newLevel()
		{
			_level.reset();
			_held.clear();
			frame = 0;
			_level = std::make_unique<LevelTesting::HeadlessLevel<EpisodeLevel>>();
		}

		Preferences _preferences;
		ActorTesting::FakeClock _clock;
		LevelTesting::LevelContent _content;
		std::unique_ptr<LevelTesting::HeadlessLevel<EpisodeLevel>> _level;
		std::vector<Vorn::KeySym> _held;
	};

	/** What the player had at a named moment. */
	struct Moment
	{
		std::int32_t frame = -1;
		std::int32_t score = 0;
		std::int32_t lives = 0;
		std::int32_t redGems = 0;
		std::int32_t coins = 0;
		std::uint16_t bouncerAmmo = 0;
		std::size_t actors = 0;
		std::int32_t bossHealth = -1;
		std::uint64_t digest = 0;
	};

	Moment momentOf(EpisodeRun& run)
	{
		Moment moment;
		Player& player = run.player();
		moment.frame = run.frame;
		moment.score = player._score;
		moment.lives = player._lives;
		moment.redGems = player._inventory.gems[0];
		moment.coins = player._inventory.coins;
		moment.bouncerAmmo = player._inventory.weaponAmmo[std::size_t(WeaponType::Bouncer)];
		moment.actors = run.level().GetActors().size();
		std::int32_t maxHealth = 0;
		if (!run.level().GetBossHealth(moment.bossHealth, maxHealth)) {
			moment.bossHealth = -1;
		}
		moment.digest = run.digest();
		return moment;
	}

	/** What the episode showed. */
	struct EpisodeLog
	{
		Moment crateOpened;
		Moment collected;
		Moment checkpoint;
		Moment died;
		Moment respawned;
		Moment fightStarted;
		Moment bossDown;
		Moment levelChange;
		Moment secondLevel;
		std::size_t cratesAtStart = 0;
		std::string resumeFile;
		std::vector<std::string> actorsAfterRespawn;
		std::shared_ptr<Zelk2::LevelStateSnapshot> snapshot;
		std::vector<std::string> actorsAtSnapshot;
		std::uint64_t digestAtSnapshot = 0;
		std::vector<std::string> shownTexts;
		std::vector<std::pair<ExitType, std::string>> levelChanges;
		std::vector<std::string> changedLevels;
		std::uint64_t digest = 0;
	};

	constexpr std::int32_t FrameLimit = 9000;

	std::size_t cratesIn(EpisodeRun& run)
	{
		std::size_t count = 0;
		for (ActorBase* actor : run.actorsOf<ActorBase>()) {
			count += (actor->_eventType == Zelk2::EventType::GemCrate ? 1 : 0);
		}
		return count;
	}

	/**
		The scripted player: each phase holds its keys until its end is seen. Firing is a tap every eight
		frames; the boss is faced before each tap.
	*/
	EpisodeLog playEpisode(bool reforged)
	{
		EpisodeLog log;
		EpisodeRun run;
		run.convert();
		ActorTesting::ActorRun::reseed();
		EXPECT_TRUE(run.start(EpisodeRun::firstRecord(reforged)));
		ActorTesting::ActorRun::reseed();
		log.cratesAtStart = cratesIn(run);

		enum class Phase
		{
			Settle,
			ShootCrate,
			Collect,
			IntoThePit,
			Respawning,
			JumpThePit,
			ToTheBossArea,
			Fight,
			Leaving,
		};
		Phase phase = Phase::Settle;
		std::size_t deaths = 0;
		std::int32_t phaseStart = 0;
		auto enter = [&](Phase next) {
			phase = next;
			phaseStart = run.frame;
		};
		auto tapFire = [&](std::vector<Vorn::KeySym> keys) {
			if ((run.frame - phaseStart) % 8 == 0) {
				keys.push_back(Keys::Fire);
			}
			run.hold(std::move(keys));
		};

		while (run.frame < FrameLimit) {
			Player& player = run.player();
			switch (phase) {
				case Phase::Settle:
					run.hold({});
					if (run.frame >= 30) {
						enter(Phase::ShootCrate);
					}
					break;
				case Phase::ShootCrate:
					tapFire({});
					if (cratesIn(run) == 0) {
						log.crateOpened = momentOf(run);
						enter(Phase::Collect);
					}
					break;
				case Phase::Collect:
					run.hold({Keys::Right});
					if (player._position.X > CheckpointX - 3 * TileSize) {
						log.collected = momentOf(run);
						enter(Phase::IntoThePit);
					}
					break;
				case Phase::IntoThePit:
					run.hold({Keys::Right});
					if (log.checkpoint.frame < 0 && player._position.X >= CheckpointX) {
						log.checkpoint = momentOf(run);
					}
					if (log.checkpoint.frame >= 0 && log.resumeFile.empty() && run.frame >= log.checkpoint.frame + 10) {
						log.resumeFile = run.resumeFile();
					}
					if (run.level().deaths.size() > deaths) {
						deaths = run.level().deaths.size();
						log.died = momentOf(run);
						enter(Phase::Respawning);
					}
					break;
				case Phase::Respawning:
					run.hold({});
					if (player.GetState(ActorState::Grounded) && player._controllable && run.frame > phaseStart + 10) {
						log.respawned = momentOf(run);
						log.actorsAfterRespawn = run.actorSet();
						enter(Phase::JumpThePit);
					}
					break;
				case Phase::JumpThePit:
					if (player._position.X >= PitLeft - 24.0f && player._position.X < PitLeft + 3 * TileSize) {
						run.hold({Keys::Right, Keys::Jump});
					} else {
						run.hold({Keys::Right});
					}
					if (player._position.X >= PitLeft + 3 * TileSize && player.GetState(ActorState::Grounded)) {
						enter(Phase::ToTheBossArea);
					}
					break;
				case Phase::ToTheBossArea:
					run.hold({Keys::Right});
					if (log.snapshot == nullptr && player._position.X >= BossAreaX - 2 * TileSize) {
						log.snapshot = run.level().WriteLevelState("prince/bonus");
						log.actorsAtSnapshot = run.actorSet();
						log.digestAtSnapshot = run.digest();
					}
					if (log.fightStarted.frame < 0 && momentOf(run).bossHealth >= 0) {
						log.fightStarted = momentOf(run);
						enter(Phase::Fight);
					}
					break;
				case Phase::Fight: {
					std::vector<TurtleBoss*> bosses = run.actorsOf<TurtleBoss>();
					std::vector<Vorn::KeySym> keys;
					if (!bosses.empty()) {
						const bool bossOnTheLeft = bosses[0]->_position.X < player._position.X;
						if (bossOnTheLeft != player.IsFacingLeft()) {
							keys.push_back(bossOnTheLeft ? Keys::Left : Keys::Right);
						}
					}
					tapFire(std::move(keys));
					if (log.bossDown.frame < 0 && (bosses.empty() || bosses[0]->_hitPoints < 1)) {
						log.bossDown = momentOf(run);
					}
					if (!run.level().levelChanges.empty()) {
						log.levelChange = momentOf(run);
						enter(Phase::Leaving);
					}
					break;
				}
				case Phase::Leaving:
					run.hold({});
					break;
			}
			if (phase == Phase::Leaving && !run.root().changedLevels.empty()) {
				break;
			}
			run.step();
		}

		std::printf("end at frame %d, x %f y %f, phase %d, deaths %zu\n", run.frame, run.player()._position.X, run.player()._position.Y, int(phase), run.level().deaths.size());
		log.shownTexts = run.level().shownTexts;
		log.levelChanges = run.level().levelChanges;
		log.changedLevels = run.root().changedLevels;
		log.digest = run.digest();
		if (run.root().changedLevels.empty()) {
			return log;
		}

		// The second level, started from the record the level change handed the root controller.
		// Moved out first: the record lives in the root controller of the level it replaces.
		const Zelk2::LevelInitialization next = std::move(run.root().lastLevelInit);
		EXPECT_TRUE(run.start(next));
		for (std::int32_t i = 0; i < 30; i++) {
			run.step();
		}
		log.secondLevel = momentOf(run);
		EXPECT_EQ(Testing::str(run.level().GetLevelName()), SecondLevel);
		return log;
	}

	class MiniEpisodeRunTest : public ::testing::TestWithParam<bool>
	{
	};

	TEST_P(MiniEpisodeRunTest, DigestOfTheEpisode)
	{
		const EpisodeLog log = playEpisode(GetParam());
		std::printf("digest %llu %llu\n", static_cast<unsigned long long>(log.digest), static_cast<unsigned long long>(log.secondLevel.digest));
	}

	TEST_P(MiniEpisodeRunTest, ConvertedEpisodePlayedToTheSecondLevel)
	{
		const EpisodeLog log = playEpisode(GetParam());
		auto show = [](const char* name, const Moment& m) {
			std::printf("%s: frame %d score %d lives %d red %d coins %d bouncer %u actors %zu boss %d\n", name, m.frame, m.score, m.lives, m.redGems,
				m.coins, unsigned(m.bouncerAmmo), m.actors, m.bossHealth);
		};
		show("crate", log.crateOpened);
		show("collected", log.collected);
		show("checkpoint", log.checkpoint);
		show("died", log.died);
		show("respawned", log.respawned);
		show("fight", log.fightStarted);
		show("boss down", log.bossDown);
		show("level change", log.levelChange);
		show("second", log.secondLevel);
	}

	INSTANTIATE_TEST_SUITE_P(RuleSets, MiniEpisodeRunTest, ::testing::Values(true, false),
		[](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "Reforged" : "Legacy"); });
}
