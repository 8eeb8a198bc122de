// A two-level episode played end to end, headless, by each rule set: the user's legacy folder
// (animation and data libraries, an episode, two levels and their tile set) is written by the legacy
// fixture writers and converted by the real converter, the converted levels are read by the real
// level reader, and the actors' metadata comes from the classes' own tables. One scripted player,
// driven by its keys through the real level loop at a fixed step with the shared generator seeded,
// shoots a crate open, collects what it held and what lies beyond, reaches the checkpoint, falls into
// a pit, returns to the checkpoint, jumps the pit, starts the turtle boss's fight from the boss-area
// tile and shoots the boss down; the level change carries the player into the second level. Checked
// at named moments and by the frame digest, the same twice and in a fresh process. A resume file
// written after the checkpoint restores the actors of the player's own return to the checkpoint and
// writes itself again unchanged; a level-state snapshot taken before the fight restores the maps and
// the actors as they were left; each gives the same digest every time it is restored. The resume
// file, the snapshot and the converted levels are kept as seeds of their fuzz targets.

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

#include <Support/FreshProcessDigest.h>
#include <Support/TestSupport.h>

#include <Shared/IO/Compression/DeflateStream.h>
#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Actors/Bosses/TurtleBoss.h>
#include <Zelk2/Actors/Collectibles/GemCollectible.h>
#include <Zelk2/Actors/Player/Player.h>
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
	/**
		The first level: the start, a crate of three red gems, a gem, Bouncer ammunition, a coin, the
		checkpoint, a pit (four tiles wide: a Legacy walker runs over two), the boss-area tile far enough
		beyond it that the jump lands before it, and the boss.
	*/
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
		"#.S.....C..gac...K................A................T...........#",
		"####################....########################################",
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

	/** A level of the episode drawn as rows: '#' the solid tile, the other symbols their legacy events. */
	Fixtures::LegacyLevel legacyLevel(const std::vector<std::string>& rows, const std::string& nextLevel)
	{
		Fixtures::LegacyLevel level = Fixtures::LegacyLevelWriter::Drawn(rows,
			{
				{'S', eventWord(Legacy::Start)},
				{'C', eventWord(Legacy::GemCrate, 3)},
				{'g', eventWord(Legacy::RedGem)},
				{'a', eventWord(Legacy::AmmoBouncer)},
				{'c', eventWord(Legacy::Coin)},
				{'K', eventWord(Legacy::Checkpoint)},
				{'A', eventWord(Legacy::BossArea)},
				{'T', eventWord(Legacy::TurtleBoss, 2)},
			});
		level.name = "Mini Episode";
		level.tileset = "Mini.qzt";
		level.nextLevel = nextLevel;
		level.helpTexts[2] = "The turtle is beaten";
		level.events.back() = eventWord(Legacy::PitKills);
		return level;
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
		ASSERT_TRUE(Testing::WriteFile(source.file("Mini.qzt"), Fixtures::LegacyTilesetWriter::Write(Fixtures::LegacyTilesetWriter::WithSolidTile(2))));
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
						const std::string bytes = Testing::ReadFile(it->path().string());
						if (relative.size() > 4 && relative.compare(relative.size() - 4, 4, ".qzl") == 0) {
							Testing::KeepFuzzSeed("LevelLoadingFuzzer", bytes);
						}
						_content.folder().Write(relative, bytes);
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

		/** The tile map's and the event map's sections of a level state, as the level writes them now. */
		std::string mapSections()
		{
			Haxel::IO::MemoryStream maps(1024);
			level().GetTileMap()->SerializeSnapshotToStream(maps);
			level().GetEventMap()->SerializeSnapshotToStream(maps);
			return std::string(reinterpret_cast<const char*>(maps.GetBuffer()), std::size_t(maps.GetSize()));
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

		/** The actors the level's events made, but the players: event type and whole-pixel position, sorted. */
		std::vector<std::string> actorSet()
		{
			std::vector<std::string> set;
			for (const std::shared_ptr<ActorBase>& actor : level().GetActors()) {
				if (actor->As<Player>() == nullptr && actor->_eventType != Zelk2::EventType::Empty) {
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
		/** The gems lying in the level as the crate broke, and the boss's fight state as it and the fight began. */
		std::size_t gemsAtCrate = 0;
		std::int32_t bossStateBefore = -1;
		std::int32_t bossStateAtFight = -1;
		std::string resumeFile;
		std::vector<std::string> actorsAfterRespawn;
		std::shared_ptr<Zelk2::LevelStateSnapshot> snapshot;
		std::vector<std::string> actorsAtSnapshot;
		Vorn::Vector2f playerAtSnapshot;
		float respawnedAt = 0.0f;
		float fightStartedAt = 0.0f;
		std::string secondLevelName;
		std::int32_t secondLevelStartGems = 0;
		std::vector<std::string> converted;
		Zelk2::Compatibility::LibraryConversionResult libraries = Zelk2::Compatibility::LibraryConversionResult::Success;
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
		log.converted = run.converted;
		log.libraries = run.libraries;
		ActorTesting::ActorRun::reseed();
		EXPECT_TRUE(run.start(EpisodeRun::firstRecord(reforged)));
		ActorTesting::ActorRun::reseed();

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
						log.cratesAtStart = cratesIn(run);
						enter(Phase::ShootCrate);
					}
					break;
				case Phase::ShootCrate:
					tapFire({});
					if (cratesIn(run) == 0) {
						log.crateOpened = momentOf(run);
						log.gemsAtCrate = run.actorsOf<Zelk2::Actors::Collectibles::GemCollectible>().size();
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
						log.respawnedAt = player._position.X;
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
						log.playerAtSnapshot = player._position;
					}
					if (log.bossStateBefore < 0 && !run.actorsOf<TurtleBoss>().empty()) {
						log.bossStateBefore = run.actorsOf<TurtleBoss>()[0]->_fightState;
					}
					if (log.fightStarted.frame < 0 && momentOf(run).bossHealth >= 0) {
						log.bossStateAtFight = (run.actorsOf<TurtleBoss>().empty() ? -1 : run.actorsOf<TurtleBoss>()[0]->_fightState);
						log.fightStarted = momentOf(run);
						log.fightStartedAt = player._position.X;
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
		log.secondLevelName = Testing::str(run.level().GetLevelName());
		log.secondLevelStartGems = run.player()._levelStartGems[0];
		return log;
	}

	/** The record that restores the first level from `snapshot`, as a return from a special level does, the player carrying `carried`'s lives and score. */
	Zelk2::LevelInitialization returnRecord(const std::shared_ptr<Zelk2::LevelStateSnapshot>& snapshot, bool reforged, const Moment& carried)
	{
		Zelk2::LevelInitialization record = EpisodeRun::firstRecord(reforged);
		record.PlayerCarryOvers[0].Lives = std::uint8_t(carried.lives);
		record.PlayerCarryOvers[0].Score = carried.score;
		record.LevelName = Testing::view("prince/bonus");
		record.LevelState = snapshot;
		return record;
	}

	std::string rules(bool reforged)
	{
		return reforged ? "Reforged" : "Legacy";
	}

	class MiniEpisodeRunTest : public ::testing::TestWithParam<bool>
	{
	};

	TEST_P(MiniEpisodeRunTest, DigestOfTheEpisode)
	{
		const EpisodeLog log = playEpisode(GetParam());
		Testing::PrintDigest(log.digest ^ (log.secondLevel.digest * 31));
	}

	TEST_P(MiniEpisodeRunTest, TheConvertedEpisodeIsPlayedFromTheFirstStepToTheSecondLevel)
	{
		const bool reforged = GetParam();
		const EpisodeLog log = playEpisode(reforged);
		SCOPED_TRACE(rules(reforged));

		// The conversion: the known legacy names under their episode, the tile set the levels use.
		EXPECT_EQ(log.converted, std::vector<std::string>({"Episodes/prince.qze", "Episodes/prince/01_castle1.qzl", "Episodes/prince/02_castle1n.qzl",
									 "Tilesets/mini.qzt"}));
		EXPECT_EQ(log.libraries, Zelk2::Compatibility::LibraryConversionResult::Success);

		// Shooting: the one crate breaks before the player has taken a step.
		EXPECT_EQ(log.cratesAtStart, 1u);
		ASSERT_GE(log.crateOpened.frame, 30);
		EXPECT_LT(log.crateOpened.frame, 200);
		EXPECT_EQ(log.crateOpened.lives, 3);
		EXPECT_EQ(log.gemsAtCrate, 3u + 1u) << "the crate's three beside the loose one";

		// Collecting: the crate's three red gems and the loose one, the coin and three Bouncer shots.
		ASSERT_GT(log.collected.frame, log.crateOpened.frame);
		EXPECT_EQ(log.collected.redGems, 4);
		EXPECT_EQ(log.collected.coins, 1);
		EXPECT_EQ(log.collected.bouncerAmmo, 3 * 256);
		EXPECT_GT(log.collected.score, log.crateOpened.score);

		// The checkpoint, then the pit: one life less, back at the checkpoint with what was held there.
		ASSERT_GT(log.checkpoint.frame, log.collected.frame);
		ASSERT_GT(log.died.frame, log.checkpoint.frame);
		EXPECT_EQ(log.died.lives, log.checkpoint.lives - 1);
		ASSERT_GT(log.respawned.frame, log.died.frame);
		EXPECT_NEAR(log.respawnedAt, CheckpointX, 16.0f);
		EXPECT_EQ(log.respawned.redGems, 4);
		EXPECT_EQ(log.respawned.bouncerAmmo, 3 * 256);
		EXPECT_EQ(log.respawned.score, log.checkpoint.score);

		// The fight begins on the boss-area tile, with the boss's health of the easy level; the boss goes down.
		ASSERT_GT(log.fightStarted.frame, log.respawned.frame);
		EXPECT_NEAR(log.fightStartedAt, BossAreaX, 16.0f);
		EXPECT_EQ(log.fightStarted.bossHealth, 60);
		EXPECT_EQ(log.bossStateBefore, TurtleBoss::BeforeFight);
		EXPECT_EQ(log.bossStateAtFight, TurtleBoss::Walking);
		ASSERT_GT(log.bossDown.frame, log.fightStarted.frame);
		EXPECT_EQ(log.bossDown.bossHealth, 0);
		EXPECT_GT(log.bossDown.score, log.fightStarted.score);
		EXPECT_EQ(log.bossDown.lives, log.died.lives);
		EXPECT_NE(std::find(log.shownTexts.begin(), log.shownTexts.end(), "The turtle is beaten"), log.shownTexts.end());

		// The boss's end is the exit: one level change, to the level the first names as its next.
		ASSERT_EQ(log.levelChanges.size(), 1u);
		EXPECT_EQ(log.levelChanges[0].first, ExitType::Boss);
		EXPECT_LE(log.levelChange.frame - log.bossDown.frame, 1);
		EXPECT_EQ(log.changedLevels, std::vector<std::string>({SecondLevel}));

		// The second level receives what the player carried; gems of that level start at none.
		EXPECT_EQ(log.secondLevelName, SecondLevel);
		EXPECT_EQ(log.secondLevel.score, log.bossDown.score);
		EXPECT_EQ(log.secondLevel.lives, log.bossDown.lives);
		EXPECT_EQ(log.secondLevel.bouncerAmmo, 3 * 256);
		EXPECT_EQ(log.secondLevel.redGems, 0);
		EXPECT_EQ(log.secondLevelStartGems, 4);
		EXPECT_EQ(log.secondLevel.actors, 1u) << "the player alone";
	}

	TEST_P(MiniEpisodeRunTest, TheEpisodeIsTheSameEveryTimeAndInAFreshProcess)
	{
		const EpisodeLog first = playEpisode(GetParam());
		const EpisodeLog second = playEpisode(GetParam());
		EXPECT_EQ(second.digest, first.digest);
		EXPECT_EQ(second.secondLevel.digest, first.secondLevel.digest);
		for (const auto& [a, b] : {std::pair(first.crateOpened, second.crateOpened), std::pair(first.checkpoint, second.checkpoint),
				 std::pair(first.died, second.died), std::pair(first.fightStarted, second.fightStarted), std::pair(first.bossDown, second.bossDown)}) {
			EXPECT_EQ(a.frame, b.frame);
			EXPECT_EQ(a.digest, b.digest) << "at frame " << a.frame;
		}

		EXPECT_TRUE(Testing::SameDigestsInFreshProcess("DigestOfTheEpisode", {first.digest ^ (first.secondLevel.digest * 31)}));
	}

	TEST_P(MiniEpisodeRunTest, AResumeFileWrittenAfterTheCheckpointRestoresTheCheckpointsActors)
	{
		const bool reforged = GetParam();
		const EpisodeLog log = playEpisode(reforged);
		ASSERT_FALSE(log.resumeFile.empty());
		Testing::KeepFuzzSeed("ResumeFileFuzzer", log.resumeFile);

		std::vector<std::uint64_t> digests;
		for (std::int32_t i = 0; i < 2; i++) {
			EpisodeRun run;
			run.convert();
			ActorTesting::ActorRun::reseed();
			ASSERT_TRUE(run.resume(log.resumeFile));
			ASSERT_EQ(run.level().GetPlayers().size(), 1u);
			EXPECT_EQ(Testing::str(run.level().GetLevelName()), FirstLevel);
			// Back at the checkpoint, with the lives the file was written with and what was held at the checkpoint.
			EXPECT_NEAR(run.player()._position.X, CheckpointX, 16.0f);
			EXPECT_EQ(run.player()._lives, log.checkpoint.lives);
			EXPECT_EQ(run.player()._inventory.gems[0], 4);
			EXPECT_EQ(run.player()._inventory.weaponAmmo[std::size_t(WeaponType::Bouncer)], 3 * 256);
			EXPECT_EQ(run.player()._score, log.checkpoint.score);
			// The same actors as the player's own return to the checkpoint after the pit.
			EXPECT_EQ(run.actorSet(), log.actorsAfterRespawn) << rules(reforged);
			// Written again at once, the resumed level's file is the file it was resumed from.
			EXPECT_EQ(run.resumeFile(), log.resumeFile);
			for (std::int32_t frame = 0; frame < 60; frame++) {
				run.step();
			}
			digests.push_back(run.digest());
		}
		EXPECT_EQ(digests[0], digests[1]);
	}

	TEST_P(MiniEpisodeRunTest, ALevelStateSnapshotTakenBeforeTheFightRestoresTheLevelAsItWasLeft)
	{
		const bool reforged = GetParam();
		const EpisodeLog log = playEpisode(reforged);
		ASSERT_NE(log.snapshot, nullptr);
		const std::string bytes(reinterpret_cast<const char*>(log.snapshot->data()), log.snapshot->size());
		Testing::KeepFuzzSeed("LevelStateFuzzer", bytes);

		std::vector<std::uint64_t> digests;
		for (std::int32_t i = 0; i < 2; i++) {
			EpisodeRun run;
			run.convert();
			ActorTesting::ActorRun::reseed();
			ASSERT_TRUE(run.start(returnRecord(log.snapshot, reforged, log.respawned)));
			EXPECT_EQ(Testing::str(run.level().GetLevelName()), FirstLevel);
			ASSERT_EQ(run.level().GetPlayers().size(), 1u);
			EXPECT_EQ(run.player()._position, log.playerAtSnapshot);
			EXPECT_EQ(run.player()._inventory.gems[0], 4);
			EXPECT_EQ(run.player()._lives, log.respawned.lives);
			EXPECT_EQ(run.player()._score, log.respawned.score);
			// The maps as they were left, and what the level's events had made, once the events in view spawn again.
			run.step();
			EXPECT_NE(bytes.find(run.mapSections()), std::string::npos);
			EXPECT_EQ(run.actorSet(), log.actorsAtSnapshot) << rules(reforged);
			for (std::int32_t frame = 1; frame < 60; frame++) {
				run.step();
			}
			digests.push_back(run.digest());
		}
		EXPECT_EQ(digests[0], digests[1]);
	}

	INSTANTIATE_TEST_SUITE_P(RuleSets, MiniEpisodeRunTest, ::testing::Values(true, false),
		[](const ::testing::TestParamInfo<bool>& info) { return rules(info.param); });
}
